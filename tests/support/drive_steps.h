// drive_steps.h - drivescope's step tests run on the simulated board's drive in
// the same process, in simulated time: the plan and the drop rule are
// drivescope's own (PlanStep, StepDownNow), the readings come every 3.9 ms
// in whole units as the board replies to 0xD8. Fast enough to sweep a grid of
// gains over a set of plants; the end-to-end tests run the real program.
#pragma once

#include "drivescope_tune.h"

namespace testkit {

// The plant: the drive model's constants that the tuning must cope with.
struct Plant {
    double motorTau = 0.2;  // s
    double friction = 0;    // V
    int clicks = 3500;      // encoder clicks per metre
};

// The speeds and the bound of the tests, as drivetune's settings give them.
struct StepSettings {
    int linSpeed = 200;  // mm/s
    int angSpeed = 60;   // deg/s
    int linDist = 60;    // x 10 mm
};

// One test from a standing robot with the board just powered up.
drivescope::StepSeries SimulatedStep(const Plant& plant, const StepSettings& settings, drivescope::TuneTest test,
                                     drivescope::PiGains linear, drivescope::PiGains angular);

// A whole automatic tuning against the plant; the session as it ended.
drivescope::TuneSession SimulatedTuning(const Plant& plant, const StepSettings& settings, drivescope::PiGains linear,
                                        drivescope::PiGains angular);

// The worst overshoot (%) and the slowest settling time (s; -1: one did not
// settle) of a loop's tests with these gains: the rest and moving steps for
// the straight loop, the turn for the angular one.
struct LoopResult {
    double overshoot = 0;
    double settling = -1;
    bool Meets() const { return settling >= 0 && overshoot <= drivescope::kOvershootLimit; }
};
LoopResult SimulatedLoop(const Plant& plant, const StepSettings& settings, drivescope::Loop loop,
                         drivescope::PiGains gains);

// The fastest-settling gains of a grid (coarse, then finer round the best)
// that meet the overshoot limit.
struct GridBest {
    drivescope::PiGains gains;
    LoopResult result;
    bool found = false;
};
GridBest SweepGains(const Plant& plant, const StepSettings& settings, drivescope::Loop loop);

}  // namespace testkit
