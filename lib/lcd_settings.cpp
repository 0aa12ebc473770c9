// lcd_settings.cpp - the guarded calls on the display's record: colours and
// the current font, the mode word, the filled rectangle, pixel read-back and
// the frame-buffer information; and the small helpers every drawing file
// shares (formatting, text cells, the refresh after output).
// Depends on: the display's window (the guard, the refresh), fonts and
// colours (lcd_fonts.cpp), Xlib.
#include <X11/Xutil.h>  // Required for: XGetPixel, XDestroyImage

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "lcd.h"
#include "lcd_internal.h"
#include "message_internal.h"

namespace {

constexpr const char* kBadFontSize = "invalid font size, please select from : 8, 10, 12, 14, 18, 24\n";

}  // namespace

std::string talvik::LCDFormat(const char* format, va_list args)
{
    if (format == nullptr) return {};
    // One pass for the usual short text; a second, from a copy, for a long one.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        // The analyzer does not follow va_copy of a parameter; `copy` is initialised above.
        std::vsnprintf(text.data(), text.size(), format, copy);  // NOLINT(clang-analyzer-valist.Uninitialized)
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return text;
}

void talvik::LCDAutoRefresh()
{
    if (AUTOREFRESH != 0) LCDRefresh3();
}

int talvik::LCDCellX(const LCDHandle* h, long long column)
{
    long long x = h->textOriginX + column * h->charWidth;
    return static_cast<int>(std::clamp(x, -1000000LL, 1000000LL));
}

int talvik::LCDCellY(const LCDHandle* h, long long row)
{
    long long y = h->textOriginY + row * h->charHeight;
    return static_cast<int>(std::clamp(y, -1000000LL, 1000000LL));
}

bool talvik::LCDComplementIsExact(const LCDHandle* h)
{
    Visual* v = DefaultVisual(h->display, h->screenNum);
    return v->c_class == TrueColor && v->red_mask == 0xFF0000 && v->green_mask == 0x00FF00 && v->blue_mask == 0x0000FF;
}

int LCDSetColorRaw(XColor fg, XColor bg, unsigned char transparent)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    h->fgColor = fg;
    h->bgColor = bg;
    h->transparent = transparent;
    return 0;
}

int LCDSetColor(int fg, int bg)
{
    if (talvik::LCDReady() == nullptr) return 0;
    XColor f = LCDRGBtoXCol(fg);
    XColor b = LCDRGBtoXCol(bg);
    return LCDSetColorRaw(f, b, 16);
}

int LCDSetFontRaw(const char* name)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || name == nullptr) return 1;
    XFontStruct* f = talvik::LCDCachedFont(h, std::string(name, strnlen(name, 199)));
    if (f == nullptr) return 1;  // the current font stays
    talvik::LCDUseFont(h, f);
    return 0;
}

int LCDSetFont(int type, int variation)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 1;
    if (!talvik::LCDKnownFontSize(h->fontSize)) {
        talvik::TalvikError(kBadFontSize);
        return 1;
    }
    if (type < 0 || type > 2) {
        talvik::TalvikMessagef(talvik::kMessageError, "invalid fontType received %d\n", type);
        return 1;
    }
    const std::string& name = talvik::LCDCachedPattern(h, talvik::LCDFontPattern(type, variation, h->fontSize));
    if (name.empty()) return 1;
    XFontStruct* f = talvik::LCDCachedFont(h, name);
    if (f == nullptr) return 1;
    h->fontType = type;
    h->fontVariation = variation;
    talvik::LCDUseFont(h, f);
    return 0;
}

int LCDSetFontSize(int size)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 1;
    if (!talvik::LCDKnownFontSize(size)) {
        talvik::TalvikError(kBadFontSize);
        return 1;
    }
    h->fontSize = size;
    LCDSetFont(h->fontType, h->fontVariation);
    return 0;
}

int LCDAreaRaw(int x1, int y1, int x2, int y2, XColor colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    XSetForeground(h->display, h->gc, colour.pixel);
    // Corners in either order fill the same rectangle; the far column and row stay out.
    int left = std::min(x1, x2);
    int top = std::min(y1, y2);
    unsigned w = talvik::LCDSpan(x1, x2);
    unsigned ht = talvik::LCDSpan(y1, y2);
    if (w > 0 && ht > 0) XFillRectangle(h->display, h->window, h->gc, left, top, w, ht);
    return 0;
}

unsigned long talvik::LCDPixelValue(LCDHandle* h, int x, int y)
{
    XErrorHandler old = XSetErrorHandler(LCDAppErrHandler);
    XImage* img = nullptr;
    if (x >= 0 && y >= 0 && x < h->width && y < h->height)
        img = XGetImage(h->display, h->window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSetErrorHandler(old);
    unsigned long pixel = 0;
    if (img == nullptr || h->xError != 0)
        pixel = LCDGetColorFromName("white").pixel;
    else
        pixel = XGetPixel(img, 0, 0);
    h->xError = 0;
    if (img != nullptr) XDestroyImage(img);
    return pixel;
}

XColor LCDGetPixelRaw(int x, int y)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) {
        XColor white{};
        white.red = white.green = white.blue = 0xFFFF;
        return white;
    }
    XErrorHandler old = XSetErrorHandler(LCDAppErrHandler);
    // X carries 16-bit coordinates: a farther point would wrap into the window.
    const bool far = x < -32768 || x > 32767 || y < -32768 || y > 32767;
    XImage* img = far ? nullptr : XGetImage(h->display, h->window, x, y, 1, 1, AllPlanes, XYPixmap);
    XColor c{};
    // Outside the window, or while it is not viewable, no image comes back.
    if (h->xError != 0 || img == nullptr) {
        c = LCDGetColorFromName("white");
        h->xError = 0;
    } else {
        c.pixel = XGetPixel(img, 0, 0);
    }
    XSetErrorHandler(old);
    if (img != nullptr) XDestroyImage(img);
    XQueryColor(h->display, h->colormap, &c);
    return c;
}

int LCDSetMode(int mode)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    h->mode |= mode & talvik::kModeBits;
    // Setting comes before clearing: LCDSetMode(0x1010) leaves the list bit clear.
    for (const auto& c : talvik::kModeClears)
        if ((mode & c.request) != 0) h->mode &= ~c.clears;
    return 0;
}

int LCDGetMode()
{
    LCDHandle* h = talvik::LCDReady();
    return h == nullptr ? 0 : h->mode;
}

int LCDResetMode(int mode)
{
    LCDHandle* h = talvik::LCDReady();
    if (h != nullptr) h->mode = mode & talvik::kModeByte;
    return 0;
}

int LCDGetFBInfo(LCDFBInfo* info)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || info == nullptr) return 0;
    int cw = h->charWidth > 0 ? h->charWidth : 1;
    int ch = h->charHeight > 0 ? h->charHeight : 1;
    info->width = h->width;
    info->height = h->height;
    info->reserved = 0;
    info->cursorX = gCurPosX;
    info->cursorY = gCurPosY;
    info->maxCol = (h->width - h->textOriginX) / cw - 1;
    info->maxRow = (h->height - h->textOriginY) / ch - 1;
    return 0;
}
