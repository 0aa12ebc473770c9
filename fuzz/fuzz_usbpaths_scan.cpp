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
// Depends on: serial_paths.cpp and the rest of the talvik library, usbpaths_support.h, libFuzzer.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "system.h"
#include "usbpaths_support.h"

namespace {

std::string gHdtPath;
std::string gOutput;  // what the stand-in returns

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
    const fuzz::UsbPathsInput input = fuzz::SplitUsbPathsInput({reinterpret_cast<const char*>(data), size});
    fuzz::WriteInput(gHdtPath, reinterpret_cast<const uint8_t*>(input.hdt.data()), input.hdt.size());
    const std::string_view listing = input.listing.substr(0, input.listing.find('\0'));
    gOutput = std::string(listing.substr(0, listing.empty() ? 0 : listing.size() - 1));
    fuzz::ScanPathsChecked(gOutput);
    return 0;
}
