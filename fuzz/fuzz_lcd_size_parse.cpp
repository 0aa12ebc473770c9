// fuzz_lcd_size_parse.cpp - libFuzzer target: the display's screen-size
// parsers in process, without the shell or X: fbset's mode line and
// xdpyinfo's dimensions line (lcd_sizes.cpp, compiled into this target).
//
// Input: fbset's output; after a NUL byte, xdpyinfo's (without one, the same
// text for both). The parsers must take anything, and a size the start-up
// takes (LCDSaneSize) must be one X can make.
// The end-to-end target through the real pipelines is fuzz_lcd_size.
// Depends on: lcd_sizes.cpp and the rest of the talvik library, libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "lcd_start_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view fbset = input.substr(0, split);
    const std::string_view xdpyinfo = split == std::string_view::npos ? input : input.substr(split + 1);

    const talvik::LCDFrameSize f = talvik::LCDParseFrameBufferMode(fbset);
    const talvik::LCDScreenDimensions d = talvik::LCDParseDimensions(xdpyinfo);
    // Any numbers may come back; what the start-up takes as a window size must be one X can make.
    for (const auto& [w, h] : {std::pair{f.width, f.height}, std::pair{d.width, d.height}})
        if (talvik::LCDSaneSize(w, h) && (w < 1 || h < 1 || w > 32767 || h > 32767)) abort();
    return 0;
}
