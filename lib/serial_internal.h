// serial_internal.h - internal: the probe with a given allowance of silence.
//
// SERCheck is this probe with the full allowance; the board exchange
// (board.cpp) chooses a shorter one for a board that has just failed a probe.
// Not part of the public API. Depends on: serial.cpp.
#pragma once

#include <chrono>  // Required for: std::chrono::milliseconds

namespace talvik {

// The probe of SERCheck, giving up once `silence` has passed without any byte.
// 0 when the prompt came (and the line was flushed), 1 otherwise (port closed).
int SERProbe(int interface, std::chrono::milliseconds silence);

// What SERCheck allows: long enough for a board that resets when its port is opened.
inline constexpr std::chrono::milliseconds kSerProbeSilence{10000};

}  // namespace talvik
