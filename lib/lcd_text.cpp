// lcd_text.cpp - text output: the console with its scrolling text buffer,
// positioned text, styled text, the cursor and clearing the screen.
//
// The console (LCDPrintf) keeps a copy of its characters in a 25 x 58 buffer
// (its globals and ClearTextBuf are in lcd_state.cpp, since start-up empties
// it) so that it can scroll by redrawing; positioned text is drawn only.
// Depends on: the window (guard, clearing), lcd_settings.cpp (record, fonts,
// pixel read-back), Xlib.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "lcd.h"
#include "lcd_internal.h"

namespace {

// A buffer cell is addressed only inside the buffer: a negative or too large
// row or column counts as outside.
bool InBuffer(int row, int col)
{
    return row >= 0 && row < LCD_TEXT_ROWS && col >= 0 && col < LCD_TEXT_COLS;
}

char* Row(int row)
{
    return textbuf + static_cast<ptrdiff_t>(row) * LCD_TEXT_COLS;
}

// The console's drawing step for each character, after the buffer step.
void ConsoleDraw(LCDHandle* h, const std::string& text)
{
    XSetForeground(h->display, h->gc, h->fgColor.pixel);
    XSetBackground(h->display, h->gc, h->bgColor.pixel);
    for (char c : text) {
        if (inscrolling != 1 && EnterTextBuf(c) == 1) continue;
        int w = XTextWidth(h->font, &c, 1);
        if (gCurPosX + w > h->width || c == '\n') {
            gCurPosX = h->textOriginX;
            gCurPosY += h->charHeight;
        }
        if (c == '\n') continue;
        talvik::LCDDrawPiece(h, gCurPosX, gCurPosY, &c, 1, h->fgColor.pixel, h->transparent == 1);
        gCurPosX += w;
    }
}

// One buffer row at its text row, as the console drew it: opaque text in one
// request, transparent text cell by cell (each takes the pixel under it).
void RedrawRow(LCDHandle* h, int row)
{
    const char* cells = Row(row);
    int x = h->textOriginX;
    const int y = talvik::LCDCellY(h, row);
    int fit = 0;
    while (fit < LCD_TEXT_COLS) {
        int w = XTextWidth(h->font, cells + fit, 1);
        if (x + w > h->width) break;
        if (h->transparent == 1) talvik::LCDDrawPiece(h, x, y, cells + fit, 1, h->fgColor.pixel, true);
        x += w;
        ++fit;
    }
    if (h->transparent != 1) talvik::LCDDrawPiece(h, h->textOriginX, y, cells, fit, h->fgColor.pixel, false);
}

}  // namespace

void talvik::LCDDrawPiece(LCDHandle* h, int x, int y, const char* text, int length, unsigned long fg, bool transparent)
{
    if (length <= 0) return;
    XSetForeground(h->display, h->gc, fg);
    if (transparent) {
        XSetBackground(h->display, h->gc, talvik::LCDPixelValue(h, x, y));
        XDrawImageString(h->display, h->window, h->gc, x, y, text, length);
        XSetBackground(h->display, h->gc, h->bgColor.pixel);
    } else {
        XSetBackground(h->display, h->gc, h->bgColor.pixel);
        XDrawImageString(h->display, h->window, h->gc, x, y, text, length);
    }
}

