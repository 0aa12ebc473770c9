// drivetune_ending.h - the robot stops however a driving program ends.
//
// SIGINT, SIGTERM and SIGHUP only note that the program is to end; the wait
// for a touch returns when one has, so that the program stops the robot and
// saves on its own thread. A board exchange under way when the signal comes,
// or when the window is closed, is cut short within 0.1 s (a board that has
// just gone silent would hold it for up to 10 s); the program then ends as it
// would have between two exchanges. An ending gives the board little time: from
// BeginEnding on every exchange gives up after kEndingExchangeLimit, and the
// stop is tried again for kStopRetry while the board does not take it; a stop
// that never went out is reported. So the stop of an ending is over within
// about 1.8 s even on a board that does not answer, and each program's whole
// ending within about 4 s.
// Built as the library target drivetune_ending (drivetune_ending.cpp).
// Depends on: vomega (the stop), the library's exchange limit, interrupt and
// touch wait (which drivetune_ending.cpp includes).
#pragma once

#include <chrono>  // Required for: std::chrono::milliseconds

inline constexpr const char* kMsgRobotMayStillMove = "the robot may still be moving";

// From now on SIGINT, SIGTERM and SIGHUP note that the program is to end,
// and they and the window's close cut the board exchange under way short.
void CatchEndingSignals();

// The signal that asked the program to end; 0 while none has.
int EndingSignal();

// Whether the program is to end: a signal came, or the window's close cut a
// board exchange short. An exchange that failed then says nothing of the
// board: the program ends instead of reporting it.
bool Ending();

// After a board exchange failed: when the window's close cut it short, the
// display's events are taken in, and the close ends the program (status 0,
// through the exit handlers, which stop the robot). Otherwise nothing.
void FollowClose();

// Takes the next touch in the window (any button but the wheel), in the order
// they came; false instead once an ending signal has come. Without a display
// the process ends with status 1, as the key calls end it.
bool WaitForTouch(int* x, int* y);

// The program is ending: a cut-short exchange is taken back, so that the stop
// goes out, and no later signal or close cuts the ending's own exchanges
// short. Every board exchange from now on gives up after
// kEndingExchangeLimit of silence (its probe and its reply). Longer than a
// probe's wait for one carriage return's answer (0.5 s), so that a board in
// good standing that leaves out an answer is asked a second time.
inline constexpr std::chrono::milliseconds kEndingExchangeLimit{600};
void BeginEnding();

// VWStraight(0, 0), sent again and again while the board does not take it; no
// try begins once kStopRetry has passed since the first began. False, said on
// standard error, when it never did.
inline constexpr std::chrono::milliseconds kStopRetry{1000};
bool StopRobot();

// Ends the process as `signal` would have (the shell sees 128 + signal),
// once the program has stopped the robot and saved what it keeps.
[[noreturn]] void EndWithSignal(int signal);
