// drive.cpp - the board's drive: two DC motors (a first-order speed response to
// their voltage, a voltage limit, optional Coulomb friction), encoders whose
// clicks quantise what the board measures, the PI speed controllers for v and
// omega (output limit, anti-windup), the manoeuvres run through them, the
// odometry from the encoder counts and the CSV trace.
// Depends on: drive.h only (the room is the world's business).
#include "drive.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: exp, floor, sqrt, remainder, lround
#include <deque>      // Required for: std::deque
#include <random>     // Required for: std::mt19937

namespace boardsim {

DriveModel gDriveModel;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSlowWindow = 0.2;                 // s; below one click in this time a wheel reads as standing
constexpr double kMinApproach = 10;                 // mm/s; the braking ramp never asks for less
constexpr double kMinTurn = 0.1;                    // rad/s; nor a turn's
constexpr double kStopLead = 0.04;                  // s; a manoeuvre ends this much of its speed before its goal
constexpr int kDefaultGains[4] = {75, 45, 65, 10};  // Vv Tv Vw Tw at power-up

// Scaling of the controller bytes (see docs/boardsim.md): volts per unit of error.
constexpr double kKpV = 1.0 / 1500;  // V per mm/s for each unit of Vv
constexpr double kKiV = 1.0 / 180;   // V per mm (integrated error) for each unit of Tv
constexpr double kKpW = 1.0 / 15;    // V per rad/s for each unit of Vw
constexpr double kKiW = 2.0;         // V per rad for each unit of Tw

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

struct Drive {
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
} gDrive;

double Step()
{
    return 1000.0 / (gDrive.clicks > 0 ? gDrive.clicks : gDriveModel.clicks);
}

long ControlTicks()
{
    return std::max(1L, std::lround(gDriveModel.controlPeriod / kDriveTick));
}

double Sign(double value)
{
    return value < 0 ? -1.0 : 1.0;
}

// Speed from the encoder edges: clicks between the first and the last edge of the
// window over the time between them; a slow wheel from its last two edges, no
// faster than one click since the last one.
double Measure(Wheel* w, double now)
{
    const double horizon = std::max(kSlowWindow, gDriveModel.speedWindow);
    while (!w->edges.empty() && w->edges.front().time <= now - horizon) w->edges.pop_front();
    const double step = Step();
    size_t first = w->edges.size();
    while (first > 0 && w->edges[first - 1].time > now - gDriveModel.speedWindow) --first;
    if (w->edges.size() < 2) return 0;
    const Edge* a = &w->edges[w->edges.size() - 2];
    const Edge& b = w->edges.back();
    if (w->edges.size() - first >= 2) a = &w->edges[first];
    if (b.count == a->count || b.time <= a->time) return 0;
    double v = std::fabs(static_cast<double>(b.count - a->count)) * step / (b.time - a->time);
    if (now > b.time) v = std::min(v, step / (now - b.time));  // no edge since: it cannot be faster
    return b.count > a->count ? v : -v;
}

void Finish(bool stalled)
{
    gDrive.motion = Motion::Idle;
    gDrive.stalled = stalled;
    gDrive.speed = 0;
    gDrive.turn = 0;
    gDrive.vTarget = 0;
    gDrive.wTarget = 0;
    if (!stalled) gDrive.remaining = 0;
}

double Progress()
{
    const double step = Step();
    double l = static_cast<double>(gDrive.left.count - gDrive.startLeft) * step;
    double r = static_cast<double>(gDrive.right.count - gDrive.startRight) * step;
    double done = gDrive.motion == Motion::Turn ? (r - l) / gDriveModel.wheelBase : (l + r) / 2;
    return gDrive.direction * done;
}

// The braking ramp: the commanded speed until the rest of the way asks for less.
double Ramp(double command, double left, double decel, double least)
{
    return std::min(command, std::max(std::min(least, command), std::sqrt(2 * decel * left)));
}

// The manoeuvre's speed targets for the next control period; ends it when the
// encoders say its distance or angle is covered.
void Targets()
{
    switch (gDrive.motion) {
    case Motion::Idle:
        gDrive.vTarget = 0;
        gDrive.wTarget = 0;
        return;
    case Motion::Speed:
        gDrive.vTarget = gDrive.speed;
        gDrive.wTarget = gDrive.turn;
        return;
    case Motion::Straight:
    case Motion::Curve:
    case Motion::Turn:
        break;
    }
    gDrive.remaining = gDrive.goal - Progress();
    // Under control a manoeuvre ends early by the way the wheels roll while
    // they brake; open loop it ends at its goal and the robot rolls on.
    double v = 0;
    double w = 0;
    DriveMeasured(&v, &w);
    double lead = gDrive.controlOff ? 0 : kStopLead;
    double rolling = lead * std::fabs(gDrive.motion == Motion::Turn ? w : v);
    if (gDrive.remaining <= rolling) {
        Finish(false);
        return;
    }
    if (gDrive.motion == Motion::Turn) {
        gDrive.vTarget = 0;
        gDrive.wTarget = gDrive.direction * Ramp(gDrive.turn, gDrive.remaining, gDriveModel.turnDecel, kMinTurn);
        return;
    }
    gDrive.vTarget = gDrive.direction * Ramp(gDrive.speed, gDrive.remaining, gDriveModel.decel, kMinApproach);
    gDrive.wTarget = gDrive.vTarget * gDrive.curvature;
}

void Odometry()
{
    const double step = Step();
    double l = static_cast<double>(gDrive.left.count - gDrive.left.lastCount) * step;
    double r = static_cast<double>(gDrive.right.count - gDrive.right.lastCount) * step;
    gDrive.left.lastCount = gDrive.left.count;
    gDrive.right.lastCount = gDrive.right.count;
    double ds = (l + r) / 2;
    double dth = (r - l) / gDriveModel.wheelBase;
    double mid = gDrive.odometry.heading + dth / 2;
    gDrive.odometry.x += ds * std::cos(mid);
    gDrive.odometry.y += ds * std::sin(mid);
    gDrive.odometry.heading = std::remainder(gDrive.odometry.heading + dth, 2 * kPi);
}

// One run of the board's control loop at time `now`.
void Control(double now)
{
    gDrive.left.measured = Measure(&gDrive.left, now);
    gDrive.right.measured = Measure(&gDrive.right, now);
    Odometry();
    Targets();
    const double half = gDriveModel.wheelBase / 2;
    const double limit = gDriveModel.voltageLimit;
    double ul = 0;
    double ur = 0;
    if (gDrive.stalled || (gDrive.motion == Motion::Idle && gDrive.left.measured == 0 && gDrive.right.measured == 0)) {
        // Stalled, or nothing to do and the wheels stand: the motors go off, so nothing creeps.
        gDrive.iv = 0;
        gDrive.iw = 0;
    } else if (gDrive.controlOff) {
        // Open loop: each wheel gets the voltage that its set speed needs on a free wheel.
        ul = (gDrive.vTarget - gDrive.wTarget * half) / gDriveModel.motorGain;
        ur = (gDrive.vTarget + gDrive.wTarget * half) / gDriveModel.motorGain;
    } else {
        double vm = (gDrive.left.measured + gDrive.right.measured) / 2;
        double wm = (gDrive.right.measured - gDrive.left.measured) / gDriveModel.wheelBase;
        double ev = gDrive.vTarget - vm;
        double ew = gDrive.wTarget - wm;
        double pv = kKpV * gDrive.gains[0] * ev;
        double pw = kKpW * gDrive.gains[2] * ew;
        double uv = pv + gDrive.iv;
        double uw = pw + gDrive.iw;
        // Anti-windup: an integrator moves only while the motors are not at their
        // limit, or when its step takes the output back from the limit.
        bool saturated = std::max(std::fabs(uv - uw), std::fabs(uv + uw)) > limit;
        double dt = gDriveModel.controlPeriod;
        if (!saturated || ev * uv < 0)
            gDrive.iv = std::clamp(gDrive.iv + kKiV * gDrive.gains[1] * ev * dt, -limit, limit);
        if (!saturated || ew * uw < 0)
            gDrive.iw = std::clamp(gDrive.iw + kKiW * gDrive.gains[3] * ew * dt, -limit, limit);
        uv = pv + gDrive.iv;
        uw = pw + gDrive.iw;
        ul = uv - uw;
        ur = uv + uw;
    }
    // Both wheels are cut by the same factor, so a curve keeps its radius.
    double over = std::max(std::fabs(ul), std::fabs(ur)) / limit;
    if (over > 1) {
        ul /= over;
        ur /= over;
    }
    gDrive.left.voltage = ul;
    gDrive.right.voltage = ur;
}

// One tick of a motor: the exact solution of tau v' = K (u - friction) - v for a
// constant voltage; the encoder edges passed on the way, with their times.
double MoveWheel(Wheel* w, double now)
{
    const double tau = gDriveModel.motorTau;
    const double f = gDriveModel.friction;
    double u = w->voltage;
    double before = w->position;
    if (w->speed == 0 && std::fabs(u) <= f) return 0;  // friction holds a standing wheel
    double sense = w->speed != 0 ? Sign(w->speed) : Sign(u);
    double steady = gDriveModel.motorGain * (u - f * sense);
    double a = std::exp(-kDriveTick / tau);
    double next = steady + (w->speed - steady) * a;
    double travel = steady * kDriveTick + (w->speed - steady) * tau * (1 - a);
    if (f > 0 && next * sense < 0) {
        // Friction stops the wheel within the tick and holds it there.
        next = 0;
        if (travel * sense < 0) travel = 0;
    }
    w->speed = next;
    w->position += travel;
    const double step = Step();
    long count = w->base + static_cast<long>(std::floor(w->position / step));
    for (long c = w->count; c != count; c += count > c ? 1 : -1) {
        long edge = count > c ? c + 1 : c;
        double at = static_cast<double>(edge - w->base) * step;
        double frac = std::clamp((at - before) / (w->position - before), 0.0, 1.0);
        w->edges.push_back(Edge{now + frac * kDriveTick, count > c ? c + 1 : c - 1});
    }
    w->count = count;
    return travel;
}

void TraceRow(double now, const DrivePose& truth)
{
    double v = 0;
    double w = 0;
    double vm = 0;
    double wm = 0;
    DriveTrue(&v, &w);
    DriveMeasured(&vm, &wm);
    const double deg = 180 / kPi;
    std::fprintf(gDrive.trace, "%.3f,%.1f,%.2f,%.2f,%.3f,%.2f,%.3f,%.3f,%.3f,%d,%.2f,%.2f,%.2f\n", now, gDrive.vTarget,
                 gDrive.wTarget * deg, v, w * deg, vm, wm * deg, gDrive.left.voltage, gDrive.right.voltage,
                 DriveStatus(), truth.x, truth.y, truth.heading * deg);
}

// A new clicks value: the counts go on from where they are, in the new unit.
void Rebase()
{
    for (Wheel* w : {&gDrive.left, &gDrive.right}) {
        w->base = w->count;
        w->position = 0;
        w->edges.clear();
    }
}

// A new manoeuvre replaces the old one and clears a stall; a manoeuvre with
// nothing to do is finished at once, one at speed 0 waits for ever.
void Begin(Motion motion, double speed, double turn, double direction, double goal)
{
    gDrive.stalled = false;
    gDrive.motion = motion;
    gDrive.speed = speed;
    gDrive.turn = turn;
    gDrive.direction = direction;
    gDrive.goal = goal;
    gDrive.remaining = goal;
    gDrive.curvature = 0;
    gDrive.startLeft = gDrive.left.count;
    gDrive.startRight = gDrive.right.count;
    if (motion != Motion::Speed && goal <= 0) Finish(false);
}

}  // namespace

