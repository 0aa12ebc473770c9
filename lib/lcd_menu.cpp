// lcd_menu.cpp - the bar of four soft keys along the bottom of the window.
//
// Labels and colours live in the display record; the bar is drawn in a fixed
// bold courier font whose cell size gives its height and label positions.
// The touch regions over the same keys are the key module's.
// Depends on: lcd_settings.cpp (record, fonts, colours), lcd_layout.cpp,
// lcd_text.cpp (positioned text); fills in the record's redrawBar hook.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lcd.h"
#include "lcd_internal.h"

namespace {

constexpr const char* kMenuFont = "-adobe-courier-bold-r-normal--17-120-100-100-m-100-iso8859-1";

// Copies a label, cut to what an entry holds.
void SetLabel(LCDMenuEntry& e, const char* label)
{
    std::snprintf(e.label, sizeof e.label, "%s", label != nullptr ? label : "");
}

// Number of label lines, counting the piece after each line feed.
int LineCount(const char* label)
{
    int n = 1;
    for (const char* p = label; *p != '\0'; ++p) n += *p == '\n' ? 1 : 0;
    return n;
}

}  // namespace

int LCDMenu(const char* label1, const char* label2, const char* label3, const char* label4)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    const char* labels[4] = {label1, label2, label3, label4};
    for (int k = 0; k < 4; ++k) SetLabel(h->menu[k], labels[k]);
    LCDSetMode(talvik::kModeMenu);
    LCDDrawMenu();
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDMenuIRaw(int index, const char* label, XColor fg, XColor bg)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || index < 0 || index > 3) return 0;  // no fifth key to change
    SetLabel(h->menu[index], label);
    h->menu[index].fgColor = fg;
    h->menu[index].bgColor = bg;
    LCDSetMode(talvik::kModeMenu);
    LCDDrawMenu();
    return 0;
}

int LCDMenuI(int pos, const char* label, int fg, int bg)
{
    if (talvik::LCDReady() == nullptr || pos < 1 || pos > 4) return 0;
    XColor f = LCDRGBtoXCol(fg);
    XColor b = LCDRGBtoXCol(bg);
    LCDMenuIRaw(pos - 1, label, f, b);
    talvik::LCDAutoRefresh();
    return 0;
}

char* LCDMenuItem(int pos)
{
    // No such key, or no display: an empty label that a caller may print.
    static char none[1];
    none[0] = '\0';
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || pos < 1 || pos > 4) return none;
    return h->menu[pos - 1].label;
}

int LCDFrame(int x1, int y1, int x2, int y2, XColor colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    XSetForeground(h->display, h->gc, colour.pixel);
    int left = std::min(x1, x2);
    int top = std::min(y1, y2);
    XDrawRectangle(h->display, h->window, h->gc, left, top, talvik::LCDSpan(x1, x2), talvik::LCDSpan(y1, y2));
    return 0;
}

namespace {

// The four keys of the bar, in the menu font that `bar` was measured in.
void DrawKeys(LCDHandle* h, const talvik::LCDSoftKeyBar& bar)
{
    const int H = h->height;
    const int K = bar.keyWidth;
    const int T = bar.top;
    const int fillTop = bar.fillTop;
    const int L = bar.labelRow;
    const int P = bar.labelColumns;
    // The console never writes past the buffer's last row.
    clastrow = std::min(L - 2, LCD_TEXT_ROWS - 1);

    const int descent = h->font->max_bounds.descent;
    const int ascent = h->font->max_bounds.ascent;
    const XColor black = LCDGetColorFromName("black");
    for (int k = 0; k < 4; ++k) {
        LCDMenuEntry& e = h->menu[k];
        LCDSetColorRaw(e.fgColor, e.bgColor, 1);
        LCDAreaRaw(K * k + 1, fillTop, K * (k + 1) - 1, H - 1, e.bgColor);
        LCDFrame(K * k, T, K * (k + 1) - 1, H - 1, black);

        // Row L + 1 counts from the text origin, which on a tall window puts
        // the labels below its last row: lift them by whole rows until the
        // last line fits, but never above the bar.
        int row = L + 1;
        const int lines = LineCount(e.label);
        while (talvik::LCDCellY(h, row + lines - 1) + descent > H && talvik::LCDCellY(h, row - 1) - ascent > T) --row;

        std::string label(e.label);
        size_t pos = 0;
        for (;;) {
            size_t nl = label.find('\n', pos);
            std::string piece = label.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!piece.empty()) {
                // Printed as positioned text, with its refresh.
                talvik::LCDPrintPieces(h, talvik::LCDCellX(h, P * k + 1), talvik::LCDCellY(h, row), piece, h->fgColor,
                                       true);
                talvik::LCDAutoRefresh();
            }
            if (nl == std::string::npos) break;
            pos = nl + 1;
            ++row;
        }
    }
}

}  // namespace

int LCDDrawMenu()
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || (h->mode & talvik::kModeMenu) == 0) return 0;
    // From now on an exposure draws the bar again (the event pump cannot call up).
    talvik::LCDStateRecord().redrawBar = [] { LCDDrawMenu(); };
    const int savedX = gCurPosX;
    const int savedY = gCurPosY;
    {
        talvik::LCDDrawingState keep(h);
        LCDSetFontRaw(kMenuFont);
        DrawKeys(h, talvik::LCDSoftKeys(h, talvik::LCDCellOf(h->font)));
    }
    gCurPosX = savedX;
    gCurPosY = savedY;
    LCDGetPos(&cline, &ccol);
    return 0;
}
