// world.cpp - the simulated robot: a round differential-drive robot in a
// rectangular room, moved by its drive's wheels, stopped (stalled) by the
// walls and obstacles, with three infrared distance sensors looking left,
// ahead and right.
// Depends on: boardsim.h (geometry.cpp: what the body and the rays meet),
// drive.h (each millisecond's travel).
#include "boardsim.h"

#include "drive.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, llround, lround, remainder

namespace boardsim {

World gWorld;

namespace {

constexpr double kPi = 3.141592653589793;

void Turn(Pose* p, double dth)
{
    p->heading = std::remainder(p->heading + dth, 2 * kPi);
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

// One step of travel; false (and no move) when it would push the body further into a wall.
bool Travel(double ds, double dth)
{
    Pose next = Moved(gWorld.pose, ds, dth);
    if (BodyPenetration(next.x, next.y) > BodyPenetration(gWorld.pose.x, gWorld.pose.y) + 1e-9) return false;
    gWorld.pose = next;
    return true;
}

}  // namespace

void WorldAdvance(double seconds)
{
    // The drive runs on a fixed grid of ticks, so that the same steps give the same run.
    gWorld.simNanos += std::llround(seconds * 1e9);
    gWorld.simTime = static_cast<double>(gWorld.simNanos) / 1e9;
    const long long tick = std::llround(kDriveTick * 1e9);
    while (gWorld.ticks < gWorld.simNanos / tick) {
        double ds = 0;
        double dth = 0;
        DriveTick(DrivePose{gWorld.pose.x, gWorld.pose.y, gWorld.pose.heading}, &ds, &dth);
        ++gWorld.ticks;
        if ((ds != 0 || dth != 0) && !Travel(ds, dth)) DriveBlocked();
        if (ds != 0 || dth != 0) TrailRecord();
    }
}

bool WorldPlace(double x, double y, double heading_deg)
{
    if (x < 0 || x > gWorld.width || y < 0 || y > gWorld.height) return false;
    // The robot is carried: the board's own estimate (the drive's odometry) knows nothing of it.
    gWorld.pose.x = x;
    gWorld.pose.y = y;
    gWorld.pose.heading = std::remainder(heading_deg * kPi / 180.0, 2 * kPi);
    TrailClear();
    return true;
}

void WorldStart()
{
    gWorld.pose = Pose{gWorld.width / 2, gWorld.height / 2, 0};
    DriveReset();  // as a board after power-up: its estimate at 0 0 0
    TrailClear();
}

double WorldPsdDistance(int n)
{
    if (n < 1 || n > kPsdCount) return -1;
    double t = PsdRayAt(gWorld.pose, n).distance;
    if (gWorld.noise > 0) {
        std::normal_distribution<double> noise(0.0, gWorld.noise);
        t = std::max(0.0, t + noise(gWorld.rng));
    }
    return t;
}

}  // namespace boardsim
