// drivescope_step.h - one step test of drivescope: the speed target goes from
// 0 to the line speed (or the angle speed), or from the line speed to twice it
// while the robot moves, and back to 0 while the measured speeds are read as
// fast as the line allows, each with its time stamp.
//
// Every motion of a test is one the board ends by itself: a straight run
// (VWStraight) or a turn (VWTurn) no longer than the test's bound, so that a
// killed program or a lost line leaves the robot stopping within the line
// distance (or the quarter turn) and within the test's time. The test drops
// the target to 0 before the board's own braking begins, early enough that the
// fall, judged from how fast the rise was, stays inside the bound. A touch on
// EXIT, a stop signal, a stall or a board that stops answering ends it at
// once; the caller then stops the robot. Afterwards the robot is driven back
// to where the test began, so that repeated tests do not walk it into a wall.
// Built as the library target drivescope_step (drivescope_step.cpp).
// Depends on: vomega (VWStraight, VWTurn, VWSetSpeed, VWGetSpeed,
// VWGetPosition, VWStatus), key (KEYReadXY, KEYDecode), drivetune's ending
// signals (drivetune_ending.cpp), drivescope_figures.h.
#pragma once

#include "drivescope_figures.h"

#include <string>  // Required for: std::string
#include <vector>  // Required for: std::vector

namespace drivescope {

// From rest to the line speed, from rest to the angle speed, and from the line
// speed to twice it (a step made while moving, where the encoders' start-up
// does not hide the overshoot).
enum class StepKind { Linear, Angular, Moving };
inline constexpr int kStepKinds = 3;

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
    StopSignal,  // SIGINT, SIGTERM or SIGHUP, or the window's close during an exchange
};

// What a test commands and how far it may go.
struct StepPlan {
    StepKind kind = StepKind::Linear;
    int command = 0;     // the speed handed to the library (mm/s, degrees/s): the setting, twice it when moving
    int start = 0;       // the speed before the step, in the shown unit: 0, or the line speed when moving
    int target = 0;      // the target the board is sent, in the shown unit; its sign gives the direction
    double limit = 0;    // mm or degrees the robot may travel or turn
    int distance = 0;    // mm or degrees of the board's manoeuvre: at most the limit, ends within the time bound
    double brake = 0;    // mm/s^2 or degrees/s^2: the board's braking at the manoeuvre's end
    double leadMax = 0;  // s at most at the line speed before a moving step
    double upMax = 0;    // s at most at the target
    double downMax = 0;  // s at most recorded after the target drops back to 0
};

inline constexpr double kUpMaxS = 6;           // the longest time at the target
inline constexpr double kDownMinS = 0.5;       // the fall is recorded at least this long
inline constexpr double kDownMaxS = 3;         // and at most this long
inline constexpr double kQuarterTurn = 90;     // degrees: the angular test's bound
inline constexpr double kStallWaitS = 0.3;     // a robot still for this long while driven is asked for a stall
inline constexpr double kLeadMaxS = 2;         // a moving step's run-up at the line speed: at most this long,
inline constexpr double kLeadShare = 1.0 / 3;  // and at most this share of the line distance
inline constexpr double kLeadSettledS = 0.3;   // it ends once the speed has stayed in the band this long
// A manoeuvre ends on a braking ramp; the target drops before the ramp would
// begin at this deceleration (the simulated board's; docs/boardsim.md).
inline constexpr double kBoardBrake = 500;      // mm/s^2
inline constexpr double kBoardTurnBrake = 360;  // degrees/s^2
inline constexpr int kSpeedFieldMax = 32767;    // a speed is a 16-bit field on the wire

// The angular speed the board is sent for `degrees` per second (hundredths of
// a radian, truncated), converted back to degrees/s the way the board's
// readings are: the target in the unit the screen shows (50 goes out as 87,
// which is 49 deg/s).
int SentAngularSpeed(int degrees);

// The plan of a test from drivetune's settings: speeds in mm/s and degrees/s,
// the line distance in units of 10 mm. An empty plan (target equal to start)
// when there is nothing to test, or when twice the line speed does not fit
// the wire's speed field.
StepPlan PlanStep(StepKind kind, int lin_speed, int ang_speed, int lin_dist);

// True when the target must drop now: the time at the target is up, or what
// has been travelled plus what the fall will add (the speed now times the time
// the rise took to 63 %, or the time so far while it has not got there) plus
// the board's braking distance from this speed would pass the bound.
bool StepDownNow(const StepPlan& plan, double elapsed, double travelled, double speedNow, double riseTime63);

// How long the board's manoeuvre of a test runs at most when nobody stops it:
// its distance at the lower of its speeds, and its braking. A killed program
// leaves the robot stopping within this time and within the plan's limit.
double MotionBoundS(const StepPlan& plan);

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
// ending other than Done. A moving step's run-up is recorded with times
// before 0 (the step is commanded at t = 0).
StepRecord RunStep(const StepPlan& plan, int Vv, int Tv, int Vw, int Tw);

// Drives the robot back over what the test travelled (the board's position
// estimate) at the test's speed and waits, bounded, until the board reports
// it finished; sets `returned`. The caller stops the robot for every ending
// other than Done.
StepEnd ReturnToStart(StepRecord& record);

// The figures of the record's step up (the samples before the target dropped),
// from the plan's start to its target.
StepFigures FiguresOf(const StepRecord& record);

// The kind's letter in the CSV and on standard output ("v", "w", "m"), the
// unit of its speeds, and whether it drives straight.
const char* KindLetter(StepKind kind);
const char* KindUnit(StepKind kind);
bool Straight(StepKind kind);

// The measured speed of a sample in the test's own kind, and its target.
int Measured(const StepRecord& record, const Sample& s);
int Target(const StepRecord& record, const Sample& s);

}  // namespace drivescope
