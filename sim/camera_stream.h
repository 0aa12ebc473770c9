// camera_stream.h - the simulated camera's stream: raw RGB frames over TCP on
// 127.0.0.1, whole frames at the camera's rate, rendered on a thread of their
// own from the latest scene the board's thread handed over, so that the board
// never waits for the camera nor the camera for the board.
#pragma once

#include "camera_render.h"

#include <string>  // Required for: std::string

namespace boardsim {

// Starts listening on `port` (0: a free one) and the thread that renders and sends.
// false and *error when the port cannot be had.
bool CameraStart(const CamSettings& cam, int port, std::string* error);
// True once started.
bool CameraOn();
// The port it listens on (0 when off).
int CameraPort();
// True when the camera wants a fresh scene (about twice a frame period; never when off).
bool CameraWants(double now);
// Hands over the scene and the robot's pose (the board's thread, when CameraWants).
void CameraPublish(double now, CamScene scene, double x, double y, double heading);
// Frames sent so far, and the clients connected now.
long CameraFramesSent();
int CameraClients();
// Stops the thread and closes every connection.
void CameraStop();

}  // namespace boardsim
