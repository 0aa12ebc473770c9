// sensors.cpp - the infrared sensors' own clock: one measurement a period,
// held between, each sensor's clock at a random phase from the seed.
// Depends on: sensors.h, board.h (the world's time and rays, the curve).
#include "sensors.h"

#include "board.h"

#include <algorithm>  // Required for: std::max
#include <cmath>      // Required for: llround
#include <random>     // Required for: std::uniform_int_distribution

namespace boardsim {

int SensorsRead(Board& b, int n)
{
    Sensors& s = b.sensors;
    if (s.period <= 0) return PsdRawFromDistance(b.curve, WorldPsdDistance(b, n), b.world.rng);
    const long long period = std::max(1LL, std::llround(s.period * 1e9));
    if (!s.held[n]) {
        // The sensors were switched on before the board's first reading, each at its own moment.
        std::uniform_int_distribution<long long> phase(0, period - 1);
        s.phase[n] = phase(b.world.rng);
    }
    const long long slot = (b.world.simNanos + s.phase[n]) / period;
    if (!s.held[n] || slot != s.slot[n]) {
        s.raw[n] = PsdRawFromDistance(b.curve, WorldPsdDistance(b, n), b.world.rng);
        s.slot[n] = slot;
        s.held[n] = true;
    }
    return s.raw[n];
}

void SensorsForget(Sensors& s)
{
    for (int n = 0; n <= kPsdCount; ++n) s.held[n] = false;
}

}  // namespace boardsim
