// clock_internal.h - internal: the library's one clock.
//
// On the robot it is the system's monotonic clock. Against a simulated board
// that publishes its simulated time (the file named by TALVIK_SIM_CLOCK, laid
// out as docs/boardsim.md says), it follows the board's time, so a program's
// pauses last as long as the board's world moves, at any time scale.
// Two kinds of waits go through it:
//  - a program's pause (ClockPause, OSWait) lasts its span of the board's
//    time: shorter in real time when the board runs fast, as long as the test
//    steps it when the board's clock stands still;
//  - a line's short pause (ClockLinePause: the probe's and the flush's) lasts
//    its span of the board's time while that runs, and real time while it
//    stands still (the world does not move during an exchange then anyway);
//  - a line's time-out (ClockLineSpan) must pass on both clocks, simulated
//    and real: the line's bytes move in real time, so a fast board never
//    makes a reply late, and a slow one gets its span in its own time.
// Not part of the public API.
#pragma once

#include <chrono>   // Required for: std::chrono::nanoseconds, steady_clock
#include <cstdint>  // Required for: int64_t

namespace talvik {

// The library's time in nanoseconds: the board's simulated time when one is
// followed, else the monotonic clock. Never goes back.
int64_t ClockNow(void);

// Whether the clock follows a simulated board.
bool ClockSimulated(void);

// Waits until the clock has moved on by `span`. true when it has; false when a
// board's clock that stands still (time scale 0) did not move for
// kClockStillCap of real time, the safety cap that keeps a program whose test
// forgot to step from hanging. On the system clock it always returns true.
bool ClockPause(std::chrono::nanoseconds span);

// The real time within which `span` passes on the clock and in real time.
template <class Rep, class Period>
std::chrono::steady_clock::duration ClockLineSpan(std::chrono::duration<Rep, Period> span);

// The real time a line's pause of `span` takes.
template <class Rep, class Period>
std::chrono::steady_clock::duration ClockLinePause(std::chrono::duration<Rep, Period> span);

// With a stopped simulated clock a pause gives up after this much real time
// without any move of it.
inline constexpr std::chrono::seconds kClockStillCap{10};

// Reads TALVIK_SIM_CLOCK again (the tests try several files in one process).
void ClockReattach(void);

// The board's time scale (simulated seconds per real second) while one is
// followed: 0 when it stands still; 1 on the system clock.
double ClockScale(void);

template <class Rep, class Period>
std::chrono::steady_clock::duration ClockLineSpan(std::chrono::duration<Rep, Period> span)
{
    const auto real = std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    const double scale = ClockScale();
    if (scale >= 1 || scale <= 0) return real;  // a fast or stopped board: real time is the longer
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::nano>(static_cast<double>(std::chrono::nanoseconds(real).count()) / scale));
}

template <class Rep, class Period>
std::chrono::steady_clock::duration ClockLinePause(std::chrono::duration<Rep, Period> span)
{
    const auto real = std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
    const double scale = ClockScale();
    if (scale == 1 || scale <= 0) return real;  // the robot's clock, or a board that stands still
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::nano>(static_cast<double>(std::chrono::nanoseconds(real).count()) / scale));
}

}  // namespace talvik
