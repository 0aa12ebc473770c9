// lcd_grid_internal.h - internal: the open window's size and its current text
// font, and the wait for the server, for the programs that place their own
// text and touch areas in pixels (drivetune, drivescope, camview) and the
// Python module, so that none of them reads the display record or calls Xlib. Not part of the public API.
// Depends on: lcd.h.
#pragma once

#include <string>  // Required for: std::string

#include "lcd.h"

namespace talvik {

// The window and the text grid of the current font, as the text calls place it.
struct LCDGrid {
    int width = 0;  // the window, in pixels
    int height = 0;
    int originX = 0;  // the text origin
    int originY = 0;
    int charWidth = 0;  // the current font's cell
    int charHeight = 0;
    int ascent = 0;  // the font's ascent and descent
    int descent = 0;
    int maxAscent = 0;    // its tallest glyph's ascent
    XColor foreground{};  // the current text colour
};

// The grid now, into *out when out is not null. False, with *out left as it
// is, while there is no display; never opens one.
bool LCDCurrentGrid(LCDGrid* out);

// True while the display is open.
inline bool LCDIsOpen()
{
    return LCDCurrentGrid(nullptr);
}

// The item rows a list draws and answers touches for, with the scroll rows or
// without them, in the list widget's own font, as LCDListCount, the widget and
// the touch map count them (at least 1); 0 without a display.
int LCDListItemRows(bool scroll);

// Waits until the X server has handled every request sent so far (what a
// program times as a frame's display); nothing without a display.
void LCDSync();

// The server's full name of the current font (its FONT property), for a
// styled text call in the same font; "" without a display or a name.
std::string LCDCurrentFontName();

}  // namespace talvik