void talvik::LCDPrintPieces(LCDHandle* h, int x, int y, const std::string& text, const XColor& fg,
                            bool mayBeTransparent)
{
    XSetForeground(h->display, h->gc, h->fgColor.pixel);
    XSetBackground(h->display, h->gc, h->bgColor.pixel);
    bool transparent = mayBeTransparent && h->transparent == 1;
    size_t left = text.size();
    size_t pos = 0;
    for (;;) {
        size_t nl = text.find('\n', pos);
        size_t len = (nl == std::string::npos ? text.size() : nl) - pos;
        const char* piece = text.data() + pos;
        int w = XTextWidth(h->font, piece, static_cast<int>(len));
        if (x + w > h->width) {
            x = h->textOriginX;
            y += h->charHeight;
        }
        talvik::LCDDrawPiece(h, x, y, piece, static_cast<int>(len), fg.pixel, transparent);
        left -= len;
        if (left != 0) {  // a line feed followed
            x = h->textOriginX;
            y += h->charHeight;
            left -= 1;
        } else {
            x += w;
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    gCurPosX = x;
    gCurPosY = y;
}

int EnterTextBuf(char c)
{
    int last = std::min(clastrow, LCD_TEXT_ROWS - 1);
    if (cline > last || ccol > LCD_TEXT_COLS || cline < 0 || ccol < 0) return 0;
    if (c == '\n' || ccol == LCD_TEXT_COLS) {
        ccol = 0;
        if (cline < last) {
            ++cline;
        } else {
            inscrolling = 1;
            for (int r = 0; r < last; ++r) std::memcpy(Row(r), Row(r + 1), LCD_TEXT_COLS);
            std::memset(Row(last), ' ', LCD_TEXT_COLS);
        }
    }
    LCDSetPos(cline, ccol);
    if (c != '\n' && InBuffer(cline, ccol)) {
        Row(cline)[ccol] = c;
        ++ccol;
    }
    if (inscrolling == 0) return 0;

    // Redraw the scrolling region from the buffer. Each row starts on its own
    // text row, and what would pass the right edge is left out: wrapped, it
    // would push the rows below out of place and paint over the menu bar.
    if (LCDHandle* h = gLCDHandle; h != nullptr && !talvik::LCDStateRecord().windowGone) {
        for (int r = 0; r <= last; ++r) RedrawRow(h, r);
        talvik::LCDAutoRefresh();
    }
    LCDSetPos(last, 0);
    inscrolling = 0;
    return 1;
}

namespace {

// Where formatted text goes: the console, or a text cell; in the current font
// and colour, or in a style of its own.
struct TextPlace {
    bool console = false;
    int row = 0;
    int column = 0;
    const LCDTextStyle* style = nullptr;
    bool mayBeTransparent = true;
};

// The one formatting path of the printf-style calls. Without a display, the
// console's text goes to standard output; positioned text is dropped
// unformatted. A window that is gone (the display not yet released) takes neither.
__attribute__((format(printf, 2, 0))) int PrintFormatted(const TextPlace& at, const char* format, va_list args)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr && (!at.console || gLCDHandle != nullptr)) return 0;
    std::string text = talvik::LCDFormat(format, args);
    if (h == nullptr) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    XColor colour = h->fgColor;
    if (at.style != nullptr) {
        std::string font(at.style->fontName, strnlen(at.style->fontName, sizeof at.style->fontName));
        LCDSetFontRaw(font.c_str());
        colour = at.style->color;
    }
    if (at.console && at.style == nullptr)
        ConsoleDraw(h, text);
    else if (at.console)
        talvik::LCDPrintPieces(h, gCurPosX, gCurPosY, text, colour, at.mayBeTransparent);
    else
        talvik::LCDPrintPieces(h, talvik::LCDCellX(h, at.column), talvik::LCDCellY(h, at.row), text, colour,
                               at.mayBeTransparent);
    talvik::LCDAutoRefresh();
    return 0;
}

}  // namespace

__attribute__((format(printf, 1, 2))) int LCDPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted({.console = true}, format, args);
    va_end(args);
    return 0;
}

__attribute__((format(printf, 3, 4))) int LCDSetPrintf(int row, int column, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted({.row = row, .column = column}, format, args);
    va_end(args);
    return 0;
}

__attribute__((format(printf, 2, 3))) int LCDPrintfFont(LCDTextStyle style, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted({.console = true, .style = &style}, format, args);
    va_end(args);
    return 0;
}

__attribute__((format(printf, 4, 5))) int LCDSetPrintfFont(int row, int column, LCDTextStyle style, const char* format,
                                                           ...)
{
    va_list args;
    va_start(args, format);
    PrintFormatted({.row = row, .column = column, .style = &style, .mayBeTransparent = false}, format, args);
    va_end(args);
    return 0;
}

int LCDSetPos(int row, int column)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    cline = row;
    ccol = column;
    gCurPosX = talvik::LCDCellX(h, column);
    gCurPosY = talvik::LCDCellY(h, row);
    return 0;
}

int LCDGetPos(int* row, int* column)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    int cw = h->charWidth > 0 ? h->charWidth : 1;
    int ch = h->charHeight > 0 ? h->charHeight : 1;
    if (column != nullptr) *column = (gCurPosX - h->textOriginX) / cw;
    if (row != nullptr) *row = (gCurPosY - h->textOriginY) / ch;
    return 0;
}

int LCDClear()
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    talvik::LCDClearWindow(h);
    return 0;
}
