// world.cpp - the simulated robot: a round differential-drive robot in a
// rectangular room, driven at the commanded speeds, stopped (stalled) by the
// walls and obstacles, with three infrared distance sensors looking left,
// ahead and right.
// Depends on: boardsim.h (geometry.cpp for what the body and the rays meet).
#include "boardsim.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, fabs, lround, remainder

namespace boardsim {

World gWorld;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double STEP = 0.001;  // s; sub-step of the integration, so a wall is met within 1 ms

void Turn(Pose* p, double dth)
{
    p->heading = std::remainder(p->heading + dth, 2 * PI);
}

// Moves a pose by `ds` along an arc that turns by `dth` (midpoint rule, exact enough at 1 ms).
Pose Moved(const Pose& p, double ds, double dth)
{
    Pose q = p;
    double mid = p.heading + dth / 2;
    q.x += ds * std::cos(mid);
    q.y += ds * std::sin(mid);
    Turn(&q, dth);
    return q;
}

void Stop(Motion next)
{
    gWorld.motion = next;
    gWorld.v = 0;
    gWorld.w = 0;
}

// One step of travel; a step that would push the body further into a wall stalls the robot.
bool Travel(double ds, double dth)
{
    Pose next = Moved(gWorld.pose, ds, dth);
    if (BodyPenetration(next.x, next.y) > BodyPenetration(gWorld.pose.x, gWorld.pose.y) + 1e-9) {
        gWorld.stalled = true;
        Stop(Motion::Idle);
        return false;
    }
    gWorld.pose = next;
    gWorld.odometry = Moved(gWorld.odometry, ds, dth);
    return true;
}

void StepOnce(double dt)
{
    switch (gWorld.motion) {
    case Motion::Idle:
        return;
    case Motion::Speed:
        Travel(gWorld.v * dt, gWorld.w * dt);
        return;
    case Motion::Straight: {
        double ds = std::min(gWorld.v * dt, gWorld.remaining);
        if (!Travel(gWorld.direction * ds, 0)) return;
        gWorld.remaining -= ds;
        break;
    }
    case Motion::Turn: {
        double dth = std::min(gWorld.w * dt, gWorld.remaining);
        Turn(&gWorld.pose, gWorld.direction * dth);
        Turn(&gWorld.odometry, gWorld.direction * dth);
        gWorld.remaining -= dth;
        break;
    }
    case Motion::Curve: {
        double ds = std::min(gWorld.v * dt, gWorld.remaining);
        if (!Travel(gWorld.direction * ds, gWorld.direction * ds * gWorld.curvature)) return;
        gWorld.remaining -= ds;
        break;
    }
    }
    if (gWorld.remaining <= 1e-9) {
        gWorld.remaining = 0;
        Stop(Motion::Idle);
    }
}

// A new manoeuvre replaces the old one and clears a stall.
void Begin(Motion motion, double v, double w, double direction, double remaining)
{
    gWorld.stalled = false;
    gWorld.motion = motion;
    gWorld.v = v;
    gWorld.w = w;
    gWorld.direction = direction;
    gWorld.remaining = remaining;
    gWorld.curvature = 0;
    // A manoeuvre with nothing to do is finished at once; one at speed 0 waits for ever, as on the robot.
    if (motion != Motion::Speed && remaining <= 0) Stop(Motion::Idle);
}

double Sign(int value)
{
    return value < 0 ? -1.0 : 1.0;
}

}  // namespace

void WorldAdvance(double seconds)
{
    gWorld.simTime += seconds;
    while (seconds > 0) {
        double dt = std::min(seconds, STEP);
        StepOnce(dt);
        TrailRecord();
        seconds -= dt;
        if (gWorld.motion == Motion::Idle) break;
    }
}

void WorldSetSpeed(int v, int w)
{
    Begin(Motion::Speed, v, w / 100.0, 1, 0);
    if (v == 0 && w == 0) Stop(Motion::Idle);
}

void WorldStraight(int speed, int dist)
{
    Begin(Motion::Straight, std::abs(speed), 0, Sign(dist), std::abs(dist));
}

void WorldTurn(int w, int angle)
{
    Begin(Motion::Turn, 0, std::abs(w) / 100.0, Sign(angle), std::abs(angle) / 100.0);
}

void WorldCurve(int dist, int angle, int speed)
{
    Begin(Motion::Curve, std::abs(speed), 0, Sign(dist), std::abs(dist));
    if (dist != 0) gWorld.curvature = (angle / 100.0) / std::abs(dist) * Sign(dist);
}

void WorldSetOdometry(int x, int y, int heading)
{
    gWorld.odometry.x = x;
    gWorld.odometry.y = y;
    gWorld.odometry.heading = std::remainder(heading / 100.0, 2 * PI);
    TrailAnchor();
}

bool WorldPlace(double x, double y, double heading_deg)
{
    if (x < 0 || x > gWorld.width || y < 0 || y > gWorld.height) return false;
    // The robot is carried: the board's own estimate knows nothing of it.
    gWorld.pose.x = x;
    gWorld.pose.y = y;
    gWorld.pose.heading = std::remainder(heading_deg * PI / 180.0, 2 * PI);
    TrailClear();
    return true;
}

void WorldStart()
{
    gWorld.pose = Pose{gWorld.width / 2, gWorld.height / 2, 0};
    gWorld.odometry = Pose{};  // as a board after power-up
    TrailClear();
}

int WorldStatus()
{
    if (gWorld.stalled) return 2;
    return gWorld.motion == Motion::Idle ? 1 : 0;
}

unsigned WorldRemain()
{
    double r = gWorld.remaining;
    if (gWorld.motion == Motion::Turn) r *= 100.0;
    return static_cast<unsigned>(std::clamp(std::lround(r), 0L, 65535L));
}

void WorldSpeed(double* v, double* w)
{
    *v = 0;
    *w = 0;
    switch (gWorld.motion) {
    case Motion::Idle:
        break;
    case Motion::Speed:
        *v = gWorld.v;
        *w = gWorld.w;
        break;
    case Motion::Straight:
        *v = gWorld.direction * gWorld.v;
        break;
    case Motion::Turn:
        *w = gWorld.direction * gWorld.w;
        break;
    case Motion::Curve:
        *v = gWorld.direction * gWorld.v;
        *w = *v * gWorld.curvature;
        break;
    }
}

double WorldPsdDistance(int n)
{
    if (n < 1 || n > PSD_COUNT) return -1;
    double t = PsdRayAt(gWorld.pose, n).distance;
    if (gWorld.noise > 0) {
        std::normal_distribution<double> noise(0.0, gWorld.noise);
        t = std::max(0.0, t + noise(gWorld.rng));
    }
    return t;
}

}  // namespace boardsim
