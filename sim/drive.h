// drive.h - the board's drive: two DC motors with encoders, the two PI speed
// controllers, the manoeuvres they run and the odometry from the encoder
// counts. The model and its constants are described in docs/boardsim.md.
//
// The drive stands alone (it knows nothing of the room): the world asks it
// for each millisecond's travel and tells it when a wall holds the robot.
// Units here are the board's: mm, mm/s, hundredths of a radian on the wire.
// Depends on: constants.h.
#pragma once

#include "constants.h"

#include <cstdio>  // Required for: FILE
#include <deque>   // Required for: std::deque
#include <random>  // Required for: std::mt19937
#include <string>  // Required for: std::string

namespace boardsim {

// The constants of the model, each settable with `set NAME VALUE`.
struct DriveModel {
    double motorTau = 0.2;            // s; time constant of a wheel's speed (motor, gears and robot mass)
    double motorGain = 60;            // mm/s per V; a wheel's steady speed per volt
    double voltageLimit = 12;         // V; the most a motor gets
    double friction = 0.3;            // V; Coulomb friction, as the voltage it takes to overcome
    double wheelBase = 160;           // mm; distance between the wheels
    double controlPeriod = 0.02;      // s; the controllers run this often
    double speedWindow = 0.04;        // s; the encoder edges a speed is measured over
    double decel = 500;               // mm/s^2; braking ramp at the end of a straight or curve
    double turnDecel = Radians(360);  // rad/s^2; braking ramp at the end of a turn
    double slip = 0;                  // 0 to 0.5: each wheel loses up to this part of its travel
    double edgeJitter = 0.0002;       // s; rms error of an encoder edge's time (slot spacing, sampling)
    double startPhase = 1;            // 0 to 1: how far into a click a wheel may stand at power-up
    int clicks = 3500;                // encoder clicks per metre until a drive set-up gives one
};

struct DrivePose {
    double x = 0;        // mm
    double y = 0;        // mm
    double heading = 0;  // rad, -pi to pi
};

inline constexpr int kDefaultGains[4] = {75, 45, 65, 10};  // Vv Tv Vw Tw at power-up

// An encoder edge: when the count changed, and to what.
struct Edge {
    double time;
    long count;
};

struct Wheel {
    double speed = 0;     // true rim speed, mm/s
    double position = 0;  // true rim travel since the last count base, mm
    long base = 0;        // count at position 0 (the clicks value may change)
    long count = 0;       // encoder count
    long lastCount = 0;   // at the last control tick (odometry)
    double voltage = 0;
    double measured = 0;  // mm/s, at the last control tick
    std::deque<Edge> edges;
};

enum class Motion { Idle, Speed, Straight, Turn, Curve };

// The drive's whole state: its model's constants, the wheels, the controllers
// and the running manoeuvre.
struct Drive {
    DriveModel model;
    Wheel left;
    Wheel right;
    int clicks = 0;  // from the drive set-up; 0: the model's
    bool controlOff = false;
    int gains[4] = {kDefaultGains[0], kDefaultGains[1], kDefaultGains[2], kDefaultGains[3]};
    Motion motion = Motion::Idle;
    double speed = 0;      // commanded: signed v (Speed) or magnitude (others), mm/s
    double turn = 0;       // commanded: signed omega (Speed) or magnitude (Turn), rad/s
    double direction = 1;  // +1 / -1 for Straight, Turn and Curve
    double curvature = 0;  // rad per mm along a Curve
    double goal = 0;       // mm (Straight, Curve) or rad (Turn)
    long startLeft = 0;    // counts when the manoeuvre began
    long startRight = 0;
    double remaining = 0;  // as of the last control tick
    bool stalled = false;
    double vTarget = 0;
    double wTarget = 0;
    double iv = 0;  // integrator outputs, V
    double iw = 0;
    DrivePose odometry;
    long ticks = 0;
    std::mt19937 rng{1};
    FILE* trace = nullptr;
    long tracePeriod = 5;
};

// Back to power-up: model constants kept, everything else reset.
void DriveReset(Drive& d);
// No friction, exact encoder edges, each wheel on a click edge from here on.
void DriveIdeal(Drive& d);
// Seed of the random wheel slip, edge jitter and start phase.
void DriveSeed(Drive& d, unsigned seed);

// What the board receives (board units).
void DriveSetup(Drive& d, unsigned clicks);       // 0xF7's encoder clicks per metre (0: keep the model's)
void DriveControl(Drive& d, const int gains[4]);  // 0xC1: Vv Tv Vw Tw
void DriveControlOff(Drive& d);                   // 0xD7: open loop
void DriveSetSpeed(Drive& d, int v, int w);
void DriveStraight(Drive& d, int speed, int dist);
void DriveTurn(Drive& d, int w, int angle);
void DriveCurve(Drive& d, int dist, int angle, int speed);
void DriveSetPosition(Drive& d, int x, int y, int heading);

// What the board reports.
int DriveStatus(const Drive& d);                           // 0 moving, 1 finished, 2 stalled
unsigned DriveRemain(const Drive& d);                      // mm or hundredths of a radian left, 0 when idle
void DriveMeasured(const Drive& d, double* v, double* w);  // encoder speeds: mm/s, rad/s
void DriveTrue(const Drive& d, double* v, double* w);      // the wheels' true speeds: mm/s, rad/s
void DriveTargets(const Drive& d, double* v, double* w);   // the controllers' targets now: mm/s, rad/s
DrivePose DrivePosition(const Drive& d);                   // the odometry estimate

// One millisecond of motion: the robot's true travel (mm) and turn (rad).
// `truth` is where the robot really is, for the trace.
void DriveTick(Drive& d, const DrivePose& truth, double* ds, double* dth);
// A wall held the robot during the last tick: the wheels stop, a manoeuvre ends stalled.
void DriveBlocked(Drive& d);

// The model's constants: `set NAME VALUE` and `get model`.
bool DriveSet(Drive& d, const std::string& name, double value, std::string* error);
std::string DriveModelText(const Drive& d);

// True when nothing moves and nothing will until a command comes.
bool DriveResting(const Drive& d);

// The CSV trace: one row every `periodTicks` ticks (nullptr: none).
void DriveTrace(Drive& d, FILE* file, long periodTicks);
// Hands the rows written so far to the file (readers look while the board runs).
void DriveTraceFlush(const Drive& d);

}  // namespace boardsim
