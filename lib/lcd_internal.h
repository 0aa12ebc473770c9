// lcd_internal.h - internal: what the display's files (and the key module and
// the touch queue) share behind lcd.h. Not part of the public API. What the
// library's other users may see of the display's inside stands in inside/ and
// is included here: the end handler (lcd_end_internal.h), the start-up's
// readers (lcd_start_internal.h), the images' way (lcd_image_internal.h).
//
// The files stand in layers, and each calls only the layers below it:
//   lcd_sizes.cpp (pure: the size commands' text) and lcd_state.cpp (the
//   globals and the record below) at the bottom; lcd_fonts.cpp (fonts and
//   colours on the open connection); lcd_window.cpp (the guard, start-up, the
//   event pump, release); lcd_settings.cpp (the guarded calls on the record);
//   then text, layout, menu, draw, list and image. Where the window must reach
//   up (an exposure redraws the bar, release lets the images' segment go) it
//   calls through the record's two hooks, which the upper file fills in when it
//   has something to redraw or to let go.
#pragma once

#include <cstdarg>  // Required for: va_list
#include <map>
#include <set>
#include <string>  // Required for: std::string
#include <unordered_map>

#include "lcd.h"
#include "lcd_end_internal.h"
#include "lcd_image_internal.h"
#include "lcd_start_internal.h"

