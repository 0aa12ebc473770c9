// worldfile.h - the world format: a room, its boxes and free walls, and where
// the robot stands, one item a line ('#' begins a comment):
//   room WIDTH HEIGHT | box X1 Y1 X2 Y2 | wall X1 Y1 X2 Y2 [THICKNESS] | robot X Y HEADING
// The same lines serve the control commands that furnish a running board.
// Depends on: geometry.h.
#pragma once

#include "geometry.h"

#include <string>  // Required for: std::string

namespace boardsim {

struct Board;

// What a world file describes.
struct WorldDescription {
    bool hasRoom = false;
    double width = kRoomDefault;
    double height = kRoomDefault;
    Furniture furniture;
    bool hasRobot = false;
    Pose robot;  // heading in rad
    int robotLine = 0;
};

// Reads one line of the world format (comments already allowed) into *d.
// `only` names the keywords accepted ("" for all). false and *error on a bad line.
bool WorldLine(const std::string& line, const char* only, WorldDescription* d, std::string* error);
// Reads a world file; false and *error ("FILE:LINE: ...") on a bad one.
bool WorldRead(const std::string& path, WorldDescription* d, std::string* error);
// Puts the described room, furniture and robot in place, the path cleared.
void WorldApply(Board& b, const WorldDescription& d);

}  // namespace boardsim
