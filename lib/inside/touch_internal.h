// touch_internal.h - internal: the one wait for a touch on the display, shared
// by the key calls, the touch programs and the Python module. Not part of the
// public API.
//
// The display's event pump is the only source: each button press other than
// the wheel (buttons 4 to 7) goes into one queue, in the order the server sent
// them, and keeps gMousePosX, gMousePosY and gMouseButton at the latest press.
// An exposure takes every queued touch as consumed; it never counts as one.
#pragma once

namespace talvik {

// A press in the window: its position in window pixels and its X button (1 is
// what a touch produces, 2 and 3 the other buttons; never a wheel button).
struct Touch {
    int x = 0;
    int y = 0;
    int button = 0;
};

enum class TouchWaitEnd {
    kTouch,      // a touch came (TouchNext: and is in *out)
    kTimeout,    // the limit passed first
    kCancelled,  // TouchCancel ended the wait
    kNoDisplay,  // there is no display to wait on (the display has said why; with an
                 // end handler installed, LCDLastEnd of lcd_internal.h says how it ended)
};

// Runs the display's event pump, one event at a time, until it queues a touch
// that was not queued when the call began, the limit passes (timeoutMs; below
// 0: no limit) or TouchCancel is called. Opens the display when it is not open.
TouchWaitEnd TouchWait(int timeoutMs);

// Takes the oldest queued touch, waiting for one as TouchWait does while none
// is queued.
TouchWaitEnd TouchNext(Touch* out, int timeoutMs);

// Ends the wait in progress, or else the next one to begin, with kCancelled.
// Safe in a signal handler and from another thread. The key calls, which
// cannot report it, take it and go on waiting.
void TouchCancel();

// Forgets every queued touch: the latest press counts as taken.
void TouchDrop();

// Whether the window's close (or its destruction) waits among the display's
// events, read in without waiting and without taking any event: the pump
// ends the program on it when it next runs. For a watch that must see the
// close while the program is busy elsewhere (a board exchange); false without
// an open display.
bool LCDCloseWaiting();

}  // namespace talvik
