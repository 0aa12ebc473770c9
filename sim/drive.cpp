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

namespace {

constexpr double kSlowWindow = 0.2;  // s; below one click in this time a wheel reads as standing
constexpr double kMinApproach = 10;  // mm/s; the braking ramp never asks for less
constexpr double kMinTurn = 0.1;     // rad/s; nor a turn's
constexpr double kStopLead = 0.04;   // s; a manoeuvre ends this much of its speed before its goal

// Scaling of the controller bytes (see docs/boardsim.md): volts per unit of error.
constexpr double kKpV = 1.0 / 1500;  // V per mm/s for each unit of Vv
constexpr double kKiV = 1.0 / 180;   // V per mm (integrated error) for each unit of Tv
constexpr double kKpW = 1.0 / 15;    // V per rad/s for each unit of Vw
constexpr double kKiW = 2.0;         // V per rad for each unit of Tw

double Step(const Drive& d)
{
    return 1000.0 / (d.clicks > 0 ? d.clicks : d.model.clicks);
}

long ControlTicks(const Drive& d)
{
    return std::max(1L, std::lround(d.model.controlPeriod / kDriveTick));
}

double Sign(double value)
{
    return value < 0 ? -1.0 : 1.0;
}

// Speed from the encoder edges: clicks between the first and the last edge of the
// window over the time between them; a slow wheel from its last two edges, no
// faster than one click since the last one.
double Measure(const Drive& d, Wheel* w, double now)
{
    const double horizon = std::max(kSlowWindow, d.model.speedWindow);
    while (!w->edges.empty() && w->edges.front().time <= now - horizon) w->edges.pop_front();
    const double step = Step(d);
    size_t first = w->edges.size();
    while (first > 0 && w->edges[first - 1].time > now - d.model.speedWindow) --first;
    if (w->edges.size() < 2) return 0;
    const Edge* a = &w->edges[w->edges.size() - 2];
    const Edge& b = w->edges.back();
    if (w->edges.size() - first >= 2) a = &w->edges[first];
    if (b.count == a->count || b.time <= a->time) return 0;
    double v = std::fabs(static_cast<double>(b.count - a->count)) * step / (b.time - a->time);
    if (now > b.time) v = std::min(v, step / (now - b.time));  // no edge since: it cannot be faster
    return b.count > a->count ? v : -v;
}

void Finish(Drive& d, bool stalled)
{
    d.motion = Motion::Idle;
    d.stalled = stalled;
    d.speed = 0;
    d.turn = 0;
    d.vTarget = 0;
    d.wTarget = 0;
    if (!stalled) d.remaining = 0;
}

double Progress(const Drive& d)
{
    const double step = Step(d);
    double l = static_cast<double>(d.left.count - d.startLeft) * step;
    double r = static_cast<double>(d.right.count - d.startRight) * step;
    double done = d.motion == Motion::Turn ? (r - l) / d.model.wheelBase : (l + r) / 2;
    return d.direction * done;
}

// The braking ramp: the commanded speed until the rest of the way asks for less.
double Ramp(double command, double left, double decel, double least)
{
    return std::min(command, std::max(std::min(least, command), std::sqrt(2 * decel * left)));
}

// The manoeuvre's speed targets for the next control period; ends it when the
// encoders say its distance or angle is covered.
void Targets(Drive& d)
{
    switch (d.motion) {
    case Motion::Idle:
        d.vTarget = 0;
        d.wTarget = 0;
        return;
    case Motion::Speed:
        d.vTarget = d.speed;
        d.wTarget = d.turn;
        return;
    case Motion::Straight:
    case Motion::Curve:
    case Motion::Turn:
        break;
    }
    d.remaining = d.goal - Progress(d);
    // Under control a manoeuvre ends early by the way the wheels roll while
    // they brake; open loop it ends at its goal and the robot rolls on.
    double v = 0;
    double w = 0;
    DriveMeasured(d, &v, &w);
    double lead = d.controlOff ? 0 : kStopLead;
    double rolling = lead * std::fabs(d.motion == Motion::Turn ? w : v);
    if (d.remaining <= rolling) {
        Finish(d, false);
        return;
    }
    if (d.motion == Motion::Turn) {
        d.vTarget = 0;
        d.wTarget = d.direction * Ramp(d.turn, d.remaining, d.model.turnDecel, kMinTurn);
        return;
    }
    d.vTarget = d.direction * Ramp(d.speed, d.remaining, d.model.decel, kMinApproach);
    d.wTarget = d.vTarget * d.curvature;
}

void Odometry(Drive& d)
{
    const double step = Step(d);
    double l = static_cast<double>(d.left.count - d.left.lastCount) * step;
    double r = static_cast<double>(d.right.count - d.right.lastCount) * step;
    d.left.lastCount = d.left.count;
    d.right.lastCount = d.right.count;
    double ds = (l + r) / 2;
    double dth = (r - l) / d.model.wheelBase;
    double mid = d.odometry.heading + dth / 2;
    d.odometry.x += ds * std::cos(mid);
    d.odometry.y += ds * std::sin(mid);
    d.odometry.heading = Wrapped(d.odometry.heading + dth);
}

// One run of the board's control loop at time `now`.
void Control(Drive& d, double now)
{
    d.left.measured = Measure(d, &d.left, now);
    d.right.measured = Measure(d, &d.right, now);
    Odometry(d);
    Targets(d);
    const double half = d.model.wheelBase / 2;
    const double limit = d.model.voltageLimit;
    double ul = 0;
    double ur = 0;
    const bool toStand = d.motion == Motion::Idle || (d.motion == Motion::Speed && d.speed == 0 && d.turn == 0);
    if (d.stalled || (toStand && d.left.measured == 0 && d.right.measured == 0)) {
        // Stalled, or nothing to do (a speed of 0 0 too) and the wheels stand: the
        // motors go off, so nothing creeps, nor hunts round a standstill.
        d.iv = 0;
        d.iw = 0;
    } else if (d.controlOff) {
        // Open loop: each wheel gets the voltage that its set speed needs on a free wheel.
        ul = (d.vTarget - d.wTarget * half) / d.model.motorGain;
        ur = (d.vTarget + d.wTarget * half) / d.model.motorGain;
    } else {
        double vm = (d.left.measured + d.right.measured) / 2;
        double wm = (d.right.measured - d.left.measured) / d.model.wheelBase;
        double ev = d.vTarget - vm;
        double ew = d.wTarget - wm;
        double pv = kKpV * d.gains[0] * ev;
        double pw = kKpW * d.gains[2] * ew;
        double uv = pv + d.iv;
        double uw = pw + d.iw;
        // Anti-windup: an integrator moves only while the motors are not at their
        // limit, or when its step takes the output back from the limit.
        bool saturated = std::max(std::fabs(uv - uw), std::fabs(uv + uw)) > limit;
        double dt = d.model.controlPeriod;
        if (!saturated || ev * uv < 0) d.iv = std::clamp(d.iv + kKiV * d.gains[1] * ev * dt, -limit, limit);
        if (!saturated || ew * uw < 0) d.iw = std::clamp(d.iw + kKiW * d.gains[3] * ew * dt, -limit, limit);
        uv = pv + d.iv;
        uw = pw + d.iw;
        ul = uv - uw;
        ur = uv + uw;
    }
    // Both wheels are cut by the same factor, so a curve keeps its radius.
    double over = std::max(std::fabs(ul), std::fabs(ur)) / limit;
    if (over > 1) {
        ul /= over;
        ur /= over;
    }
    d.left.voltage = ul;
    d.right.voltage = ur;
}

// One tick of a motor: the exact solution of tau v' = K (u - friction) - v for a
// constant voltage; the encoder edges passed on the way, with their times.
double MoveWheel(Drive& d, Wheel* w, double now)
{
    const double tau = d.model.motorTau;
    const double f = d.model.friction;
    double u = w->voltage;
    double before = w->position;
    if (w->speed == 0 && std::fabs(u) <= f) return 0;  // friction holds a standing wheel
    double sense = w->speed != 0 ? Sign(w->speed) : Sign(u);
    double steady = d.model.motorGain * (u - f * sense);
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
    const double step = Step(d);
    long count = w->base + static_cast<long>(std::floor(w->position / step));
    for (long c = w->count; c != count; c += count > c ? 1 : -1) {
        long edge = count > c ? c + 1 : c;
        double at = static_cast<double>(edge - w->base) * step;
        double frac = std::clamp((at - before) / (w->position - before), 0.0, 1.0);
        double time = now + frac * kDriveTick;
        if (d.model.edgeJitter > 0) {
            // The board sees the edge a little early or late; the edges keep their order.
            std::normal_distribution<double> jitter(0.0, d.model.edgeJitter);
            time = std::min(now + kDriveTick, time + jitter(d.rng));
            if (!w->edges.empty()) time = std::max(time, w->edges.back().time);
        }
        w->edges.push_back(Edge{time, count > c ? c + 1 : c - 1});
    }
    w->count = count;
    return travel;
}

void TraceRow(const Drive& d, double now, const DrivePose& truth)
{
    double v = 0;
    double w = 0;
    double vm = 0;
    double wm = 0;
    DriveTrue(d, &v, &w);
    DriveMeasured(d, &vm, &wm);
    const double deg = Degrees(1);
    std::fprintf(d.trace, "%.3f,%.1f,%.2f,%.2f,%.3f,%.2f,%.3f,%.3f,%.3f,%d,%.2f,%.2f,%.2f\n", now, d.vTarget,
                 d.wTarget * deg, v, w * deg, vm, wm * deg, d.left.voltage, d.right.voltage, DriveStatus(d), truth.x,
                 truth.y, truth.heading * deg);
}

// Where a wheel stands within its click: anywhere up to `startPhase` of it, drawn from the seed.
double StartPhase(Drive& d)
{
    if (d.model.startPhase <= 0) return 0;
    std::uniform_real_distribution<double> phase(0.0, d.model.startPhase);
    return phase(d.rng) * Step(d);
}

// A new clicks value: the counts go on from where they are, in the new unit.
void Rebase(Drive& d)
{
    for (Wheel* w : {&d.left, &d.right}) {
        w->base = w->count;
        w->position = StartPhase(d);
        w->edges.clear();
    }
}

// A new manoeuvre replaces the old one and clears a stall; a manoeuvre with
// nothing to do is finished at once, one at speed 0 waits for ever.
void Begin(Drive& d, Motion motion, double speed, double turn, double direction, double goal)
{
    d.stalled = false;
    d.motion = motion;
    d.speed = speed;
    d.turn = turn;
    d.direction = direction;
    d.goal = goal;
    d.remaining = goal;
    d.curvature = 0;
    d.startLeft = d.left.count;
    d.startRight = d.right.count;
    if (motion != Motion::Speed && goal <= 0) Finish(d, false);
}

}  // namespace

