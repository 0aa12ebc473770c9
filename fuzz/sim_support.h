// sim_support.h - what the simulator's fuzz targets share: they link the
// simulator's library (boardsim_core, never the robot library), with this
// file's clock in the place of the library's (clock.cpp, an object file of its
// own in the library, so the linker takes this one instead). Each input starts
// from a fresh board: world, drive, furniture, curve, trail and protocol.
// Depends on: sim/board.h.
#pragma once

#include <unistd.h>  // Required for: getpid

#include <cstddef>  // Required for: size_t
#include <cstdint>  // Required for: uint8_t
#include <string>   // Required for: std::string

#include "board.h"

namespace fuzzsim {

// The simulated clock that boardsim::Now() reads; the targets move it.
extern double gNow;

// The target's one board.
boardsim::Board& TheBoard();

// The board as at its start (its line's descriptor kept): the built-in curve,
// an empty 2 m room, the robot in its middle; the clock at 0.
boardsim::Board& Reset();

// A file for the input in the targets' temporary folder (fuzz_support.h), removed at exit.
std::string InputFile(const char* name);

// Writes the input to its file (stops the run when it cannot).
void WriteInput(const std::string& path, const uint8_t* data, size_t size);

}  // namespace fuzzsim
