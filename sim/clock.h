// clock.h - the real time the board's loop, its line and its view run on.
// Depends on: nothing.
#pragma once

namespace boardsim {

// Seconds since the program started (monotonic clock).
double Now();

}  // namespace boardsim
