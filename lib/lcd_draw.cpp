// lcd_draw.cpp - drawing primitives: pixels, lines, rectangles, circles, their
// inverted forms, pixel read-back and the percentage bar.
//
// Inversion complements the colours already on the screen. On a 24-bit
// TrueColor visual it reads the covered area once and writes the complements
// back, which gives the same pixels as the pixel-by-pixel colour path kept for
// every other visual.
// Depends on: lcd_settings.cpp (record, colours, pixel read-back), lcd_text.cpp.
#include <X11/Xutil.h>  // Required for: XGetPixel, XPutPixel, XDestroyImage

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "lcd.h"
#include "lcd_internal.h"

namespace {

void DrawLine(LCDHandle* h, int x1, int y1, int x2, int y2, unsigned long pixel)
{
    XSetForeground(h->display, h->gc, pixel);
    XDrawLine(h->display, h->window, h->gc, x1, y1, x2, y2);
}

// Inverts the chosen pixels of the box [x1, x2) x [y1, y2) with one image read
// and one write. False when the fast path does not apply here; nothing drawn.
bool InvertFast(LCDHandle* h, int x1, int y1, int x2, int y2, const std::function<bool(int, int)>& chosen)
{
    if (!talvik::LCDComplementIsExact(h)) return false;
    // Pixels outside the window cannot be seen: leave them out.
    int left = std::max(x1, 0);
    int top = std::max(y1, 0);
    int right = std::min(x2, h->width);
    int bottom = std::min(y2, h->height);
    if (left >= right || top >= bottom) return true;
    XErrorHandler old = XSetErrorHandler(LCDAppErrHandler);
    XImage* img = XGetImage(h->display, h->window, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    XSetErrorHandler(old);
    bool failed = h->xError != 0 || img == nullptr;
    h->xError = 0;
    if (failed) {
        if (img != nullptr) XDestroyImage(img);
        return false;
    }
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (chosen(x, y)) XPutPixel(img, x - left, y - top, XGetPixel(img, x - left, y - top) ^ 0xFFFFFFUL);
    XPutImage(h->display, h->window, h->gc, img, 0, 0, left, top, static_cast<unsigned>(right - left),
              static_cast<unsigned>(bottom - top));
    XDestroyImage(img);
    return true;
}

void InvertOne(int x, int y)
{
    XColor c = LCDGetPixelRaw(x, y);
    LCDPixelRaw(x, y, LCDPixelInvertRaw(c));
}

}  // namespace

int LCDPixel(int x, int y, int colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    XSetForeground(h->display, h->gc, static_cast<unsigned>(colour));
    XDrawPoint(h->display, h->window, h->gc, x, y);
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDPixelRaw(int x, int y, XColor colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    XSetForeground(h->display, h->gc, colour.pixel);
    XDrawPoint(h->display, h->window, h->gc, x, y);
    return 0;
}

int LCDGetPixel(int x, int y)
{
    XColor c = LCDGetPixelRaw(x, y);
    return ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8);
}

XColor LCDPixelInvertRaw(XColor colour)
{
    XColor c{};
    c.red = static_cast<unsigned short>(0xFFFF - colour.red);
    c.green = static_cast<unsigned short>(0xFFFF - colour.green);
    c.blue = static_cast<unsigned short>(0xFFFF - colour.blue);
    c.flags = DoRed | DoGreen | DoBlue;
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return c;
    XAllocColor(h->display, h->colormap, &c);
    return c;
}

int LCDPixelInvert(int x, int y)
{
    if (talvik::LCDReady() == nullptr) return 0;
    InvertOne(x, y);
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDLine(int x1, int y1, int x2, int y2, int colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    DrawLine(h, x1, y1, x2, y2, static_cast<unsigned>(colour));
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDLineInvert(int x1, int y1, int x2, int y2)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || x2 <= x1) return 0;
    // In single precision: the product, the quotient, the sum with y1, and only
    // then truncated, so that a line going up lands on the row it reaches. The
    // differences in 64 bits so that far end points cannot overflow; the sum
    // stays within 2^33, which a long long holds.
    auto rowAt = [=](int i) {
        using ll = long long;
        float product = static_cast<float>(ll{y2} - y1) * static_cast<float>(ll{i} - x1);
        float y = static_cast<float>(y1) + product / static_cast<float>(ll{x2} - x1);
        return static_cast<int>(std::clamp<ll>(static_cast<ll>(y), INT_MIN, INT_MAX));
    };
    int top = std::min(y1, y2);
    int bottom = std::max(y1, y2) == INT_MAX ? INT_MAX : std::max(y1, y2) + 1;
    if (!InvertFast(h, x1, top, x2, bottom, [&](int x, int y) { return rowAt(x) == y; }))
        // Columns outside the window cannot change what it shows.
        for (int i = std::max(x1, 0); i < std::min(x2, h->width); ++i) InvertOne(i, rowAt(i));
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDArea(int x1, int y1, int x2, int y2, int colour, int fill)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    auto pixel = static_cast<unsigned>(colour);
    if (fill == 1) {
        XColor c{};
        c.pixel = pixel;
        LCDAreaRaw(x1, y1, x2, y2, c);
    } else if (fill == 0) {
        DrawLine(h, x1, y1, x1, y2, pixel);
        DrawLine(h, x1, y2, x2, y2, pixel);
        DrawLine(h, x2, y2, x2, y1, pixel);
        DrawLine(h, x2, y1, x1, y1, pixel);
    } else {
        return 0;
    }
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDAreaInvert(int x1, int y1, int x2, int y2)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || x2 <= x1 || y2 <= y1) return 0;
    if (InvertFast(h, x1, y1, x2, y2, [](int, int) { return true; })) {
        talvik::LCDAutoRefresh();
        return 0;
    }
    for (int x = std::max(x1, 0); x < std::min(x2, h->width); ++x)
        for (int y = std::max(y1, 0); y < std::min(y2, h->height); ++y) LCDPixelInvert(x, y);
    return 0;
}

