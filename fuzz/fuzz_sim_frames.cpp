// fuzz_sim_frames.cpp - libFuzzer target: the simulator's reader of the
// library's frames (ProtocolByte: the command table, the fields, the drive
// commands run, the answers queued), on arbitrary bytes from the line. A
// byte of value 0xFF followed by a count n moves the clock on by n ms first
// (so unfinished frames are given up) and runs the world as long (manoeuvres
// move the robot), the world up to 200 ms for the whole input so that an
// input stays quick (each millisecond is a drive tick).
// The answers go to a line whose far end is /dev/null; what is queued must
// stay within the line's limit.
// Depends on: the simulator's library (sim_support.h), libFuzzer.
#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>

#include "sim_support.h"

namespace {

constexpr double kWorldMs = 200;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boardsim::Board& b = fuzzsim::TheBoard();
    b.line.master = open("/dev/null", O_WRONLY | O_CLOEXEC);  // the line is up
    if (b.line.master < 0) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boardsim::Board& b = fuzzsim::Reset();
    double worldElapsedMs = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            const double ms = data[++i];
            const double worldMs = std::min(ms, kWorldMs - worldElapsedMs);
            worldElapsedMs += worldMs;
            fuzzsim::gNow += ms / 1000.0;
            if (worldMs > 0) boardsim::WorldAdvance(b, worldMs / 1000.0);
            boardsim::ProtocolTick(b.protocol, fuzzsim::gNow);
            boardsim::LineTakeAnswers(b);
            continue;
        }
        boardsim::ProtocolByte(b, data[i], fuzzsim::gNow);
        boardsim::LineTakeAnswers(b);
    }
    if (b.line.out.size() > (1u << 20)) abort();
    return 0;
}