void DriveReset()
{
    // The options' choices stay: the trace and the seeded slip.
    Drive fresh;
    fresh.trace = gDrive.trace;
    fresh.tracePeriod = gDrive.tracePeriod;
    fresh.rng = gDrive.rng;
    gDrive = fresh;
}

void DriveSeed(unsigned seed)
{
    gDrive.rng.seed(seed);
}

void DriveSetup(unsigned clicks)
{
    if (clicks == 0 || static_cast<int>(clicks) == gDrive.clicks) return;
    Rebase();
    gDrive.clicks = static_cast<int>(clicks);
}

void DriveControl(const int gains[4])
{
    for (int i = 0; i < 4; ++i) gDrive.gains[i] = gains[i];
    gDrive.controlOff = false;
}

void DriveControlOff()
{
    gDrive.controlOff = true;
    gDrive.iv = 0;
    gDrive.iw = 0;
}

void DriveSetSpeed(int v, int w)
{
    Begin(Motion::Speed, v, w / 100.0, 1, 0);
    if (v == 0 && w == 0) Finish(false);
}

void DriveStraight(int speed, int dist)
{
    Begin(Motion::Straight, std::abs(speed), 0, Sign(dist), std::abs(dist));
}

void DriveTurn(int w, int angle)
{
    Begin(Motion::Turn, 0, std::abs(w) / 100.0, Sign(angle), std::abs(angle) / 100.0);
}

