// camera_board.h - the simulated camera on the board's side: its command-line
// settings, the scene it is handed from the board's state, its picture as a
// snapshot file, and its `get camera` answer.
#pragma once

#include "camera_render.h"

#include <string>  // Required for: std::string

namespace boardsim {

// The camera's settings from the command line (see docs/boardsim.md), before it starts.
struct CameraOptions {
    bool on = false;
    int port = 0;  // 0: a free one
    CamSettings cam;
};

// One camera option at argv[*i] (its value after it): 1 taken, 0 not a camera option,
// -1 a bad value (after a message).
int CameraOption(int argc, char** argv, int* i, CameraOptions* o);
// The room and its furniture as the camera sees them now.
CamScene CameraSceneNow();
// Hands the board's state to the camera's thread when it wants it (the board's thread).
void CameraTurn(double now);
// When the camera next wants the board's state while the robot moves; negative: not on.
double CameraDeadline();
// Writes what the camera sees now as a binary PPM (P6) file. false and *error on failure.
bool CameraSnapshotWrite(const std::string& path, std::string* error);
// `get camera`: "PORT WIDTH HEIGHT FPS FRAMES CLIENTS" or "off".
std::string CameraInfo();

}  // namespace boardsim
