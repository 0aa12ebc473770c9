// constants.h - the simulator's one set of constants and unit conversions:
// the robot's size, its sensors, the drive's tick, and degrees to radians.
// Depends on: nothing.
#pragma once

#include <cmath>  // Required for: remainder, lround

namespace boardsim {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kRobotRadius = 90.0;  // mm; the PSDs sit on the rim
inline constexpr int kPsdCount = 3;           // 1 left, 2 front, 3 right
inline constexpr double kDriveTick = 0.001;   // s; one step of the motor model
inline constexpr double kRoomMax = 30000;     // mm; the longest side of a room
inline constexpr double kRoomDefault = 2000;  // mm; each side of the room when none is given

// A room the robot fits in: each side above the robot's diameter, at most kRoomMax.
constexpr bool RoomFits(double width, double height)
{
    return width > 2 * kRobotRadius && height > 2 * kRobotRadius && width <= kRoomMax && height <= kRoomMax;
}

constexpr double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

constexpr double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

// An angle in whole degrees, as the control replies and the picture show it.
inline long WholeDegrees(double radians)
{
    return std::lround(Degrees(radians));
}

// An angle brought into -pi .. pi.
inline double Wrapped(double radians)
{
    return std::remainder(radians, 2 * kPi);
}

}  // namespace boardsim
