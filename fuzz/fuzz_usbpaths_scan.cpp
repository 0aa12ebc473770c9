// fuzz_usbpaths_scan.cpp - libFuzzer target: the USB path scan's parsing in
// process, without the shell: SERGetPaths (serial_paths.cpp, compiled into
// this target) over the HDT file's USB lines and usbSearch's output, which a
// stand-in for OSExecute hands over as the shell runner does (the output less
// its final character, at most OS_OUTPUT_SIZE - 1 characters, up to a NUL byte).
//
// Input: the script's output; or, when it holds a NUL byte, the HDT file up
// to it and the output after it. Every path the scan takes must be
// terminated within its field and be a piece of the output (or the default
// of interface 1). The end-to-end target through the shell is fuzz_usbpaths.
// Depends on: serial_paths.cpp and the rest of the talvik library, libFuzzer.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "serial.h"
#include "system.h"

namespace {

std::string gHdtPath;
std::string gOutput;  // what the stand-in returns

constexpr const char* kHdt = "USB 1 Board\n"
                             "USB 2 if00\n"
                             "USB 3 FTDI\n"
                             "USB 4 ttyACM1\n";

}  // namespace

// The stand-in for the shell runner: the output as OSExecute returns it.
char* OSExecute(const char*)
{
    static char buffer[OS_OUTPUT_SIZE];
    const size_t n = std::min(gOutput.size(), sizeof buffer - 1);
    std::memcpy(buffer, gOutput.data(), n);
    buffer[n] = '\0';
    return buffer;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gHdtPath = fuzz::MakeRoot("fuzz_usbpaths_scan") + "/home/pi/talvik/bin/hdt.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    std::string_view listing = split == std::string_view::npos ? input : input.substr(split + 1);
    const std::string_view hdt = split == std::string_view::npos ? std::string_view(kHdt) : input.substr(0, split);
    fuzz::WriteInput(gHdtPath, reinterpret_cast<const uint8_t*>(hdt.data()), hdt.size());
    listing = listing.substr(0, listing.find('\0'));
    gOutput = std::string(listing.substr(0, listing.empty() ? 0 : listing.size() - 1));

    char* paths[] = {USBPATH1, USBPATH2, USBPATH3, USBPATH4};
    for (char* p : paths) p[0] = '\0';
    SERPathInit = 0;

    FILE* savedOut = stdout;
    FILE* savedErr = stderr;
    stdout = fuzz::Quiet();
    stderr = fuzz::Quiet();
    const int result = SERGetPaths();
    stdout = savedOut;
    stderr = savedErr;

    if (result != 0 && result != 1) abort();
    for (int i = 0; i < 4; ++i) {
        const size_t length = strnlen(paths[i], SER_PATH_SIZE);
        if (length == SER_PATH_SIZE) abort();  // no terminator
        if (length == 0) continue;
        const std::string_view path(paths[i], length);
        if (gOutput.find(path) == std::string::npos && !(i == 0 && path == "/dev/ttyACM0")) abort();
    }
    return 0;
}