void DriveCurve(int dist, int angle, int speed)
{
    Begin(Motion::Curve, std::abs(speed), 0, Sign(dist), std::abs(dist));
    if (dist != 0) gDrive.curvature = (angle / 100.0) / std::abs(dist) * Sign(dist);
}

void DriveSetPosition(int x, int y, int heading)
{
    gDrive.odometry.x = x;
    gDrive.odometry.y = y;
    gDrive.odometry.heading = std::remainder(heading / 100.0, 2 * kPi);
}

int DriveStatus()
{
    if (gDrive.stalled) return 2;
    return gDrive.motion == Motion::Idle ? 1 : 0;
}

unsigned DriveRemain()
{
    if (gDrive.motion == Motion::Idle && !gDrive.stalled) return 0;
    if (gDrive.motion == Motion::Speed) return 0;
    double r = std::max(0.0, gDrive.remaining);
    if (gDrive.motion == Motion::Turn) r *= 100.0;
    return static_cast<unsigned>(std::clamp(std::lround(r), 0L, 65535L));
}

void DriveMeasured(double* v, double* w)
{
    *v = (gDrive.left.measured + gDrive.right.measured) / 2;
    *w = (gDrive.right.measured - gDrive.left.measured) / gDriveModel.wheelBase;
}

void DriveTrue(double* v, double* w)
{
    *v = (gDrive.left.speed + gDrive.right.speed) / 2;
    *w = (gDrive.right.speed - gDrive.left.speed) / gDriveModel.wheelBase;
}

