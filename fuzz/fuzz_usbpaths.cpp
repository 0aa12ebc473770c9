// fuzz_usbpaths.cpp - libFuzzer target: the USB path scan (SERGetPaths) over
// arbitrary usbSearch output, through the real path: the HDT file's USB
// lines, the script run by the shell, its output split into words and pieces.
//
// Input: the script's output; or, when it holds a NUL byte, the HDT file up
// to it and the output after it. The robot root is a temporary folder whose
// usbSearch prints a file the harness writes. Every path the scan takes must
// be terminated within its field and be a piece of the output as the shell
// runner reads it (or the default of interface 1). That runner reads the
// output in pieces of at most 1022 characters as C strings, so a NUL byte
// drops the rest of its piece, newline included.
// Depends on: the talvik library (serial), usbpaths_support.h, libFuzzer; sh and cat.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "usbpaths_support.h"

namespace {

std::string gHdtPath;
std::string gListingPath;

// The output as OSExecute reads it: each piece of at most 1022 characters
// (up to and including a newline) kept up to its first NUL byte.
std::string AsRead(std::string_view output)
{
    constexpr size_t kPiece = 1022;
    std::string text;
    while (!output.empty()) {
        size_t newline = output.substr(0, kPiece).find('\n');
        size_t length = newline == std::string_view::npos ? std::min(kPiece, output.size()) : newline + 1;
        std::string_view piece = output.substr(0, length);
        text += piece.substr(0, piece.find('\0'));
        output.remove_prefix(length);
    }
    return text;
}

void Write(const std::string& path, std::string_view text)
{
    fuzz::WriteInput(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string root = fuzz::MakeRoot("fuzz_usbpaths");
    const std::filesystem::path bin = root + "/home/pi/talvik/bin";
    gHdtPath = (bin / "hdt.txt").string();
    gListingPath = root + "/listing";
    Write((bin / "usbSearch").string(), "#!/bin/sh\nexec cat \"$TALVIK_ROOT/listing\"\n");
    std::filesystem::permissions(bin / "usbSearch", std::filesystem::perms::owner_all);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::UsbPathsInput input = fuzz::SplitUsbPathsInput({reinterpret_cast<const char*>(data), size});
    Write(gHdtPath, input.hdt);
    Write(gListingPath, input.listing);
    fuzz::ScanPathsChecked(AsRead(input.listing));
    return 0;
}
