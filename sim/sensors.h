// sensors.h - the infrared sensors' own clock: a sensor measures once each
// period and answers every reading in between with its last measurement, its
// noise included, as an infrared distance sensor holds its output.
// Depends on: constants.h.
#pragma once

#include "constants.h"

namespace boardsim {

struct Board;

inline constexpr double kPsdPeriod = 0.038;  // s; the datasheet's 38.3 +- 9.6 ms (docs/boardsim.md)

struct Sensors {
    double period = kPsdPeriod;  // s; 0: every reading is a fresh measurement
    bool held[kPsdCount + 1] = {};
    long long slot[kPsdCount + 1] = {};   // the period the held measurement belongs to
    long long phase[kPsdCount + 1] = {};  // ns; where each sensor's own clock stands against the board's
    int raw[kPsdCount + 1] = {};
};

// Sensor n's (1..3) raw reading now: the held measurement, or a new one when its period has turned.
int SensorsRead(Board& b, int n);
// Forgets the held measurements (a new period setting, a carried robot).
void SensorsForget(Sensors& s);

}  // namespace boardsim
