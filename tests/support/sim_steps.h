// sim_steps.h - a simulated board stepped in-process, for the tests of the
// simulator's library (boardsim_core): no pseudo-terminal, no child process.
#pragma once

#include "board.h"
#include "control.h"
#include "ideal.h"
#include "protocol.h"
#include "world.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simsteps {

// A board after power-up in the default 2 x 2 m room, the robot in its middle
// facing +x; ideal (exact sensors and encoders) unless the realistic defaults are asked for.
inline boardsim::Board Started(bool ideal = true)
{
    boardsim::Board b;
    if (ideal) boardsim::BoardIdeal(b);
    boardsim::WorldStart(b);
    return b;
}

// The bytes the board answers to `bytes` received on its line.
inline std::vector<uint8_t> Answer(boardsim::Board& b, const std::vector<uint8_t>& bytes)
{
    for (uint8_t byte : bytes) boardsim::ProtocolByte(b, byte, b.world.simTime);
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& piece : b.protocol.answers) out.insert(out.end(), piece.begin(), piece.end());
    b.protocol.answers.clear();
    return out;
}

// One control line's reply.
inline std::string Control(boardsim::Board& b, const std::string& line)
{
    bool quit = false;
    return boardsim::ControlLine(b, line, &quit);
}

// Moves the board's world on by `ms` of simulated time.
inline void Step(boardsim::Board& b, double ms)
{
    boardsim::WorldAdvance(b, ms / 1000.0);
}

}  // namespace simsteps
