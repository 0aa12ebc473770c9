// fuzz_lcd_hdt.cpp - libFuzzer target: the display's reader of its HDT lines
// (LCD, RPI, SOLVEN), which LCDInit runs on the robot's file before it opens
// the window; here on arbitrary text, without an X server.
// Depends on: the talvik library (lcd_core), libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "lcd_internal.h"

namespace {
FILE* gQuiet = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gQuiet = fopen("/dev/null", "w");
    if (gQuiet == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    FILE* savedOut = stdout;
    stdout = gQuiet;  // "LCD found" for each LCD line
    const LCDHdtSettings s = LCDReadHdtLines(in);
    stdout = savedOut;
    volatile int sink = s.fullScreen ^ s.fontSize ^ AUTOREFRESH ^ RPi_ver;
    (void)sink;
    return 0;
}
