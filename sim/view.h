// view.h - `boardsim --view`: the board's world in an X window, drawn by a
// thread of its own so that the board's replies never wait for a picture. The
// main thread hands over a finished scene when it differs from the last one
// (at most about 60 a second); the view hands back control lines for what the
// mouse and keys do. Not part of the simulator's library (it needs Xlib).
// Depends on: nothing (view.cpp: board.h, picture.h, control.h, Xlib).
#pragma once

#include <string>  // Required for: std::string

namespace boardsim {

struct Board;

// Opens the view window (its own thread draws it). false and *error when no display answers.
bool ViewOpen(const Board& b, std::string* error);
// True while the window is open.
bool ViewIsOpen();
// Hands the board's state to the view when it changed (at most about 60 times a second).
void ViewPublish(const Board& b, double now);
// When the view next wants a publish while the robot moves; negative: not needed.
double ViewDeadline(const Board& b, double now);
// The descriptor that becomes readable when the view has commands for the board.
int ViewCommandFd();
// Runs the commands from the view (mouse drags, keys) as control lines.
void ViewCommands(Board& b, bool* quit);
// `get view`: "open SCALE X0 Y0 FRAMES" or "closed".
std::string ViewInfo();
// Closes the window and ends its thread.
void ViewClose();

}  // namespace boardsim
