// lcd_state.cpp - the display's state: the globals that lcd.h declares and
// the one record behind them (lcd_internal.h), at the bottom of the display's
// files, so that every file reads and resets them without calling up.
// Depends on: lcd.h, lcd_internal.h.
#include <cstring>  // Required for: std::memset

#include "lcd.h"
#include "lcd_internal.h"

int LCD_INITIAL = 0;
LCDHandle* gLCDHandle = nullptr;
unsigned char gLCDEnabled = 0;
int AUTOREFRESH = 1;
int RPi_ver = 3;
int gCurPosX = 0;
int gCurPosY = 0;
int gMousePosX = 0;
int gMousePosY = 0;
int gMouseButton = 0;
int gDeviceHandle = 0;
char FONTDEFAULT[200] = "";
char FONTBOLD[200] = "";
char MENUFONT[200] = "";
int IM_TYPE = 0;
int IM_LEFT = 0;
int IM_TOP = 0;
int IM_WIDTH = 160;
int IM_LENGTH = 120;

// The console's text buffer (lcd_text.cpp writes it).
char textbuf[LCD_TEXT_ROWS * LCD_TEXT_COLS];
int cline = 0;
int ccol = 0;
int clastrow = 14;
int inscrolling = 0;

talvik::LCDState& talvik::LCDStateRecord()
{
    static LCDState* state = new LCDState;  // never destroyed: see the record
    return *state;
}

void ClearTextBuf()
{
    std::memset(textbuf, ' ', sizeof textbuf);
    cline = 0;
    ccol = 0;
    inscrolling = 0;
}

bool talvik::LCDNoteWindowGone(Display* display, const XErrorEvent& event)
{
    LCDHandle* h = gLCDHandle;
    if (h == nullptr || display != h->display) return false;
    const bool kind = event.error_code == BadWindow || event.error_code == BadDrawable ||
                      event.error_code == BadPixmap || event.error_code == BadGC;
    // XGContextFromGC reads the record Xlib keeps; it sends nothing.
    if (!kind || (event.resourceid != h->window && event.resourceid != XGContextFromGC(h->gc))) return false;
    h->xError = 1;
    LCDStateRecord().windowGone = true;
    return true;
}

int LCDAppErrHandler(Display* display, XErrorEvent* event)
{
    // An error about the window while this handler stands in (a read-back)
    // still says that the window is gone.
    if (event != nullptr) (void)talvik::LCDNoteWindowGone(display, *event);
    if (gLCDHandle != nullptr) gLCDHandle->xError = 1;
    return 0;
}
