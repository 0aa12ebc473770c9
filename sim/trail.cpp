// trail.cpp - the path the robot has driven, for the view and the snapshot:
// its true path and, beside it, the path of the board's position estimate
// drawn in room coordinates, so that where the two part is seen.
// Depends on: boardsim.h (the world's pose), drive.h (the board's estimate).
#include "boardsim.h"

#include "drive.h"

#include <cmath>  // Required for: cos, sin, hypot, fabs, remainder

namespace boardsim {

Trail gTrail;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double SPACING = 2.0;      // mm between the points of a path
constexpr size_t MAX_POINTS = 20000;  // then every other point goes: the path keeps its whole length

void Add(std::vector<Point>* path, Point p)
{
    if (!path->empty() && std::hypot(p.x - path->back().x, p.y - path->back().y) < SPACING) return;
    if (path->size() >= MAX_POINTS) {
        size_t j = 0;
        for (size_t i = 0; i < path->size(); i += 2) (*path)[j++] = (*path)[i];
        path->resize(j);
    }
    path->push_back(p);
}

}  // namespace

Pose TrailOdometryInRoom()
{
    // The estimate's move since the anchor, turned into the room's frame at the anchor.
    const Pose o = BoardEstimate();
    const Pose& oa = gTrail.odometryAnchor;
    const Pose& ra = gTrail.roomAnchor;
    double dx = o.x - oa.x;
    double dy = o.y - oa.y;
    double turn = ra.heading - oa.heading;
    Pose p;
    p.x = ra.x + dx * std::cos(turn) - dy * std::sin(turn);
    p.y = ra.y + dx * std::sin(turn) + dy * std::cos(turn);
    p.heading = std::remainder(o.heading + turn, 2 * PI);
    return p;
}

void TrailRecord()
{
    Add(&gTrail.truth, Point{gWorld.pose.x, gWorld.pose.y});
    Pose o = TrailOdometryInRoom();
    Add(&gTrail.odometry, Point{o.x, o.y});
}

Pose BoardEstimate()
{
    DrivePose p = DrivePosition();
    return Pose{p.x, p.y, p.heading};
}

void TrailAnchor()
{
    gTrail.roomAnchor = gWorld.pose;
    gTrail.odometryAnchor = BoardEstimate();
}

void TrailClear()
{
    gTrail.truth.clear();
    gTrail.odometry.clear();
    TrailAnchor();
    ++gTrail.resets;
    TrailRecord();
}

}  // namespace boardsim
