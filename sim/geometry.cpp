// geometry.cpp - the room's furniture and what meets it: the robot's round
// body against the walls, boxes and free walls, and the sensors' rays.
// Depends on: geometry.h (constants.h: the robot's size).
#include "geometry.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cmath>      // Required for: cos, sin, hypot

namespace boardsim {

namespace {

constexpr double kFar = 1e9;  // mm: no surface on this ray
constexpr double kEps = 1e-12;

// Distance from the box's surface, negative inside it.
double BoxDistance(Point p, const Box& b)
{
    double dx = std::max({b.x1 - p.x, 0.0, p.x - b.x2});
    double dy = std::max({b.y1 - p.y, 0.0, p.y - b.y2});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    return -std::min({p.x - b.x1, b.x2 - p.x, p.y - b.y1, b.y2 - p.y});
}

bool InsideBox(Point p, const Box& b)
{
    return p.x > b.x1 && p.x < b.x2 && p.y > b.y1 && p.y < b.y2;
}

// Where the ray meets the segment, or kFar.
double RaySegment(Point o, double dx, double dy, Point a, Point b)
{
    double ex = b.x - a.x;
    double ey = b.y - a.y;
    double den = dx * ey - dy * ex;
    if (std::fabs(den) < kEps) return kFar;  // parallel: a wall seen edge-on has no face
    double wx = a.x - o.x;
    double wy = a.y - o.y;
    double t = (wx * ey - wy * ex) / den;
    double u = (wx * dy - wy * dx) / den;
    if (t < 0 || u < -kEps || u > 1 + kEps) return kFar;
    return t;
}

// Distance from a free wall's surface (its square-ended slab), 0 inside it.
double WallDistance(Point p, const Segment& s)
{
    double ex = s.b.x - s.a.x;
    double ey = s.b.y - s.a.y;
    double len = std::hypot(ex, ey);
    if (len <= 0) return std::hypot(p.x - s.a.x, p.y - s.a.y);
    double along = ((p.x - s.a.x) * ex + (p.y - s.a.y) * ey) / len;
    double across = ((p.x - s.a.x) * -ey + (p.y - s.a.y) * ex) / len;
    double du = std::max({0.0, -along, along - len});
    double dv = std::max(0.0, std::fabs(across) - s.thickness / 2);
    return std::hypot(du, dv);
}

// Where the ray meets a free wall: its line, or the four sides of its thickness.
double RayWall(Point o, double dx, double dy, const Segment& s)
{
    if (s.thickness <= 0) return RaySegment(o, dx, dy, s.a, s.b);
    double ex = s.b.x - s.a.x;
    double ey = s.b.y - s.a.y;
    double len = std::hypot(ex, ey);
    if (len <= 0) return kFar;
    // Half the thickness across the centre line.
    double nx = -ey / len * s.thickness / 2;
    double ny = ex / len * s.thickness / 2;
    const Point c[4] = {
        {s.a.x + nx, s.a.y + ny}, {s.b.x + nx, s.b.y + ny}, {s.b.x - nx, s.b.y - ny}, {s.a.x - nx, s.a.y - ny}};
    double t = kFar;
    for (int i = 0; i < 4; ++i) t = std::min(t, RaySegment(o, dx, dy, c[i], c[(i + 1) % 4]));
    return t;
}

// Where the ray from outside the box meets it (slab method), or kFar.
double RayBox(Point o, double dx, double dy, const Box& b)
{
    double lo = 0;
    double hi = kFar;
    const double org[2] = {o.x, o.y};
    const double dir[2] = {dx, dy};
    const double mins[2] = {b.x1, b.y1};
    const double maxs[2] = {b.x2, b.y2};
    for (int i = 0; i < 2; ++i) {
        if (std::fabs(dir[i]) < kEps) {
            if (org[i] < mins[i] || org[i] > maxs[i]) return kFar;
            continue;
        }
        double t1 = (mins[i] - org[i]) / dir[i];
        double t2 = (maxs[i] - org[i]) / dir[i];
        lo = std::max(lo, std::min(t1, t2));
        hi = std::min(hi, std::max(t1, t2));
    }
    return lo <= hi ? lo : kFar;
}

}  // namespace

double SegmentDistance(Point p, Point a, Point b)
{
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

double BodyPenetration(const Room& room, double x, double y)
{
    const double width = room.width;
    const double height = room.height;
    const Point p{x, y};
    // The room's walls: past a wall counts as far into it as the body reaches.
    double depth = std::max({0.0, kRobotRadius - x, x - (width - kRobotRadius)}) +
                   std::max({0.0, kRobotRadius - y, y - (height - kRobotRadius)});
    for (const Box& b : room.furniture.boxes) depth += std::max(0.0, kRobotRadius - BoxDistance(p, b));
    for (const Segment& s : room.furniture.walls) depth += std::max(0.0, kRobotRadius - WallDistance(p, s));
    return depth;
}

double RayLength(const Room& room, Point from, double angle)
{
    if (from.x < 0 || from.x > room.width || from.y < 0 || from.y > room.height) return 0;
    for (const Box& b : room.furniture.boxes)
        if (InsideBox(from, b)) return 0;
    double dx = std::cos(angle);
    double dy = std::sin(angle);
    double t = kFar;
    if (dx > kEps) t = std::min(t, (room.width - from.x) / dx);
    if (dx < -kEps) t = std::min(t, -from.x / dx);
    if (dy > kEps) t = std::min(t, (room.height - from.y) / dy);
    if (dy < -kEps) t = std::min(t, -from.y / dy);
    for (const Box& b : room.furniture.boxes) t = std::min(t, RayBox(from, dx, dy, b));
    for (const Segment& s : room.furniture.walls) t = std::min(t, RayWall(from, dx, dy, s));
    return std::max(t, 0.0);
}

PsdRay PsdRayAt(const Room& room, const Pose& pose, int n)
{
    static constexpr double kLook[kPsdCount + 1] = {0, kPi / 2, 0, -kPi / 2};  // left, front, right
    PsdRay ray;
    if (n < 1 || n > kPsdCount) return ray;
    double axis = pose.heading + kLook[n];
    ray.from = Point{pose.x + kRobotRadius * std::cos(axis), pose.y + kRobotRadius * std::sin(axis)};
    // The beam reads its nearest surface; the axis first, so that it wins a tie.
    static constexpr double kOffsets[kPsdConeRays] = {0, -kPsdCone, kPsdCone};
    double best = kFar;
    double bestAngle = axis;
    for (double off : kOffsets) {
        double d = RayLength(room, ray.from, axis + off);
        if (d < best) {
            best = d;
            bestAngle = axis + off;
        }
    }
    ray.distance = best;
    ray.to = Point{ray.from.x + best * std::cos(bestAngle), ray.from.y + best * std::sin(bestAngle)};
    return ray;
}

}  // namespace boardsim
