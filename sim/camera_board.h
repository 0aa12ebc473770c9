// camera_board.h - the simulated camera on the board's side: its command-line
// settings, the scene it is handed from the board's state, its picture as a
// snapshot file, and its `get camera` answer.
#pragma once

#include "camera_render.h"

#include <string>  // Required for: std::string

namespace boardsim {

struct Board;

// The board's camera: asked for on the command line (see docs/boardsim.md), its
// settings, and the port its stream listens on once started.
struct Camera {
    bool asked = false;  // a --camera option came
    bool on = false;     // its stream is served
    int port = 0;        // asked: 0 for a free one; on: the one it listens on
    CamSettings settings;
};

// One camera option at argv[*i] (its value after it): 1 taken, 0 not a camera option,
// -1 a bad value (after a message).
int CameraOption(int argc, char** argv, int* i, Camera* c);
// Starts the stream when one was asked for. false and *error when it cannot.
bool CameraBegin(Board& b, std::string* error);
// The GStreamer source description of the board's stream ("" when it is off).
std::string CameraSourceOf(const Board& b);
// The room and its furniture as the camera sees them now.
CamScene CameraSceneNow(const Board& b);
// Hands the board's state to the camera's thread when it wants it (the board's thread).
void CameraTurn(const Board& b, double now);
// When the camera next wants the board's state while the robot moves; negative: not on.
double CameraDeadline(const Board& b, double now);
// Writes what the camera sees now as a binary PPM (P6) file. false and *error on failure.
bool CameraSnapshotWrite(const Board& b, const std::string& path, std::string* error);
// `get camera`: "PORT WIDTH HEIGHT FPS FRAMES CLIENTS" or "off".
std::string CameraInfo(const Board& b);

}  // namespace boardsim