void DriveTargets(double* v, double* w)
{
    *v = gDrive.vTarget;
    *w = gDrive.wTarget;
}

DrivePose DrivePosition()
{
    return gDrive.odometry;
}

void DriveTick(const DrivePose& truth, double* ds, double* dth)
{
    double now = static_cast<double>(gDrive.ticks) * kDriveTick;
    if (gDrive.ticks % ControlTicks() == 0) Control(now);
    if (gDrive.trace != nullptr && gDrive.ticks % gDrive.tracePeriod == 0) TraceRow(now, truth);
    double l = MoveWheel(&gDrive.left, now);
    double r = MoveWheel(&gDrive.right, now);
    if (gDriveModel.slip > 0) {
        // The ground takes a random part less than the rims turn.
        std::uniform_real_distribution<double> loss(0.0, gDriveModel.slip);
        l *= 1 - loss(gDrive.rng);
        r *= 1 - loss(gDrive.rng);
    }
    *ds = (l + r) / 2;
    *dth = (r - l) / gDriveModel.wheelBase;
    ++gDrive.ticks;
}

void DriveBlocked()
{
    gDrive.left.speed = 0;
    gDrive.right.speed = 0;
    if (gDrive.motion != Motion::Idle) {
        if (gDrive.motion == Motion::Speed) gDrive.remaining = 0;
        Finish(true);
    }
    gDrive.iv = 0;
    gDrive.iw = 0;
}

