// world.cpp - the simulated robot: a round differential-drive robot in a
// rectangular room, moved by its drive's wheels, stopped (stalled) by the
// walls, with three infrared distance sensors looking left, ahead and right.
// Depends on: boardsim.h, drive.h (each millisecond's travel).
#include "boardsim.h"

#include "drive.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, llround, lround, remainder

namespace boardsim {

World gWorld;

namespace {

constexpr double PI = 3.141592653589793;

// Typical infrared curve over the 12-bit range: raw = floor + gain / (d + offset).
// 300 mm reads about 400, 10 mm about 3900, far walls settle near the floor.
constexpr double PSD_FLOOR = 60.0;
constexpr double PSD_GAIN = 108000.0;
constexpr double PSD_OFFSET = 18.0;
constexpr int RAW_MAX = 4095;

// How far the robot's body reaches into the walls (0 when it is clear of them).
double Penetration(const Pose& p)
{
    double dx = std::max({0.0, ROBOT_RADIUS - p.x, p.x - (gWorld.width - ROBOT_RADIUS)});
    double dy = std::max({0.0, ROBOT_RADIUS - p.y, p.y - (gWorld.height - ROBOT_RADIUS)});
    return dx + dy;
}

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

// One step of travel; false (and no move) when it would push the body further into a wall.
bool Travel(double ds, double dth)
{
    Pose next = Moved(gWorld.pose, ds, dth);
    if (Penetration(next) > Penetration(gWorld.pose) + 1e-9) return false;
    gWorld.pose = next;
    return true;
}

}  // namespace

void WorldAdvance(double seconds)
{
    // The drive runs on a fixed grid of ticks, so that the same steps give the same run.
    gWorld.simNanos += std::llround(seconds * 1e9);
    gWorld.simTime = static_cast<double>(gWorld.simNanos) / 1e9;
    const long long tick = std::llround(DRIVE_TICK * 1e9);
    while (gWorld.ticks < gWorld.simNanos / tick) {
        double ds = 0;
        double dth = 0;
        DriveTick(DrivePose{gWorld.pose.x, gWorld.pose.y, gWorld.pose.heading}, &ds, &dth);
        ++gWorld.ticks;
        if ((ds != 0 || dth != 0) && !Travel(ds, dth)) DriveBlocked();
    }
}

bool WorldPlace(double x, double y, double heading_deg)
{
    if (x < 0 || x > gWorld.width || y < 0 || y > gWorld.height) return false;
    // The robot is carried: the board's own estimate (the drive's odometry) knows nothing of it.
    gWorld.pose.x = x;
    gWorld.pose.y = y;
    gWorld.pose.heading = std::remainder(heading_deg * PI / 180.0, 2 * PI);
    return true;
}

void WorldStart()
{
    gWorld.pose = Pose{gWorld.width / 2, gWorld.height / 2, 0};
    DriveReset();  // as a board after power-up: its estimate at 0 0 0
}

double WorldPsdDistance(int n)
{
    if (n < 1 || n > PSD_COUNT) return -1;
    static constexpr double LOOK[PSD_COUNT + 1] = {0, PI / 2, 0, -PI / 2};  // left, front, right
    double dir = gWorld.pose.heading + LOOK[n];
    double dx = std::cos(dir);
    double dy = std::sin(dir);
    double px = gWorld.pose.x + ROBOT_RADIUS * dx;
    double py = gWorld.pose.y + ROBOT_RADIUS * dy;
    // The ray from the sensor to the first wall it meets.
    double t = 1e9;
    if (dx > 1e-12) t = std::min(t, (gWorld.width - px) / dx);
    if (dx < -1e-12) t = std::min(t, -px / dx);
    if (dy > 1e-12) t = std::min(t, (gWorld.height - py) / dy);
    if (dy < -1e-12) t = std::min(t, -py / dy);
    t = std::max(t, 0.0);
    if (gWorld.noise > 0) {
        std::normal_distribution<double> noise(0.0, gWorld.noise);
        t = std::max(0.0, t + noise(gWorld.rng));
    }
    return t;
}

int PsdRawFromDistance(double mm)
{
    double raw = PSD_FLOOR + PSD_GAIN / (std::max(mm, 0.0) + PSD_OFFSET);
    return static_cast<int>(std::clamp(std::lround(raw), 0L, static_cast<long>(RAW_MAX)));
}

double PsdDistanceFromRaw(double raw)
{
    if (raw <= PSD_FLOOR) return 9999;
    return std::max(0.0, PSD_GAIN / (raw - PSD_FLOOR) - PSD_OFFSET);
}

}  // namespace boardsim
