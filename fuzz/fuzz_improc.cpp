// fuzz_improc.cpp - IPReadFile on arbitrary bytes.
//
// Each input is written to an in-memory file and read at two buffer sizes
// (160 x 120 and 320 x 240) into a heap buffer of exactly IP_SIZE bytes, so
// AddressSanitizer sees any store past it; the buffer is also filled with a
// pattern first, and for bitmaps and grey files the bytes past IP_PIXELS must
// keep it (guard bytes). Whatever the file says, the result is -1, 1, 2 or 3.
// Standard output (the reader's messages) goes to /dev/null.
//
// Longer run: build/fuzz/fuzz_improc -max_total_time=3600 build/fuzz/improc.work fuzz/corpus/improc
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "improc.h"

namespace {

constexpr unsigned char GUARD = 0xC7;
int g_file = -1;
std::string g_path;
std::unique_ptr<unsigned char[]> g_guard;  // GUARD bytes, as many as the largest buffer

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    g_file = memfd_create("fuzz_improc", 0);
    if (g_file < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_file);
    IPSetSize(1);
    g_guard.reset(new unsigned char[static_cast<std::size_t>(IP_SIZE)]);
    std::memset(g_guard.get(), GUARD, static_cast<std::size_t>(IP_SIZE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (ftruncate(g_file, 0) != 0 || pwrite(g_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    for (int code : {0, 1}) {
        IPSetSize(code);
        const auto bytes = static_cast<std::size_t>(IP_SIZE);
        std::unique_ptr<unsigned char[]> img(new unsigned char[bytes]);
        std::memset(img.get(), GUARD, bytes);
        int kind = IPReadFile(g_path.c_str(), img.get());
        if (kind != -1 && (kind < 1 || kind > 3)) std::abort();
        // Kinds 1 and 2 fill a grey image; the rest of the buffer stays as it was.
        const std::size_t filled = (kind == 3) ? bytes : (kind == -1) ? 0 : static_cast<std::size_t>(IP_PIXELS);
        if (std::memcmp(img.get() + filled, g_guard.get(), bytes - filled) != 0) std::abort();
    }
    return 0;
}
