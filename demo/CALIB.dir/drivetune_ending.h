// drivetune_ending.h - the robot stops however a driving program ends.
//
// SIGINT, SIGTERM and SIGHUP only note that the program is to end; the wait
// for a touch returns when one has, so that the program stops the robot and
// saves on its own thread. The stop is tried again for a few seconds while
// the board does not take it, and a stop that never went out is reported.
// Built as the library target drivetune_ending (drivetune_ending.cpp).
// Depends on: vomega (the stop), the library's touch wait (drivetune_ending.cpp).
#pragma once

inline constexpr const char* kMsgRobotMayStillMove = "the robot may still be moving";

// From now on SIGINT, SIGTERM and SIGHUP note that the program is to end.
void CatchEndingSignals();

// The signal that asked the program to end; 0 while none has.
int EndingSignal();

// Takes the next touch in the window (any button but the wheel), in the order
// they came; false instead once an ending signal has come. Without a display
// the process ends with status 1, as the key calls end it.
bool WaitForTouch(int* x, int* y);

// VWStraight(0, 0), sent again and again while the board does not take it,
// until kStopRetrySeconds have passed since the first try began. False, said
// on standard error, when it never did.
inline constexpr int kStopRetrySeconds = 3;
bool StopRobot();

// Ends the process as `signal` would have (the shell sees 128 + signal),
// once the program has stopped the robot and saved what it keeps.
[[noreturn]] void EndWithSignal(int signal);
