// drivescope_step.h - one step test of drivescope: the speed target goes from
// 0 to the line speed (or the angle speed) and back to 0 while the measured
// speeds are read as fast as the line allows, each with its time stamp.
//
// The test is bounded so that the robot travels at most the line distance (or
// turns at most a quarter turn): the target drops back to 0 early enough that
// the fall, judged from how fast the rise was, stays inside the bound. A touch
// on EXIT, a stop signal, a stall or a board that stops answering ends it at
// once; the caller then stops the robot. Afterwards the robot is driven back
// to where the test began, so that repeated tests do not walk it into a wall.
// Built as the library target drivescope_step (drivescope_step.cpp).
// Depends on: vomega (VWSetSpeed, VWGetSpeed, VWGetPosition, VWStraight,
// VWTurn, VWDone), key (KEYReadXY, KEYDecode), drivetune_ending.h (the
// ending signals), drivescope_figures.h.
#pragma once

#include "drivescope_figures.h"

#include <string>  // Required for: std::string
#include <vector>  // Required for: std::vector

namespace drivescope {

enum class StepKind { Linear, Angular };

// One reading: seconds since the step was commanded, the targets then and the
// measured speeds (mm/s, degrees/s).
struct Sample {
    double t;
    int targetV, targetW;
    int v, w;
};

enum class StepEnd {
    Done,        // the whole test ran
    Stalled,     // the board reported a stall
    BoardLost,   // a speed could not be set or read
    ExitKey,     // the user touched EXIT
    StopSignal,  // SIGINT, SIGTERM or SIGHUP
};

// What a test commands and how far it may go.
struct StepPlan {
    StepKind kind = StepKind::Linear;
    int target = 0;      // mm/s or degrees/s; its sign gives the direction
    double limit = 0;    // mm or degrees the robot may travel or turn
    double upMax = 0;    // s at most at the target
    double downMax = 0;  // s at most recorded after the target drops back to 0
};

inline constexpr double kUpMaxS = 6;        // the longest time at the target
inline constexpr double kDownMinS = 0.5;    // the fall is recorded at least this long
inline constexpr double kDownMaxS = 3;      // and at most this long
inline constexpr double kQuarterTurn = 90;  // degrees: the angular test's bound
inline constexpr double kStallWaitS = 0.3;  // a robot still for this long while driven is asked for a stall

// The plan of a test from drivetune's settings: speeds in mm/s and degrees/s,
// the line distance in units of 10 mm.
StepPlan PlanStep(StepKind kind, int lin_speed, int ang_speed, int lin_dist);

// True when the target must drop now: the time at the target is up, or what
// has been travelled plus what the fall will add (the speed now times the time
// the rise took to 63 %, or the time so far while it has not got there) would
// pass the bound.
bool StepDownNow(const StepPlan& plan, double elapsed, double travelled, double speedNow, double riseTime63);

// A whole test's record.
struct StepRecord {
    StepPlan plan;
    int Vv = 0, Tv = 0, Vw = 0, Tw = 0;  // the gains sent before it
    std::string started;                 // local time of the step, "2026-12-22T11:30:05"
    std::vector<Sample> samples;
    double downAt = -1;  // s: when the target went back to 0 (-1: it never did)
    StepEnd end = StepEnd::Done;
    int x0 = 0, y0 = 0, phi0 = 0;  // the board's position estimate when the test began
    bool returned = false;         // the robot was driven back there
};

// Sends the gains and runs the test. The caller stops the robot for every
// ending other than Done.
StepRecord RunStep(const StepPlan& plan, int Vv, int Tv, int Vw, int Tw);

// Drives the robot back over what the test travelled (the board's position
// estimate) at the test's speed and waits, bounded, until the board reports
// it finished; sets `returned`. The caller stops the robot for every ending
// other than Done.
StepEnd ReturnToStart(StepRecord& record);

// The target as the readings can show it. The drive takes and reports angular
// speeds in hundredths of a radian, converted from and to degrees with
// truncation, so a robot turning exactly at 50 degrees/s reads 49: the figures,
// the marks and the band are measured against the target read back the same way.
int ReadableTarget(const StepRecord& record);

// The figures of the record's step up (the samples before the target dropped),
// against the readable target.
StepFigures FiguresOf(const StepRecord& record);

// The measured speed of a sample in the test's own kind, and its target.
int Measured(const StepRecord& record, const Sample& s);
int Target(const StepRecord& record, const Sample& s);

}  // namespace drivescope
