// lcd_end_internal.h - internal: how the display ends under a program that
// goes on running (the Python module turns a closed window into an exception
// instead of the process's end). Not part of the public API.
// Depends on: the C++ standard library only; lcd_window.cpp keeps the handler.
#pragma once

namespace talvik {

// How the display ended under a program that goes on running (see
// LCDSetEndHandler).
enum class LCDEnd {
    kNone,    // open, or never ended since the last LCDInit
    kClosed,  // the window manager's close (WM_DELETE_WINDOW), or another client destroyed the window
    kLost,    // the X connection broke (the server ended)
};
using LCDEndHandler = void (*)(LCDEnd end);

// Without a handler (the C programs) the event pump ends the process when the
// display goes: status 0 after the window's close, Xlib's message and status 1
// when the connection breaks. With one, it releases the display instead and
// calls the handler; the calls then find no display (gLCDHandle null,
// LCD_INITIAL stays 1, TouchWait answers kNoDisplay) until LCDInit opens it
// again. A window destroyed by another client is also known by the X errors
// of the drawing sent to it: the calls then draw nothing and the next pump
// ends the display as a close does (the handler runs once). A broken
// connection is released at the next pump (LCDRefresh3, LCDNeedRefresh,
// TouchWait); calls before it draw into nothing. The handler runs on the
// pumping thread, outside Xlib; null puts the C behaviour back.
void LCDSetEndHandler(LCDEndHandler handler);

// How the display last ended; LCDInit sets it back to kNone.
LCDEnd LCDLastEnd();

}  // namespace talvik