namespace {

struct Constant {
    const char* name;
    const char* unit;
    double* value;
    double scale;  // value in the model = given value x scale
    double lo;
    double hi;
};

// The settable constants, in the units a person types.
const Constant CONSTANTS[] = {
    {"motor-tau", "MS", &gDriveModel.motorTau, 0.001, 1, 5000},
    {"motor-gain", "MMS_PER_V", &gDriveModel.motorGain, 1, 1, 1000},
    {"voltage-limit", "V", &gDriveModel.voltageLimit, 1, 0.1, 100},
    {"friction", "V", &gDriveModel.friction, 1, 0, 100},
    {"wheel-base", "MM", &gDriveModel.wheelBase, 1, 10, 2000},
    {"control-period", "MS", &gDriveModel.controlPeriod, 0.001, 1, 1000},
    {"speed-window", "MS", &gDriveModel.speedWindow, 0.001, 1, 1000},
    {"decel", "MMS2", &gDriveModel.decel, 1, 1, 100000},
    {"turn-decel", "DEGS2", &gDriveModel.turnDecel, kPi / 180, 1, 100000},
    {"slip", "FRACTION", &gDriveModel.slip, 1, 0, 0.5},
};

}  // namespace

bool DriveSet(const std::string& name, double value, std::string* error)
{
    if (name == "clicks") {
        if (value < 1 || value > 65535 || value != std::floor(value)) {
            *error = "clicks must be a whole number from 1 to 65535";
            return false;
        }
        Rebase();
        gDriveModel.clicks = static_cast<int>(value);
        return true;
    }
    for (const Constant& c : CONSTANTS) {
        if (name != c.name) continue;
        if (value < c.lo || value > c.hi) {
            char buf[128];
            std::snprintf(buf, sizeof buf, "%s must be %g to %g %s", c.name, c.lo, c.hi, c.unit);
            *error = buf;
            return false;
        }
        *c.value = value * c.scale;
        return true;
    }
    std::string names;
    for (const Constant& c : CONSTANTS) names += std::string(c.name) + "|";
    *error = "usage: set " + names + "clicks VALUE";
    return false;
}

std::string DriveModelText()
{
    std::string text;
    char buf[96];
    for (const Constant& c : CONSTANTS) {
        std::snprintf(buf, sizeof buf, "%s%s %g", text.empty() ? "" : " ", c.name, *c.value / c.scale);
        text += buf;
    }
    std::snprintf(buf, sizeof buf, " clicks %d", gDrive.clicks > 0 ? gDrive.clicks : gDriveModel.clicks);
    return text + buf;
}

bool DriveResting()
{
    return gDrive.motion == Motion::Idle && gDrive.left.voltage == 0 && gDrive.right.voltage == 0 &&
           std::fabs(gDrive.left.speed) < 0.01 && std::fabs(gDrive.right.speed) < 0.01;
}

void DriveTraceFlush()
{
    if (gDrive.trace != nullptr) std::fflush(gDrive.trace);
}

void DriveTrace(FILE* file, long periodTicks)
{
    gDrive.trace = file;
    gDrive.tracePeriod = std::max(1L, periodTicks);
    if (file != nullptr)
        std::fprintf(
            file,
            "time,v_target,omega_target,v,omega,v_measured,omega_measured,left_volts,right_volts,status,x,y,heading\n");
}

}  // namespace boardsim
