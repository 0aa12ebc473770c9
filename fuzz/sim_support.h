// sim_support.h - what the simulator's fuzz targets share: the simulator's
// sources are compiled into each target (never the robot library), with this
// file's clock in the place of the program's (main.cpp, which is not). Each
// input starts from a fresh board, world, furniture, curve and trail.
// Depends on: sim/boardsim.h.
#pragma once

#include <unistd.h>  // Required for: getpid

#include <cstdint>  // Required for: uint8_t
#include <string>   // Required for: std::string

#include "boardsim.h"

namespace fuzzsim {

// The simulated clock that boardsim::Now() reads; the targets move it.
extern double gNow;

// The simulator as at its start: the built-in curve, an empty 2 m room, the robot in its middle.
void Reset();

// A file for the input in the targets' temporary folder (fuzz_support.h), removed at exit.
std::string InputFile(const char* name);

}  // namespace fuzzsim
