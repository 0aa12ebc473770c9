// trail.cpp - the path the robot has driven, for the view and the snapshot:
// its true path and, beside it, the path of the board's position estimate
// drawn in room coordinates, so that where the two part is seen.
// Depends on: boardsim.h (the world's pose), drive.h (the board's estimate).
#include "boardsim.h"

#include "drive.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, hypot, remainder

namespace boardsim {

Trail gTrail;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSpacing = 2.0;      // mm between the points of a path
constexpr size_t kMaxPoints = 20000;  // then every other point goes: the path keeps its whole length
constexpr size_t kNearPoints = 64;    // the stretch of the true path an estimate's point is held against

// How far a point of the estimate lies from the recent true path: the estimate lags
// behind (it is updated at the controllers' rate), but on the path it is not apart.
double FromTruth(Point p)
{
    const std::vector<Point>& t = gTrail.truth;
    if (t.empty()) return 0;
    double best = std::hypot(p.x - t.back().x, p.y - t.back().y);
    size_t from = t.size() > kNearPoints ? t.size() - kNearPoints : 0;
    for (size_t i = from + 1; i < t.size(); ++i) best = std::min(best, SegmentDistance(p, t[i - 1], t[i]));
    return best;
}

bool Add(std::vector<Point>* path, Point p)
{
    if (!path->empty() && std::hypot(p.x - path->back().x, p.y - path->back().y) < kSpacing) return false;
    if (path->size() >= kMaxPoints) {
        size_t j = 0;
        for (size_t i = 0; i < path->size(); i += 2) (*path)[j++] = (*path)[i];
        path->resize(j);
        ++gTrail.resets;
    }
    path->push_back(p);
    return true;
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
    p.heading = std::remainder(o.heading + turn, 2 * kPi);
    return p;
}

void TrailRecord()
{
    Add(&gTrail.truth, Point{gWorld.pose.x, gWorld.pose.y});
    Pose o = TrailOdometryInRoom();
    Point p{o.x, o.y};
    if (Add(&gTrail.odometry, p)) gTrail.apart = std::max(gTrail.apart, FromTruth(p));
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
    gTrail.apart = 0;
    ++gTrail.resets;
    TrailRecord();
}

}  // namespace boardsim