namespace talvik {

// The mode word's bits (the low byte) and the requests of LCDSetMode that
// clear them.
inline constexpr int kModeMenu = LCD_MODE_MENU;              // 0x08: the soft-key bar is shown
inline constexpr int kModeList = LCD_MODE_LIST;              // 0x10: the list is shown
inline constexpr int kModeKept = 0x01 | 0x02 | 0x04 | 0x80;  // kept and returned; no call tests them
inline constexpr int kModeBits = kModeKept | kModeMenu | kModeList;
inline constexpr int kModeByte = 0xFF;     // what LCDResetMode keeps of its argument
inline constexpr int kModeStart = 0x1000;  // the word after start-up, until LCDResetMode
inline constexpr int kModeClearList = 0x1000;
inline constexpr int kModeClearMenuAndList = 0x0800;
struct LCDModeClear {
    int request;
    int clears;
};
inline constexpr LCDModeClear kModeClears[] = {{0x0100, 0x01}, {0x0200, 0x02},
                                               {0x0400, 0x04}, {kModeClearMenuAndList, kModeMenu | kModeList},
                                               {0x8000, 0x80}, {kModeClearList, kModeList}};

// XPending on the open display: 0 without one, and 0 once a broken connection
// has been released (with a handler installed). The pump and the touch wait
// ask it before they take an event, so that neither blocks on a dead one.
int LCDPending();

// The display's state behind the globals that lcd.h declares: what is looked
// up once per connection, and the hooks through which the window reaches the
// files above it. One record per process, never destroyed: the fonts live as
// long as the connection, which may outlast the static destructors at exit.
struct LCDState {
    // Fonts and colours. A failed font load is kept as null, so its message
    // appears only once (`reported` keeps each message said).
    std::map<std::string, XFontStruct*> fonts;
    std::map<std::string, std::string> patterns;  // pattern -> first server font name ("" none)
    std::map<std::string, XColor> namedColours;
    std::unordered_map<int, XColor> rgbColours;
    std::set<std::string> reported;
    // Up-calls, filled in by the file above: on an exposure while the bar is
    // shown (lcd_menu.cpp, once it has drawn the bar), and just before the
    // connection closes (lcd_image.cpp, while it holds a shared segment).
    void (*redrawBar)() = nullptr;
    void (*beforeClose)(Display* display) = nullptr;
    // The end of the display for a program that goes on (LCDSetEndHandler).
    LCDEndHandler endHandler = nullptr;
    XIOErrorHandler savedIOErrorHandler = nullptr;
    LCDEnd lastEnd = LCDEnd::kNone;
    bool connectionLost = false;  // set inside Xlib; the next pump releases
    // The handler that was in place before the display's own (LCDInit to
    // LCDRelease), for the errors that are not about the window.
    XErrorHandler savedErrorHandler = nullptr;
    // The window went under the program (another client destroyed it): set
    // inside Xlib's error handler or by the pump; the calls draw nothing and
    // the next pump ends the display as a close does.
    bool windowGone = false;
};
LCDState& LCDStateRecord();

// An X error about the open display's window or its graphics context
// (BadWindow, BadDrawable, BadPixmap, BadGC): the window is gone. Notes it
// (windowGone, xError) and says true; false for any other error, which is left
// to the handler before the display's own. Makes no X call: it runs inside
// Xlib's error handling.
bool LCDNoteWindowGone(Display* display, const XErrorEvent& event);

// Fonts on the open connection (lcd_fonts.cpp), each looked up once.
// The font of that name, or null (reported once) when the server has none.
XFontStruct* LCDCachedFont(LCDHandle* h, const std::string& name);
// The first server font name matching an XLFD pattern; empty (reported once) when none.
const std::string& LCDCachedPattern(LCDHandle* h, const std::string& pattern);
// The pattern of LCDSetFont for a family, variation and size.
std::string LCDFontPattern(int type, int variation, int size);
// True for the sizes the start-up font table has (8, 10, 12, 14, 18, 24).
bool LCDKnownFontSize(int size);
// FONTDEFAULT, FONTBOLD and MENUFONT for the HDT file's font size; the size in use.
int LCDChooseStartFont(int fontSize);
// Makes `f` the current font: record, cell size and the GC.
void LCDUseFont(LCDHandle* h, XFontStruct* f);
// Frees the fonts and forgets every lookup, before the connection closes.
void LCDForgetFonts(Display* d);

// A text cell's size in a font, measured without selecting it.
struct LCDCell {
    int height;  // max ascent + max descent, at least 1
    int width;   // the width of "a", at least 1
};
LCDCell LCDCellOf(XFontStruct* f);  // XTextWidth takes no const font
// The cell of the named font; of the current font when the server has none
// (as LCDSetFontRaw then keeps the current one).
LCDCell LCDCellOfFont(LCDHandle* h, const char* name);

// Clears the window as LCDClear does: the text buffer, black, the cursor at
// the origin, white text on black in background mode 16.
void LCDClearWindow(LCDHandle* h);

// The initialisation guard of every display call: opens the display when it
// is not open yet. The record, or null while there is no display (none could
// be opened, or it was released, or its window is gone and the next pump
// releases it); callers then touch nothing.
LCDHandle* LCDReady();

// LCDRefresh3 when AUTOREFRESH is on.
void LCDAutoRefresh();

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

// The soft-key bar, measured in a font's cell (LCDCellOfFont; nothing is
// selected): the drawing and the touch map each measure it in their own font
// and read the fields that belong to them.
struct LCDSoftKeyBar {
    int keyWidth;      // K: a quarter of the window
    int top;           // T: the keys' frame top, 2.2 rows above the bottom
    int fillTop;       // the colour fill's top, just inside the frame
    int labelRow;      // L: the text row above which the labels start (labels at L + 1)
    int labelColumns;  // P: text columns to a key
    int touchTop;      // the touch areas' top: two rows above the bottom
};
LCDSoftKeyBar LCDSoftKeys(const LCDHandle* h, LCDCell cell);

// The list's rows for a cell height: twice it each; `count` item rows fit
// below the title (at least 1). LCDListRowsNow: in the current font.
struct LCDListRows {
    int cell;       // the font's cell height (at least 1)
    int rowHeight;  // 2 x cell
    int count;      // window height / rowHeight - 2, at least 1
};
LCDListRows LCDListRowsFor(const LCDHandle* h, int cellHeight);
LCDListRows LCDListRowsNow(const LCDHandle* h);

// The list's rows in its own font (LCDListFontName), whatever font is current.
LCDListRows LCDListRowsOfList(LCDHandle* h);

// The touch map's regions for item rows: 26 (0x10 << 0 up to 0x10 << 25);
// with scrolling 24, so that no row's code is a scroll code (bits 28 and 29).
inline constexpr int kLCDListTouchRows = 26;
inline constexpr int kLCDListTouchRowsScroll = 24;

// The item rows that a list draws and answers touches for, in the list font:
// `count` - 1 below the title, with scrolling `count` - 2 between the scroll
// rows, no more than the touch map has regions for; 0 on a window too low for
// one. The item on row r (from 0) gives the code 0x10 << r. The touch map lays
// its rows out by this; LCDListCountFor is the count that LCDListCount and
// the Python module give: the same, at least 1.
int LCDListItemRowsFor(LCDHandle* h, bool scroll);
int LCDListCountFor(LCDHandle* h, bool scroll);

// The list widget's font. Its rows are twice its cell height, and the key
// module lays the list's touch rows out with the same height.
inline constexpr const char* kLCDListFont = "-adobe-courier-medium-r-normal--14-100-100-100-m-100-iso8859-1";

// The list font's name: the default font when the server cannot load it, so
// that drawn rows and touch rows still agree.
const char* LCDListFontName(LCDHandle* h);

}  // namespace talvik
