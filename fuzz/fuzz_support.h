// fuzz_support.h - what the fuzz targets share: a temporary robot root for the
// whole run (TALVIK_ROOT points at it; removed at exit), an input written to a
// file, a stream that swallows the library's messages, and the board targets'
// HDT file and result check.
// Depends on: the C++ standard library.
#pragma once

#include <stdlib.h>  // Required for: mkdtemp, setenv, atexit, abort
#include <unistd.h>  // Required for: access

#include <cstdint>     // Required for: uint8_t
#include <cstdio>      // Required for: FILE, fopen
#include <filesystem>  // Required for: create_directories, remove_all
#include <fstream>     // Required for: std::ofstream
#include <string>      // Required for: std::string

namespace fuzz {

// Where the targets keep their files: /dev/shm when there is one. An input is
// written over the last one each time, and on a disk file system such a
// rewrite waits for the disk (a few ms), which would hold a target that runs
// thousands of inputs a second to a few hundred.
inline std::string TempFolder()
{
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// <temp>/<name>.XXXXXX with the robot's home/pi/talvik/bin folder, TALVIK_ROOT set to it.
inline std::string MakeRoot(const char* name)
{
    static std::string root;
    std::string pattern = TempFolder() + "/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    root = pattern;
    std::filesystem::create_directories(root + "/home/pi/talvik/bin");
    setenv("TALVIK_ROOT", root.c_str(), 1);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    return root;
}

// The input as the whole content of `path`.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) abort();
}

// The HDT file of the board targets: three sensors with tables, the drive's controller settings.
inline constexpr const char* kBoardHdt = "USB 1 Board\n"
                                         "VOMEGA 7 1 10 1\n"
                                         "PSD 1 PSD_Left\n"
                                         "PSD 2 PSD_Front\n"
                                         "PSD 3 PSD_Right\n"
                                         "TABLE PSD_Left\n300 290 280 270\nEND TABLE\n"
                                         "TABLE PSD_Front\n300\nEND TABLE\n";

// Whether a call's result is one its header allows.
inline bool In(int value, int low, int high)
{
    return value >= low && value <= high;
}

// /dev/null, opened once: stands in for stdout or stderr while a call prints.
inline FILE* Quiet()
{
    static FILE* quiet = fopen("/dev/null", "w");
    if (quiet == nullptr) abort();
    return quiet;
}

}  // namespace fuzz
