// boardinfo.cpp - a program built outside the talvik tree with CMake's
// find_package(Talvik): asks the I/O board for its version, shows it and the
// front sensor's raw reading as a bar, and on standard output, until END.
//
// Depends on: an installed talvik (lib/cmake/Talvik), the I/O board (or
// boardsim) on the USB line of hdt.txt, an X display.
// Failures: OSVersionIO gives 1 (no answer) or -1 (no reply) and the version
// shows as "none"; PSDGetRaw gives -1 and the reading shows as "no reading"
// with an empty bar. The library has printed which failure it met.
#include <array>   // Required for: std::array
#include <cstdio>  // Required for: std::printf, std::fflush
#include <string>  // Required for: std::string

#include "talvik.h"

namespace {

constexpr int FRONT_SENSOR = 2;
constexpr int RAW_FULL_SCALE = 4096;  // a raw reading's range, for the bar

std::string BoardVersion()
{
    std::array<char, OS_VERSION_IO_SIZE> bytes{};
    if (OSVersionIO(bytes.data()) != 0) return "none";
    std::string text;
    for (char b : bytes) {
        if (!text.empty()) text += '.';
        text += std::to_string(static_cast<unsigned char>(b));
    }
    return text;
}

}  // namespace

int main()
{
    const std::string version = BoardVersion();
    std::printf("board %s\n", version.c_str());
    LCDSetPrintf(0, 0, "board %s", version.c_str());
    LCDMenu("READ", "", "", "END");
    do {
        const int raw = PSDGetRaw(FRONT_SENSOR);
        const int percent = raw < 0 ? 0 : raw * 100 / RAW_FULL_SCALE;
        if (raw < 0) {
            LCDSetPrintf(1, 0, "front no reading");
            std::printf("front no reading\n");
        } else {
            LCDSetPrintf(1, 0, "front %5d      ", raw);
            std::printf("front %d\n", raw);
        }
        LCDTextBar(2, 0, 20, percent > 100 ? 100 : percent, LCDRGBtoXCol(0x00FF00));
        std::fflush(stdout);
    } while (KEYGet() != KEY4);
    return 0;
}
