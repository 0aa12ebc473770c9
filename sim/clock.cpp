// clock.cpp - the monotonic clock, counted from the program's start, and the
// file that publishes the simulated time.
// Depends on: clock.h.
#include "clock.h"

#include <fcntl.h>     // Required for: open
#include <sys/mman.h>  // Required for: mmap, munmap
#include <unistd.h>    // Required for: ftruncate, close

#include <cerrno>   // Required for: errno
#include <chrono>   // Required for: steady_clock
#include <cstdint>  // Required for: uint64_t
#include <cstring>  // Required for: memcpy, strerror

namespace boardsim {

namespace {

const auto START = std::chrono::steady_clock::now();

constexpr char kMagic[8] = {'T', 'V', 'S', 'I', 'M', 'C', 'K', '1'};
constexpr size_t kRecordSize = 40;

void Store(unsigned char* map, size_t offset, uint64_t value, int order)
{
    __atomic_store_n(reinterpret_cast<uint64_t*>(map + offset), value, order);
}

}  // namespace

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - START).count();
}

bool ClockFileOpen(ClockFile& c, const std::string& path, std::string* error)
{
    // A new file each time: a reader that still maps an old one keeps its own.
    (void)unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    void* map = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, kRecordSize) == 0)
        map = mmap(nullptr, kRecordSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int saved = errno;
    if (fd >= 0) close(fd);
    if (map == MAP_FAILED) {
        *error = "cannot write the clock file " + path + ": " + std::strerror(saved);
        return false;
    }
    c.map = static_cast<unsigned char*>(map);
    return true;
}

void ClockFilePublish(ClockFile& c, long long simNanos, double now, double scale)
{
    if (c.map == nullptr) return;
    const auto at =
        START + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(now));
    const auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    uint64_t scaleBits = 0;
    std::memcpy(&scaleBits, &scale, sizeof scaleBits);
    // Sequence count odd while the fields change; the magic last on the first publish.
    const uint64_t seq = __atomic_load_n(reinterpret_cast<uint64_t*>(c.map + 8), __ATOMIC_RELAXED);
    Store(c.map, 8, seq + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Store(c.map, 16, static_cast<uint64_t>(simNanos), __ATOMIC_RELAXED);
    Store(c.map, 24, static_cast<uint64_t>(real), __ATOMIC_RELAXED);
    Store(c.map, 32, scaleBits, __ATOMIC_RELAXED);
    Store(c.map, 8, seq + 2, __ATOMIC_RELEASE);
    uint64_t magic = 0;
    std::memcpy(&magic, kMagic, sizeof magic);
    Store(c.map, 0, magic, __ATOMIC_RELEASE);
}

void ClockFileClose(ClockFile& c)
{
    if (c.map != nullptr) munmap(c.map, kRecordSize);
    c.map = nullptr;
}

}  // namespace boardsim
