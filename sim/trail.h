// trail.h - the path the robot has driven, for the view and the snapshot: its
// true path and, beside it, the path of the board's position estimate drawn in
// room coordinates, so that where the two part is seen.
// Depends on: geometry.h, drive.h.
#pragma once

#include "drive.h"
#include "geometry.h"

#include <vector>  // Required for: std::vector

namespace boardsim {

struct Board;

// Where the robot really went, and where its board believes it went, drawn in
// room coordinates from the last time the two were made to agree.
struct Trail {
    std::vector<Point> truth;
    std::vector<Point> odometry;
    Pose roomAnchor;           // the robot's pose when the two last agreed ...
    Pose odometryAnchor;       // ... and the board's estimate then
    double apart = 0;          // mm: how far the estimate's path has strayed from the true path
    unsigned long resets = 0;  // times the paths were cleared or thinned (not only grown)
};

// Notes the robot's pose after a step of travel (a point every few mm).
void TrailRecord(Board& b);
// Forgets the path; the board's estimate is taken to agree with the pose from now on.
void TrailClear(Board& b);
// The board's estimate is taken to agree with the pose from now on (the path stays).
void TrailAnchor(Board& b);
// The board's position estimate as it reports it (its own frame).
Pose BoardEstimate(const Drive& d);
// The board's position estimate in room coordinates.
Pose TrailOdometryInRoom(const Board& b);

}  // namespace boardsim
