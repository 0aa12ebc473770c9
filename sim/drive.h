// drive.h - the board's drive: two DC motors with encoders, the two PI speed
// controllers, the manoeuvres they run and the odometry from the encoder
// counts. The model and its constants are described in docs/boardsim.md.
//
// The drive stands alone (it knows nothing of the room): the world asks it
// for each millisecond's travel and tells it when a wall holds the robot.
// Units here are the board's: mm, mm/s, hundredths of a radian on the wire.
#pragma once

#include <cstdio>  // Required for: FILE
#include <string>  // Required for: std::string

namespace boardsim {

inline constexpr double kDriveTick = 0.001;  // s; one step of the motor model

// The constants of the model, each settable with `set NAME VALUE`.
struct DriveModel {
    double motorTau = 0.2;                 // s; time constant of a wheel's speed (motor, gears and robot mass)
    double motorGain = 60;                 // mm/s per V; a wheel's steady speed per volt
    double voltageLimit = 12;              // V; the most a motor gets
    double friction = 0;                   // V; Coulomb friction, as the voltage it takes to overcome
    double wheelBase = 160;                // mm; distance between the wheels
    double controlPeriod = 0.02;           // s; the controllers run this often
    double speedWindow = 0.04;             // s; the encoder edges a speed is measured over
    double decel = 500;                    // mm/s^2; braking ramp at the end of a straight or curve
    double turnDecel = 6.283185307179586;  // rad/s^2 (360 deg/s^2); braking ramp at the end of a turn
    double slip = 0;                       // 0 to 0.5: each wheel loses up to this part of its travel
    int clicks = 3500;                     // encoder clicks per metre until a drive set-up gives one
};

struct DrivePose {
    double x = 0;        // mm
    double y = 0;        // mm
    double heading = 0;  // rad, -pi to pi
};

// Back to power-up: model constants kept, everything else reset.
void DriveReset();
// Seed of the random wheel slip.
void DriveSeed(unsigned seed);

// What the board receives (board units).
void DriveSetup(unsigned clicks);       // 0xF7's encoder clicks per metre (0: keep the model's)
void DriveControl(const int gains[4]);  // 0xC1: Vv Tv Vw Tw
void DriveControlOff();                 // 0xD7: open loop
void DriveSetSpeed(int v, int w);
void DriveStraight(int speed, int dist);
void DriveTurn(int w, int angle);
void DriveCurve(int dist, int angle, int speed);
void DriveSetPosition(int x, int y, int heading);

// What the board reports.
int DriveStatus();                         // 0 moving, 1 finished, 2 stalled
unsigned DriveRemain();                    // mm or hundredths of a radian left, 0 when idle
void DriveMeasured(double* v, double* w);  // encoder speeds: mm/s, rad/s
void DriveTrue(double* v, double* w);      // the wheels' true speeds: mm/s, rad/s
void DriveTargets(double* v, double* w);   // the controllers' targets now: mm/s, rad/s
DrivePose DrivePosition();                 // the odometry estimate

// One millisecond of motion: the robot's true travel (mm) and turn (rad).
// `truth` is where the robot really is, for the trace.
void DriveTick(const DrivePose& truth, double* ds, double* dth);
// A wall held the robot during the last tick: the wheels stop, a manoeuvre ends stalled.
void DriveBlocked();

// The model's constants: `set NAME VALUE` and `get model`.
bool DriveSet(const std::string& name, double value, std::string* error);
std::string DriveModelText();
extern DriveModel gDriveModel;

// True when nothing moves and nothing will until a command comes.
bool DriveResting();

// The CSV trace: one row every `periodTicks` ticks (nullptr: none).
void DriveTrace(FILE* file, long periodTicks);
// Hands the rows written so far to the file (readers look while the board runs).
void DriveTraceFlush();

}  // namespace boardsim
