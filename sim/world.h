// world.h - the simulated robot in its room: the clock of simulated time, the
// round robot's true pose, moved by its drive's wheels and stopped (stalled)
// by the walls and obstacles, and the three infrared distance sensors.
// Depends on: geometry.h.
#pragma once

#include "geometry.h"

#include <random>  // Required for: std::mt19937

namespace boardsim {

struct Board;

struct World {
    double width = kRoomDefault;   // mm; the room spans 0 .. width (x), 0 .. height (y)
    double height = kRoomDefault;  // mm
    double timeScale = 1;          // simulated seconds per real second
    double simTime = 0;            // simulated seconds so far
    long long simNanos = 0;        // the same in nanoseconds, the clock the ticks count on
    long long ticks = 0;           // drive ticks run
    Pose pose;                     // where the robot really is (room coordinates, origin in a corner)
    double noise = 0;              // standard deviation of the PSD distances, mm
    std::mt19937 rng{1};           // the PSD noise and the garbage a misbehaving line sends
};

// The room with its furniture, as the geometry sees it.
Room RoomOf(const Board& b);
// Moves the world on by `seconds` of simulated time (the drive in steps of 1 ms).
void WorldAdvance(Board& b, double seconds);
// Puts the robot at a room pose (its centre inside the room); false when outside.
bool WorldPlace(Board& b, double x, double y, double heading_deg);
// The robot in the middle of the room facing +x, the board's estimate at 0 0 0.
void WorldStart(Board& b);
// Distance from PSD n (1..3) to the wall it faces, noise included; -1 for another n.
double WorldPsdDistance(Board& b, int n);
// The same without noise (no random number drawn).
double WorldPsdDistanceNoiseless(const Board& b, int n);

}  // namespace boardsim
