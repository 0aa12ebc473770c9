// usbpaths_support.h - what the two USB path scan targets share: their input's
// layout (the HDT file and the script's output) and the scan with its rule
// checked. fuzz_usbpaths runs the scan through the shell, fuzz_usbpaths_scan in
// process; each hands over the output as the scan then sees it.
// Depends on: serial.h (SERGetPaths, USBPATH1..4), fuzz_support.h (Quiet).
#pragma once

#include <stdlib.h>  // Required for: abort

#include <cstdio>       // Required for: stdout, stderr
#include <cstring>      // Required for: strnlen
#include <string_view>  // Required for: std::string_view

#include "fuzz_support.h"
#include "serial.h"

namespace fuzz {

// The input: the script's output; or, when it holds a NUL byte, the HDT file
// up to it and the output after it. Without one the HDT file names each
// interface in another way.
struct UsbPathsInput {
    std::string_view hdt;
    std::string_view listing;
};
inline UsbPathsInput SplitUsbPathsInput(std::string_view input)
{
    constexpr std::string_view kHdt = "USB 1 Board\n"
                                      "USB 2 if00\n"
                                      "USB 3 FTDI\n"
                                      "USB 4 ttyACM1\n";
    const size_t split = input.find('\0');
    if (split == std::string_view::npos) return {kHdt, input};
    return {input.substr(0, split), input.substr(split + 1)};
}

// Runs the scan from a clean start with its messages swallowed, and aborts
// unless it keeps the scan's rule: the result 0 or 1, every path taken
// terminated within its field and a piece of `seen` (the output as the scan
// read it), or the default of interface 1.
inline void ScanPathsChecked(std::string_view seen)
{
    char* paths[] = {USBPATH1, USBPATH2, USBPATH3, USBPATH4};
    for (char* p : paths) p[0] = '\0';
    SERPathInit = 0;

    FILE* savedOut = stdout;
    FILE* savedErr = stderr;
    stdout = Quiet();
    stderr = Quiet();
    const int result = SERGetPaths();
    stdout = savedOut;
    stderr = savedErr;

    if (result != 0 && result != 1) abort();
    for (int i = 0; i < 4; ++i) {
        const size_t length = strnlen(paths[i], SER_PATH_SIZE);
        if (length == SER_PATH_SIZE) abort();  // no terminator
        if (length == 0) continue;
        const std::string_view path(paths[i], length);
        if (seen.find(path) == std::string_view::npos && !(i == 0 && path == "/dev/ttyACM0")) abort();
    }
}

}  // namespace fuzz
