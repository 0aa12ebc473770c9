// clock.h - the real time the board's loop, its line and its view run on, and
// the simulated time it publishes for the programs that follow it.
// Depends on: nothing.
#pragma once

#include <string>  // Required for: std::string

namespace boardsim {

// Seconds since the program started (monotonic clock).
double Now();

// The file that publishes the simulated time (TALVIK_SIM_CLOCK of a program):
// the time at its last update, the monotonic clock then and the time scale,
// under a sequence count (layout in docs/boardsim.md), so a reader tells the
// time between updates without asking.
struct ClockFile {
    unsigned char* map = nullptr;
};

// Creates (or replaces) and maps the file; false and *error on failure.
bool ClockFileOpen(ClockFile& c, const std::string& path, std::string* error);
// Publishes: `simNanos` of simulated time at `now` (Now()'s seconds), moving on at `scale`.
void ClockFilePublish(ClockFile& c, long long simNanos, double now, double scale);
void ClockFileClose(ClockFile& c);

}  // namespace boardsim