void DriveReset(Drive& d)
{
    // The options' choices stay: the trace and the seeded slip.
    Drive fresh;
    fresh.trace = d.trace;
    fresh.tracePeriod = d.tracePeriod;
    fresh.rng = d.rng;
    fresh.model = d.model;
    d = fresh;
    for (Wheel* w : {&d.left, &d.right}) w->position = StartPhase(d);
}

void DriveIdeal(Drive& d)
{
    d.model.friction = 0;
    d.model.edgeJitter = 0;
    d.model.startPhase = 0;
    Rebase(d);
}

void DriveSeed(Drive& d, unsigned seed)
{
    d.rng.seed(seed);
}

void DriveSetup(Drive& d, unsigned clicks)
{
    if (clicks == 0 || static_cast<int>(clicks) == d.clicks) return;
    Rebase(d);
    d.clicks = static_cast<int>(clicks);
}

void DriveControl(Drive& d, const int gains[4])
{
    for (int i = 0; i < 4; ++i) d.gains[i] = gains[i];
    d.controlOff = false;
}

void DriveControlOff(Drive& d)
{
    d.controlOff = true;
    d.iv = 0;
    d.iw = 0;
}

void DriveSetSpeed(Drive& d, int v, int w)
{
    Begin(d, Motion::Speed, v, w / 100.0, 1, 0);
    if (v == 0 && w == 0) Finish(d, false);
}

