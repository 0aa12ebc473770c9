// ideal.cpp - the ideal board: the sensors' curve and clock, the drive's
// encoders and friction set to their exact, noiseless forms.
// Depends on: ideal.h, board.h (the curve, the sensors, the drive).
#include "ideal.h"

#include "board.h"

namespace boardsim {

void BoardIdeal(Board& b)
{
    b.curve.clear();
    b.sensors.period = 0;
    SensorsForget(b.sensors);
    DriveIdeal(b.drive);
}

}  // namespace boardsim
