// fuzz_lcd_size_parse.cpp - libFuzzer target: the display's screen-size
// parsers in process, without the shell: LCDGetSize (fbset's mode line) and
// LCDGetDimensions (xdpyinfo's dimensions line) of lcd_core.cpp, compiled
// into this target, on output that a stand-in for OSExecute hands over as the
// shell runner does (less its final character, up to a NUL byte).
//
// Input: fbset's output; after a NUL byte, xdpyinfo's (without one, the same
// text for both). LCDGetSize must give a sane size or the default 640 x 480.
// The end-to-end target through the real pipelines is fuzz_lcd_size.
// Depends on: lcd_core.cpp and the rest of the talvik library, libFuzzer.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "lcd.h"
#include "system.h"

namespace {

std::string gFrameBuffer;  // what fbset printed
std::string gDimensions;   // what xdpyinfo printed

std::string AsReturned(std::string_view output)
{
    output = output.substr(0, output.find('\0'));
    return std::string(output.substr(0, output.empty() ? 0 : output.size() - 1));
}

}  // namespace

// The stand-in for the shell runner: each command's output as OSExecute returns it.
char* OSExecute(const char* command)
{
    static char buffer[OS_OUTPUT_SIZE];
    const std::string& text = std::strstr(command, "fbset") != nullptr ? gFrameBuffer : gDimensions;
    const size_t n = std::min(text.size(), sizeof buffer - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return buffer;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    gFrameBuffer = AsReturned(input);
    gDimensions = AsReturned(split == std::string_view::npos ? input : input.substr(split + 1));

    FILE* savedOut = stdout;
    stdout = fuzz::Quiet();  // "Using HDMI" when there is no usable size
    int w = 0, h = 0;
    LCDGetSize(&w, &h);
    int dw = 0, dh = 0, mw = 0, mh = 0;
    LCDGetDimensions(&dw, &dh, &mw, &mh);
    stdout = savedOut;
    const bool sane = w > 0 && h > 0 && w <= 32767 && h <= 32767;
    if (!sane) abort();
    return 0;
}
