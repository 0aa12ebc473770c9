// geometry.h - points and poses in the room, the furniture that stands in it,
// and what meets it: the robot's round body (the stall rule) and the sensors'
// rays. Pure functions of the room they are given.
// Depends on: constants.h.
#pragma once

#include "constants.h"

#include <vector>  // Required for: std::vector

namespace boardsim {

struct Point {
    double x = 0;  // mm
    double y = 0;  // mm
    bool operator==(const Point&) const = default;
};

struct Pose {
    double x = 0;        // mm
    double y = 0;        // mm
    double heading = 0;  // rad, 0 = +x
    bool operator==(const Pose&) const = default;
};

// A rectangular obstacle, sides parallel to the room's (x1 < x2, y1 < y2).
struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    unsigned rgb = 0x808080;  // as the camera sees it
    double tall = 300;        // mm
    bool operator==(const Box&) const = default;
};

inline constexpr double kWallThickness = 10;  // mm; a free wall's when none is given

// A free wall: its centre line from a to b and its thickness (0: a line, seen
// from neither end). Its ends are square: a ray along its line meets the end.
struct Segment {
    Point a, b;
    double thickness = kWallThickness;  // mm
    bool operator==(const Segment&) const = default;
};

// What stands in the room besides its own four walls.
struct Furniture {
    std::vector<Box> boxes;
    std::vector<Segment> walls;
    bool operator==(const Furniture&) const = default;
};

// The room the geometry works in: 0 .. width by 0 .. height, and its furniture.
struct Room {
    double width;  // mm
    double height;
    const Furniture& furniture;
};

// How far a round body of kRobotRadius at (x, y) reaches into the room's walls,
// the boxes and the free walls, summed (0 when it is clear of all of them).
double BodyPenetration(const Room& room, double x, double y);
// The distance from p to the segment from a to b, mm.
double SegmentDistance(Point p, Point a, Point b);
// Distance along the ray from `from` in direction `angle` (rad) to the first
// surface it meets; 0 when `from` is not in free space.
double RayLength(const Room& room, Point from, double angle);

inline constexpr double kPsdCone = 0.035;  // rad (2 degrees): half the width of a sensor's beam
inline constexpr int kPsdConeRays = 3;     // rays across the beam: its two edges and its axis

// One sensor's view: where it sits, the ray of its beam that meets the nearest
// surface, and that ray's length (noise not included).
struct PsdRay {
    Point from;
    Point to;
    double distance = 0;  // mm
    bool operator==(const PsdRay&) const = default;
};
// Sensor n (1 left, 2 front, 3 right) of a robot at `pose`.
PsdRay PsdRayAt(const Room& room, const Pose& pose, int n);

}  // namespace boardsim
