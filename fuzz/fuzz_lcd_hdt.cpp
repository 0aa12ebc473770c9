// fuzz_lcd_hdt.cpp - libFuzzer target: the display's reader of its lines of
// the robot's HDT file (LCD, RPI, SOLVEN), which LCDInit runs before it opens
// the window; here on arbitrary files, without an X server. The file is the
// robot's own path under a temporary TALVIK_ROOT.
// Depends on: lcd.h (AUTOREFRESH, RPi_ver), the display's start-up readers (lcd_start_internal.h), libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "lcd.h"
#include "lcd_start_internal.h"

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gFile = fuzz::MakeRoot("fuzz_lcd_hdt") + "/home/pi/talvik/bin/hdt.txt";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteInput(gFile, data, size);
    FILE* savedOut = stdout;
    stdout = fuzz::Quiet();  // "LCD found" for each LCD line
    const talvik::LCDHdtSettings s = talvik::LCDReadHdtLines();
    stdout = savedOut;
    volatile int sink = s.fullScreen ^ s.fontSize ^ AUTOREFRESH ^ RPi_ver;
    (void)sink;
    return 0;
}
