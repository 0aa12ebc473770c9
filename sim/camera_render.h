// camera_render.h - what a pinhole camera on the robot sees: a pure function
// from a scene (the room, its boxes and free walls) and the camera's pose to
// an RGB picture. It knows nothing of the board, so it can run on any thread
// and be tested on its own.
#pragma once

#include <string>  // Required for: std::string
#include <vector>  // Required for: std::vector

namespace boardsim {

// The shades of what is not furniture (0xRRGGBB).
inline constexpr unsigned kCamFloor = 0x707070;       // the floor, below the horizon
inline constexpr unsigned kCamBackground = 0xc8d2dc;  // above the walls
inline constexpr unsigned kCamRoomWall = 0xd8d0c0;    // the room's four walls
inline constexpr unsigned kCamFreeWall = 0xb0a898;    // free walls
inline constexpr double kCamRoomWallHeight = 500;     // mm
inline constexpr double kCamFreeWallHeight = 300;     // mm

struct CamBox {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // x1 < x2, y1 < y2, mm
    unsigned rgb = 0;
    double tall = 0;  // mm
};
struct CamWall {
    double ax = 0, ay = 0, bx = 0, by = 0;  // mm
};
struct CamScene {
    double width = 2000;  // the room, 0 .. width by 0 .. height (mm)
    double height = 2000;
    std::vector<CamBox> boxes;
    std::vector<CamWall> walls;
};

// Where the camera sits on the robot and what it makes.
struct CamSettings {
    int width = 320;  // pixels
    int height = 240;
    int fps = 30;              // frames a second
    double forward = 80;       // mm ahead of the robot's centre, on its axis
    double mountHeight = 120;  // mm above the floor
    double fov = 60;           // degrees, horizontal; the pixels are square
};

// The camera's place and heading on the floor (mm, mm, rad) for a robot pose.
struct CamPose {
    double x = 0, y = 0, heading = 0;
};
CamPose CamPoseOf(const CamSettings& cam, double robotX, double robotY, double robotHeading);

// Renders the view into rgb (width x height x 3 bytes, rows from the top; resized as needed).
void CamRender(const CamScene& scene, const CamSettings& cam, const CamPose& pose, std::vector<unsigned char>* rgb);

// A colour by name (red, green, blue, yellow, orange, white, black, grey or gray) or as
// #RRGGBB; false when it is neither.
bool CamColour(const std::string& word, unsigned* rgb);

}  // namespace boardsim
