// world.cpp - the simulated robot: a round differential-drive robot in a
// rectangular room, moved by its drive's wheels, stopped (stalled) by the
// walls and obstacles, with three infrared distance sensors looking left,
// ahead and right.
// Depends on: world.h, board.h (the drive's travel, the furniture, the trail).
#include "world.h"

#include "board.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, llround, lround, remainder

namespace boardsim {

namespace {

void Turn(Pose* p, double dth)
{
    p->heading = Wrapped(p->heading + dth);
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
bool Travel(Board& b, double ds, double dth)
{
    const Room room = RoomOf(b);
    Pose next = Moved(b.world.pose, ds, dth);
    if (BodyPenetration(room, next.x, next.y) > BodyPenetration(room, b.world.pose.x, b.world.pose.y) + 1e-9)
        return false;
    b.world.pose = next;
    return true;
}

}  // namespace

Room RoomOf(const Board& b)
{
    return Room{b.world.width, b.world.height, b.furniture};
}

void WorldAdvance(Board& b, double seconds)
{
    // The drive runs on a fixed grid of ticks, so that the same steps give the same run.
    b.world.simNanos += std::llround(seconds * 1e9);
    b.world.simTime = static_cast<double>(b.world.simNanos) / 1e9;
    const long long tick = std::llround(kDriveTick * 1e9);
    while (b.world.ticks < b.world.simNanos / tick) {
        double ds = 0;
        double dth = 0;
        DriveTick(b.drive, DrivePose{b.world.pose.x, b.world.pose.y, b.world.pose.heading}, &ds, &dth);
        ++b.world.ticks;
        if ((ds != 0 || dth != 0) && !Travel(b, ds, dth)) DriveBlocked(b.drive);
        if (ds != 0 || dth != 0) TrailRecord(b);
    }
}

bool WorldPlace(Board& b, double x, double y, double heading_deg)
{
    if (x < 0 || x > b.world.width || y < 0 || y > b.world.height) return false;
    // The robot is carried: the board's own estimate (the drive's odometry) knows nothing of it.
    b.world.pose.x = x;
    b.world.pose.y = y;
    b.world.pose.heading = Wrapped(Radians(heading_deg));
    TrailClear(b);
    return true;
}

void WorldStart(Board& b)
{
    b.world.pose = Pose{b.world.width / 2, b.world.height / 2, 0};
    DriveReset(b.drive);  // as a board after power-up: its estimate at 0 0 0
    TrailClear(b);
}

double WorldPsdDistanceNoiseless(const Board& b, int n)
{
    if (n < 1 || n > kPsdCount) return -1;
    return PsdRayAt(RoomOf(b), b.world.pose, n).distance;
}

double WorldPsdDistance(Board& b, int n)
{
    if (n < 1 || n > kPsdCount) return -1;
    double t = WorldPsdDistanceNoiseless(b, n);
    if (b.world.noise > 0) {
        std::normal_distribution<double> noise(0.0, b.world.noise);
        t = std::max(0.0, t + noise(b.world.rng));
    }
    return t;
}

}  // namespace boardsim
