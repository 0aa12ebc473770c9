// serial_internal.h - internal: the probe with a given allowance of silence,
// and the byte I/O of the board exchange (whole frames, reads with a deadline).
//
// SERCheck is this probe with the full allowance; the board exchange
// (board.cpp) chooses a shorter one for a board that has just failed.
// In inside/ for the fuzz target that stands in for the line (fuzz_board_reply).
// Not part of the public API. Depends on: serial.cpp.
#pragma once

#include <chrono>   // Required for: std::chrono::milliseconds, steady_clock
#include <cstddef>  // Required for: size_t
#include <cstdint>  // Required for: uint8_t

namespace talvik {

// The probe of SERCheck, giving up once `silence` has passed without any byte.
// 0 when the prompt came (and the line was flushed), 1 otherwise (port closed).
// Carriage returns sent while the board was slow to answer each owe a prompt;
// those are read (for at most as long as the first answer took, 1.5 s at most)
// before the flush, so that none of them passes for a later command's prompt.
// With a `deadline` it also gives up then, and fails when the answers still owed
// had not come by then. `stale` (when not null) counts the prompts still owed
// to the carriage returns of probes that a deadline cut short: that many
// prompts are skipped before one counts as this probe's answer, and it is left
// with what this probe leaves owed (at most 32).
int SERProbe(int interface, std::chrono::milliseconds silence,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
             int* stale = nullptr);

// What SERCheck allows: long enough for a board that resets when its port is opened.
inline constexpr std::chrono::milliseconds kSerProbeSilence{10000};

// Writes the bytes with one write (the rest after a partial one): 0 when all went, 1 otherwise.
int SERSendAll(int interface, const uint8_t* bytes, size_t size);

// One read of at most `size` bytes, waiting until `deadline` for the first:
// the count read, 0 at the deadline, -1 when the line is gone or no port is open.
int SERReceiveBefore(int interface, uint8_t* buffer, size_t size, std::chrono::steady_clock::time_point deadline);

// Reads and drops bytes until the line has been quiet for `quiet`, or `limit` has passed.
void SERDrain(int interface, std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

}  // namespace talvik