int LCDCircle(int x, int y, int size, int colour, int fill)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || size < 0) return 0;  // a negative diameter draws nothing
    XColor c = LCDRGBtoXCol(colour);
    XSetForeground(h->display, h->gc, c.pixel);
    int left = x - size / 2;
    int top = y - size / 2;
    auto s = static_cast<unsigned>(size);
    if (fill == 1)
        XFillArc(h->display, h->window, h->gc, left, top, s, s, 0, 23040);
    else
        XDrawArc(h->display, h->window, h->gc, left, top, s, s, 0, 23040);
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDCircleInvert(int x, int y, int r)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || r < 0 || r > 65535) return 0;  // a disc beyond any window: nothing to see
    auto halfHeight = [=](int i) {
        double d = static_cast<double>(r) * r - static_cast<double>(i - x) * (i - x);
        return static_cast<int>(std::sqrt(d));
    };
    auto inDisc = [&](int i, int j) {
        int hh = halfHeight(i);
        return j >= y - hh && j <= y + hh;
    };
    const long long left = static_cast<long long>(x) - r, right = static_cast<long long>(x) + r;
    const long long top = static_cast<long long>(y) - r, bottom = static_cast<long long>(y) + r;
    if (left > h->width || right < 0 || top > h->height || bottom < 0) {
        talvik::LCDAutoRefresh();
        return 0;
    }
    if (!InvertFast(h, static_cast<int>(left), static_cast<int>(top), static_cast<int>(right) + 1,
                    static_cast<int>(bottom) + 1, inDisc))
        for (int i = std::max(static_cast<int>(left), 0); i <= std::min(static_cast<int>(right), h->width - 1); ++i) {
            int hh = halfHeight(i);
            for (int j = std::max(y - hh, 0); j <= std::min(y + hh, h->height - 1); ++j) InvertOne(i, j);
        }
    talvik::LCDAutoRefresh();
    return 0;
}

LCDBox LCDTextBar(int row, int col, int len, int percent, XColor colour)
{
    LCDBox box{};
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return box;
    const int savedX = gCurPosX;
    const int savedY = gCurPosY;
    auto toInt = [](double v) { return static_cast<int>(std::clamp(v, -1e6, 1e6)); };
    box.x = talvik::LCDCellX(h, col);
    box.y = toInt(h->textOriginY + (row - 1.15) * h->charHeight);
    box.height = toInt(h->charHeight * 1.5);
    box.width = toInt(static_cast<double>(h->charWidth) * len);
    // A negative share fills nothing (rather than a rectangle left of the bar).
    const int filled = toInt(box.x + static_cast<double>(static_cast<long long>(box.width) * percent) / 100.0);
    if (filled > box.x) LCDAreaRaw(box.x, box.y, filled, box.y + box.height, colour);

    const XColor savedFg = h->fgColor;
    const XColor savedBg = h->bgColor;
    const unsigned char savedTransparent = h->transparent;
    LCDSetColorRaw(LCDPixelInvertRaw(colour), colour, 1);
    LCDSetPrintf(row, col > INT_MAX - 45 ? INT_MAX : col + 45, "%3d%%", percent);
    if (gLCDHandle == h) {
        LCDSetColorRaw(savedFg, savedBg, savedTransparent);
        gCurPosX = savedX;
        gCurPosY = savedY;
    }
    return box;
}
