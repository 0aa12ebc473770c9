// clock.cpp - the library's one clock: the system's monotonic clock, or the
// simulated time a board publishes in the file TALVIK_SIM_CLOCK names.
//
// The file (written by the simulated board, read-only here) holds the time
// at its last update and the rate it moves at since, under a sequence count
// that is odd while it is being written:
//   0  8 bytes "TVSIMCK1"
//   8  uint64  sequence count
//   16 int64   simulated nanoseconds at the update
//   24 int64   monotonic-clock nanoseconds at the update
//   32 double  time scale: simulated seconds per real second (0: stands still)
// so the time is read without a call to the board and moves between updates.
// Depends on: nothing of the library.
#include "clock_internal.h"

#include <fcntl.h>     // Required for: open
#include <sys/mman.h>  // Required for: mmap, munmap
#include <sys/stat.h>  // Required for: fstat
#include <unistd.h>    // Required for: close

#include <algorithm>  // Required for: std::max, std::min
#include <cmath>      // Required for: std::isfinite
#include <cstdio>     // Required for: fprintf
#include <cstdlib>    // Required for: getenv
#include <cstring>    // Required for: memcmp, memcpy
#include <thread>     // Required for: sleep_for

namespace {

using Steady = std::chrono::steady_clock;

constexpr char kMagic[8] = {'T', 'V', 'S', 'I', 'M', 'C', 'K', '1'};
constexpr size_t kRecordSize = 40;
// A pause on a simulated clock looks at it this often (real time) at least.
constexpr std::chrono::microseconds kPollSlice{500};

struct ClockState {
    bool attached = false;
    bool read = false;                   // TALVIK_SIM_CLOCK looked at
    const unsigned char* map = nullptr;  // the record, read-only
    int64_t last = 0;                    // the last time handed out (it never goes back)
};
ClockState State;

int64_t SteadyNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count();
}

uint64_t Load(size_t offset, int order)
{
    return __atomic_load_n(reinterpret_cast<const uint64_t*>(State.map + offset), order);
}

struct Sample {
    int64_t sim;
    int64_t real;
    double scale;
};

// One consistent sample of the record (retried while the board writes it).
Sample ReadRecord()
{
    Sample s{};
    for (;;) {
        const uint64_t before = Load(8, __ATOMIC_ACQUIRE);
        s.sim = static_cast<int64_t>(Load(16, __ATOMIC_RELAXED));
        s.real = static_cast<int64_t>(Load(24, __ATOMIC_RELAXED));
        const uint64_t bits = Load(32, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if ((before & 1U) == 0 && Load(8, __ATOMIC_RELAXED) == before) {
            std::memcpy(&s.scale, &bits, sizeof s.scale);
            return s;
        }
        std::this_thread::yield();
    }
}

void Detach()
{
    if (State.map != nullptr) munmap(const_cast<unsigned char*>(State.map), kRecordSize);
    State.map = nullptr;
    State.attached = false;
}

// Maps the file TALVIK_SIM_CLOCK names, when it is a board's clock.
void Attach()
{
    State.read = true;
    const char* path = std::getenv("TALVIK_SIM_CLOCK");
    if (path == nullptr || *path == '\0') return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    void* map = MAP_FAILED;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(kRecordSize))
        map = mmap(nullptr, kRecordSize, PROT_READ, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    if (map != MAP_FAILED) {
        State.map = static_cast<const unsigned char*>(map);
        State.attached = true;
        const Sample s = ReadRecord();
        if (std::memcmp(State.map, kMagic, sizeof kMagic) == 0 && std::isfinite(s.scale) && s.scale >= 0 &&
            s.scale <= 1e6 && s.sim >= 0)
            return;
        Detach();
    }
    std::fprintf(stderr, "clock: %s is no simulated board's clock: the system clock is used\n", path);
}

bool Simulated()
{
    if (!State.read) Attach();
    return State.attached;
}

int64_t SimulatedNow()
{
    const Sample s = ReadRecord();
    const double moved = static_cast<double>(std::max<int64_t>(0, SteadyNanos() - s.real)) * s.scale;
    return s.sim + static_cast<int64_t>(moved);
}

}  // namespace

int64_t talvik::ClockNow(void)
{
    const int64_t now = Simulated() ? SimulatedNow() : SteadyNanos();
    State.last = std::max(State.last, now);
    return State.last;
}

bool talvik::ClockSimulated(void)
{
    return Simulated();
}

double talvik::ClockScale(void)
{
    return Simulated() ? ReadRecord().scale : 1.0;
}

void talvik::ClockReattach(void)
{
    Detach();
    State.read = false;
    State.last = 0;
}

bool talvik::ClockPause(std::chrono::nanoseconds span)
{
    if (span.count() <= 0) return true;
    if (!Simulated()) {
        std::this_thread::sleep_for(span);
        return true;
    }
    const int64_t end = ClockNow() + span.count();
    int64_t seen = ClockNow();
    auto movedAt = Steady::now();
    for (;;) {
        const int64_t now = ClockNow();
        if (now >= end) return true;
        if (now != seen) {
            seen = now;
            movedAt = Steady::now();
        } else if (Steady::now() - movedAt >= kClockStillCap) {
            return false;  // nobody steps the board: give up rather than hang
        }
        const double scale = ClockScale();
        // Sleep for the real time the rest takes at the board's rate, looking again now and then.
        auto nap = std::chrono::duration_cast<Steady::duration>(kPollSlice);
        if (scale > 0)
            nap = std::min(nap, std::chrono::duration_cast<Steady::duration>(
                                    std::chrono::duration<double, std::nano>(static_cast<double>(end - now) / scale)));
        std::this_thread::sleep_for(nap);
    }
}
