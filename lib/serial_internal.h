// serial_internal.h - internal: the probe with a given allowance of silence,
// and the byte I/O of the board exchange (whole frames, reads with a deadline).
//
// SERCheck is this probe with the full allowance; the board exchange
// (board.cpp) chooses a shorter one for a board that has just failed.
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
int SERProbe(int interface, std::chrono::milliseconds silence);

// What SERCheck allows: long enough for a board that resets when its port is opened.
inline constexpr std::chrono::milliseconds kSerProbeSilence{10000};

// Writes the bytes with one write (the rest after a partial one): 0 when all went, 1 otherwise.
int SERSendAll(int interface, const uint8_t* bytes, size_t size);

// One read of at most `size` bytes, waiting until `deadline` for the first:
// the count read, 0 at the deadline, -1 when the line is gone or no port is open.
int SERReceiveBefore(int interface, uint8_t* buffer, size_t size, std::chrono::steady_clock::time_point deadline);

// Reads and drops bytes until the line has been quiet for `quiet`, or `limit` has passed.
void SERDrain(int interface, std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

// While interrupted, every timed read of a port ends as if the line were gone
// (-1), and a probe gives up: the exchange under way fails at once, and so
// does every one begun until the interrupt is taken back. For a caller that
// must end an exchange from a signal handler or another thread (the Python
// module on Ctrl-C, the touch programs' endings through board_internal.h). A
// read under way ends at once when the signal comes to its thread (EINTR),
// else within 0.1 s once SERAllowInterrupt was called (the reads then wait in
// 0.1 s slices; without it, in the line's 0.5 s ones). Safe from any thread
// and a signal handler.
void SERAllowInterrupt();
void SERInterrupt(bool on);
bool SERInterrupted();

// A watch asked after every read slice that passed without a byte (so every
// 0.1 s while the line is silent, once SERAllowInterrupt was called): when it
// answers true, the interrupt is set as SERInterrupt(true) sets it. For a
// program that must see an ending (its window's close) while a board does not
// answer. Called on the reading thread; nullptr takes it away.
using SERWatchCall = bool (*)();
void SERWatch(SERWatchCall watch);

}  // namespace talvik