void DriveStraight(Drive& d, int speed, int dist)
{
    Begin(d, Motion::Straight, std::abs(speed), 0, Sign(dist), std::abs(dist));
}

void DriveTurn(Drive& d, int w, int angle)
{
    Begin(d, Motion::Turn, 0, std::abs(w) / 100.0, Sign(angle), std::abs(angle) / 100.0);
}

void DriveCurve(Drive& d, int dist, int angle, int speed)
{
    Begin(d, Motion::Curve, std::abs(speed), 0, Sign(dist), std::abs(dist));
    if (dist != 0) d.curvature = (angle / 100.0) / std::abs(dist) * Sign(dist);
}

void DriveSetPosition(Drive& d, int x, int y, int heading)
{
    d.odometry.x = x;
    d.odometry.y = y;
    d.odometry.heading = Wrapped(heading / 100.0);
}

int DriveStatus(const Drive& d)
{
    if (d.stalled) return 2;
    return d.motion == Motion::Idle ? 1 : 0;
}

unsigned DriveRemain(const Drive& d)
{
    if (d.motion == Motion::Idle && !d.stalled) return 0;
    if (d.motion == Motion::Speed) return 0;
    double r = std::max(0.0, d.remaining);
    if (d.motion == Motion::Turn) r *= 100.0;
    return static_cast<unsigned>(std::clamp(std::lround(r), 0L, 65535L));
}

void DriveMeasured(const Drive& d, double* v, double* w)
{
    *v = (d.left.measured + d.right.measured) / 2;
    *w = (d.right.measured - d.left.measured) / d.model.wheelBase;
}

