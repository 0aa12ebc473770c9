// serial_interrupt_internal.h - internal: the interrupt of the serial
// exchange, the Python module's way to end a board call on Ctrl-C and the
// touch programs' way to end one on a signal or their window's close. Not part of
// the public API.
// Depends on: the C++ standard library only; serial.cpp keeps the flag.
#pragma once

namespace talvik {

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
