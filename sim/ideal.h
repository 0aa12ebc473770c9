// ideal.h - the ideal board, one setting away from the realistic default: the
// noiseless 1/(d + k) curve read fresh at every reading, exact encoder edges
// starting on a click edge and no friction. Tests that compare exact values
// use it (`--ideal`, the control command `ideal`).
// Depends on: nothing.
#pragma once

namespace boardsim {

struct Board;

void BoardIdeal(Board& b);

}  // namespace boardsim
