// fuzz_lcd_size.cpp - libFuzzer target: the display's screen-size parsers,
// LCDGetSize (the frame buffer's mode line from fbset) and LCDGetDimensions
// (xdpyinfo's dimensions line), on arbitrary command output. Stand-ins for
// fbset and xdpyinfo first on PATH print the input; the real pipelines (grep
// included) run through the shell. LCDGetSize must give a sane size or the
// default 640 x 480.
// Depends on: the talvik library (lcd_core), libFuzzer; sh, cat and grep.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "lcd.h"

namespace {

std::string gDir;
std::string gInput;

void Stub(const char* name)
{
    const std::filesystem::path path = std::filesystem::path(gDir) / name;
    std::ofstream(path) << "#!/bin/sh\nexec cat " << gInput << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/fuzz_lcd_size.XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    gDir = name;
    gInput = gDir + "/output";
    Stub("fbset");
    Stub("xdpyinfo");
    const char* path = getenv("PATH");
    setenv("PATH", (gDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gDir, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteInput(gInput, data, size);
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
