// fuzz_lcd_hdt.cpp - libFuzzer target: the display's reader of its lines of
// the robot's HDT file (LCD, RPI, SOLVEN), which LCDInit runs before it opens
// the window; here on arbitrary files, without an X server. The file is the
// robot's own path under a temporary TALVIK_ROOT.
// Depends on: the talvik library (lcd_core, hdt's line reader), libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lcd_internal.h"

namespace {

std::string gRoot;
std::string gFile;
FILE* gQuiet = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/fuzz_lcd_hdt.XXXXXX";
    if (mkdtemp(name) == nullptr) abort();
    gRoot = name;
    const std::filesystem::path bin = gRoot + "/home/pi/talvik/bin";
    std::filesystem::create_directories(bin);
    gFile = (bin / "hdt.txt").string();
    setenv("TALVIK_ROOT", gRoot.c_str(), 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(gRoot, ignored);
    });
    gQuiet = fopen("/dev/null", "w");
    if (gQuiet == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(gFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    FILE* savedOut = stdout;
    stdout = gQuiet;  // "LCD found" for each LCD line
    const LCDHdtSettings s = LCDReadHdtLines();
    stdout = savedOut;
    volatile int sink = s.fullScreen ^ s.fontSize ^ AUTOREFRESH ^ RPi_ver;
    (void)sink;
    return 0;
}
