// trail.cpp - the path the robot has driven, for the view and the snapshot:
// its true path and, beside it, the path of the board's position estimate
// drawn in room coordinates, so that where the two part is seen.
// Depends on: trail.h, board.h (the world's pose, the drive's estimate).
#include "trail.h"

#include "board.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, hypot, remainder

namespace boardsim {

namespace {

constexpr double kSpacing = 2.0;      // mm between the points of a path
constexpr size_t kMaxPoints = 20000;  // then every other point goes: the path keeps its whole length
constexpr size_t kNearPoints = 64;    // the stretch of the true path an estimate's point is held against

// How far a point of the estimate lies from the recent true path: the estimate lags
// behind (it is updated at the controllers' rate), but on the path it is not apart.
double FromTruth(const Trail& trail, Point p)
{
    const std::vector<Point>& t = trail.truth;
    if (t.empty()) return 0;
    double best = std::hypot(p.x - t.back().x, p.y - t.back().y);
    size_t from = t.size() > kNearPoints ? t.size() - kNearPoints : 0;
    for (size_t i = from + 1; i < t.size(); ++i) best = std::min(best, SegmentDistance(p, t[i - 1], t[i]));
    return best;
}

bool Add(Trail& trail, std::vector<Point>* path, Point p)
{
    if (!path->empty() && std::hypot(p.x - path->back().x, p.y - path->back().y) < kSpacing) return false;
    if (path->size() >= kMaxPoints) {
        size_t j = 0;
        for (size_t i = 0; i < path->size(); i += 2) (*path)[j++] = (*path)[i];
        path->resize(j);
        ++trail.resets;
    }
    path->push_back(p);
    return true;
}

}  // namespace

Pose TrailOdometryInRoom(const Board& b)
{
    // The estimate's move since the anchor, turned into the room's frame at the anchor.
    const Pose o = BoardEstimate(b.drive);
    const Pose& oa = b.trail.odometryAnchor;
    const Pose& ra = b.trail.roomAnchor;
    double dx = o.x - oa.x;
    double dy = o.y - oa.y;
    double turn = ra.heading - oa.heading;
    Pose p;
    p.x = ra.x + dx * std::cos(turn) - dy * std::sin(turn);
    p.y = ra.y + dx * std::sin(turn) + dy * std::cos(turn);
    p.heading = Wrapped(o.heading + turn);
    return p;
}

void TrailRecord(Board& b)
{
    Trail& t = b.trail;
    Add(t, &t.truth, Point{b.world.pose.x, b.world.pose.y});
    Pose o = TrailOdometryInRoom(b);
    Point p{o.x, o.y};
    if (Add(t, &t.odometry, p)) t.apart = std::max(t.apart, FromTruth(t, p));
}

Pose BoardEstimate(const Drive& d)
{
    DrivePose p = DrivePosition(d);
    return Pose{p.x, p.y, p.heading};
}

void TrailAnchor(Board& b)
{
    b.trail.roomAnchor = b.world.pose;
    b.trail.odometryAnchor = BoardEstimate(b.drive);
}

void TrailClear(Board& b)
{
    b.trail.truth.clear();
    b.trail.odometry.clear();
    TrailAnchor(b);
    b.trail.apart = 0;
    ++b.trail.resets;
    TrailRecord(b);
}

}  // namespace boardsim