void DriveTrue(const Drive& d, double* v, double* w)
{
    *v = (d.left.speed + d.right.speed) / 2;
    *w = (d.right.speed - d.left.speed) / d.model.wheelBase;
}

void DriveTargets(const Drive& d, double* v, double* w)
{
    *v = d.vTarget;
    *w = d.wTarget;
}

DrivePose DrivePosition(const Drive& d)
{
    return d.odometry;
}

void DriveTick(Drive& d, const DrivePose& truth, double* ds, double* dth)
{
    double now = static_cast<double>(d.ticks) * kDriveTick;
    if (d.ticks % ControlTicks(d) == 0) Control(d, now);
    if (d.trace != nullptr && d.ticks % d.tracePeriod == 0) TraceRow(d, now, truth);
    double l = MoveWheel(d, &d.left, now);
    double r = MoveWheel(d, &d.right, now);
    if (d.model.slip > 0) {
        // The ground takes a random part less than the rims turn.
        std::uniform_real_distribution<double> loss(0.0, d.model.slip);
        l *= 1 - loss(d.rng);
        r *= 1 - loss(d.rng);
    }
    *ds = (l + r) / 2;
    *dth = (r - l) / d.model.wheelBase;
    ++d.ticks;
}

void DriveBlocked(Drive& d)
{
    d.left.speed = 0;
    d.right.speed = 0;
    if (d.motion != Motion::Idle) {
        if (d.motion == Motion::Speed) d.remaining = 0;
        Finish(d, true);
    }
    d.iv = 0;
    d.iw = 0;
}

namespace {

struct Constant {
    const char* name;
    const char* unit;
    double DriveModel::*value;
    double scale;  // value in the model = given value x scale
    double lo;
    double hi;
};

// The settable constants, in the units a person types.
const Constant CONSTANTS[] = {
    {"motor-tau", "MS", &DriveModel::motorTau, 0.001, 1, 5000},
    {"motor-gain", "MMS_PER_V", &DriveModel::motorGain, 1, 1, 1000},
    {"voltage-limit", "V", &DriveModel::voltageLimit, 1, 0.1, 100},
    {"friction", "V", &DriveModel::friction, 1, 0, 100},
    {"wheel-base", "MM", &DriveModel::wheelBase, 1, 10, 2000},
    {"control-period", "MS", &DriveModel::controlPeriod, 0.001, 1, 1000},
    {"speed-window", "MS", &DriveModel::speedWindow, 0.001, 1, 1000},
    {"decel", "MMS2", &DriveModel::decel, 1, 1, 100000},
    {"turn-decel", "DEGS2", &DriveModel::turnDecel, Radians(1), 1, 100000},
    {"slip", "FRACTION", &DriveModel::slip, 1, 0, 0.5},
    {"edge-jitter", "US", &DriveModel::edgeJitter, 1e-6, 0, 10000},
    {"start-phase", "FRACTION", &DriveModel::startPhase, 1, 0, 1},
};

}  // namespace

bool DriveSet(Drive& d, const std::string& name, double value, std::string* error)
{
    if (name == "clicks") {
        if (value < 1 || value > 65535 || value != std::floor(value)) {
            *error = "clicks must be a whole number from 1 to 65535";
            return false;
        }
        Rebase(d);
        d.model.clicks = static_cast<int>(value);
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
        d.model.*c.value = value * c.scale;
        return true;
    }
    std::string names;
    for (const Constant& c : CONSTANTS) names += std::string(c.name) + "|";
    *error = "usage: set " + names + "clicks VALUE";
    return false;
}

std::string DriveModelText(const Drive& d)
{
    std::string text;
    char buf[96];
    for (const Constant& c : CONSTANTS) {
        std::snprintf(buf, sizeof buf, "%s%s %g", text.empty() ? "" : " ", c.name, d.model.*c.value / c.scale);
        text += buf;
    }
    std::snprintf(buf, sizeof buf, " clicks %d", d.clicks > 0 ? d.clicks : d.model.clicks);
    return text + buf;
}

bool DriveResting(const Drive& d)
{
    return d.motion == Motion::Idle && d.left.voltage == 0 && d.right.voltage == 0 && std::fabs(d.left.speed) < 0.01 &&
           std::fabs(d.right.speed) < 0.01;
}

void DriveTraceFlush(const Drive& d)
{
    if (d.trace != nullptr) std::fflush(d.trace);
}

void DriveTrace(Drive& d, FILE* file, long periodTicks)
{
    d.trace = file;
    d.tracePeriod = std::max(1L, periodTicks);
    if (file != nullptr)
        std::fprintf(
            file,
            "time,v_target,omega_target,v,omega,v_measured,omega_measured,left_volts,right_volts,status,x,y,heading\n");
}

}  // namespace boardsim
