// lcd_grid.cpp - the window's size, its current font and the wait for the
// server, for callers outside the library (lcd_grid_internal.h).
// Depends on: lcd.h, lcd_grid_internal.h, lcd_internal.h (the list's rows).
#include <X11/Xatom.h>  // Required for: XA_FONT

#include "lcd.h"
#include "lcd_grid_internal.h"
#include "lcd_internal.h"

bool talvik::LCDCurrentGrid(LCDGrid* out)
{
    const LCDHandle* h = gLCDHandle;
    if (h == nullptr) return false;
    if (out == nullptr) return true;
    out->width = h->width;
    out->height = h->height;
    out->originX = h->textOriginX;
    out->originY = h->textOriginY;
    out->charWidth = h->charWidth;
    out->charHeight = h->charHeight;
    // Without a font record the cell's three quarters stand for the ascent.
    out->ascent = h->font != nullptr ? h->font->ascent : h->charHeight * 3 / 4;
    out->descent = h->font != nullptr ? h->font->descent : h->charHeight - out->ascent;
    out->maxAscent = h->font != nullptr ? h->font->max_bounds.ascent : h->charHeight * 3 / 4;
    out->foreground = h->fgColor;
    return true;
}

int talvik::LCDListItemRows(bool scroll)
{
    LCDHandle* h = gLCDHandle;
    if (h == nullptr) return 0;
    return LCDListCountFor(h, scroll);
}

void talvik::LCDSync()
{
    if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
}

std::string talvik::LCDCurrentFontName()
{
    const LCDHandle* h = gLCDHandle;
    unsigned long atom = 0;
    if (h == nullptr || h->font == nullptr || !XGetFontProperty(h->font, XA_FONT, &atom)) return {};
    char* name = XGetAtomName(h->display, static_cast<Atom>(atom));
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
}
