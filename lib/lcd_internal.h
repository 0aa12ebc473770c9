// lcd_internal.h - internal: what the display's files (and the key module and
// the touch queue) share behind lcd.h. Not part of the public API.
#pragma once

#include <cstdarg>  // Required for: va_list
#include <string>   // Required for: std::string

#include "lcd.h"

namespace talvik {

// The initialisation guard of every display call: opens the display when it
// is not open yet. The record, or null while there is no display (none could
// be opened, or it was released); callers then touch nothing.
LCDHandle* LCDReady();

// LCDRefresh3 when AUTOREFRESH is on.
void LCDAutoRefresh();

// The display's own lines of the robot's HDT file: LCD (full screen,
// AUTOREFRESH), RPI (RPi_ver, set as it reads) and SOLVEN (font size). Without
// the file the display cannot start: exit status 1.
struct LCDHdtSettings {
    int fullScreen = 0;
    int fontSize = 0;
};
LCDHdtSettings LCDReadHdtLines();

// The printf-style expansion of a format ("" when it cannot be expanded).
std::string LCDFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// The pixel value under x, y of the window; white's outside it. Only what
// transparent text needs: no colour query.
unsigned long LCDPixelValue(LCDHandle* h, int x, int y);

// Image text at x, y (baseline-left) in fg: on the window pixel under x, y when
// `transparent`, else on bgColor.
void LCDDrawPiece(LCDHandle* h, int x, int y, const char* text, int length, unsigned long fg, bool transparent);

// Positioned text from pixel x, y, split at line feeds, wrapping a piece that
// would pass the right edge; leaves the pixel cursor behind the text.
// Transparent background only when `mayBeTransparent` and the mode is 1.
void LCDPrintPieces(LCDHandle* h, int x, int y, const std::string& text, const XColor& fg, bool mayBeTransparent);

// Pixel position of a text cell of the current font, kept within the range
// that X coordinates can carry.
int LCDCellX(const LCDHandle* h, long long column);
int LCDCellY(const LCDHandle* h, long long row);

// The distance between two coordinates as an X size: never negative, never
// more than an X request can carry.
inline unsigned LCDSpan(int from, int to)
{
    long long d = static_cast<long long>(to) - from;
    if (d < 0) d = -d;
    return static_cast<unsigned>(d > 65535 ? 65535 : d);
}

// The touch queue's feed (touch_queue.cpp), for the event pump only: a button
// press (the wheel's are dropped there) and an exposure.
void TouchFeedPress(int x, int y, unsigned button);
void TouchFeedExpose();

// True when the default visual is 24-bit TrueColor with 8 bits per channel,
// where complementing a pixel value gives the same pixel as the colour path.
bool LCDComplementIsExact(const LCDHandle* h);

// The drawing state that the menu bar, the list and the touch map change for a
// while: font (type, variation, size) and, unless told otherwise, colours and
// background mode, given back when the object goes.
class LCDDrawingState {
  public:
    enum Part { kFont = 1, kColours = 2 };
    explicit LCDDrawingState(LCDHandle* h, int parts = kFont | kColours);
    ~LCDDrawingState();
    LCDDrawingState(const LCDDrawingState&) = delete;
    LCDDrawingState& operator=(const LCDDrawingState&) = delete;

  private:
    int parts_;
    int type_, variation_, size_;
    XColor fg_, bg_;
    unsigned char transparent_;
};

// The soft-key bar, measured in `font` (which stays the current font): the
// drawing and the touch map each measure it in their own font and read the
// fields that belong to them.
struct LCDSoftKeyBar {
    int keyWidth;      // K: a quarter of the window
    int top;           // T: the keys' frame top, 2.2 rows above the bottom
    int fillTop;       // the colour fill's top, just inside the frame
    int labelRow;      // L: the text row above which the labels start (labels at L + 1)
    int labelColumns;  // P: text columns to a key
    int touchTop;      // the touch areas' top: two rows above the bottom
};
LCDSoftKeyBar LCDSoftKeys(LCDHandle* h, const char* font);

// The list's rows in the current font: twice its cell height each; `count`
// item rows fit below the title (at least 1).
struct LCDListRows {
    int cell;       // the font's cell height (at least 1)
    int rowHeight;  // 2 x cell
    int count;      // window height / rowHeight - 2, at least 1
};
LCDListRows LCDListRowsNow(const LCDHandle* h);

// The list widget's font. Its rows are twice its cell height, and the key
// module lays the list's touch rows out with the same height.
inline constexpr const char* kLCDListFont = "-adobe-courier-medium-r-normal--14-100-100-100-m-100-iso8859-1";

// Makes the list font the current one; the default font when the server
// cannot load it, so that drawn rows and touch rows still agree.
void LCDSelectListFont();

// True for a display name that reaches a server on this machine without a
// network hop (":0", "unix:0", a socket path): only such a server can attach
// this process's shared memory segments.
bool LCDImageDisplayIsLocal(const char* name);

// True when the last LCDPutImageRGB went through shared memory.
bool LCDImageLastShared();

// Lets the server and this process go of the images' shared segment; called
// while the connection is still open, before it closes.
void LCDImageRelease(Display* display);

}  // namespace talvik
