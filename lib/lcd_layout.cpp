// lcd_layout.cpp - where the soft-key bar and the list rows lie, and the
// drawing state kept around their drawing. The menu bar, the list and the
// touch map all measure with these, so what is drawn and what a touch hits
// cannot drift apart.
// Depends on: the display core (fonts, colours), lcd_internal.h.
#include <algorithm>  // Required for: std::max

#include "lcd.h"
#include "lcd_internal.h"

talvik::LCDDrawingState::LCDDrawingState(LCDHandle* h, int parts)
    : parts_(parts), type_(h->fontType), variation_(h->fontVariation), size_(h->fontSize), fg_(h->fgColor),
      bg_(h->bgColor), transparent_(h->transparent)
{
}

talvik::LCDDrawingState::~LCDDrawingState()
{
    if ((parts_ & kFont) != 0) {
        LCDSetFont(type_, variation_);
        LCDSetFontSize(size_);
    }
    if ((parts_ & kColours) != 0) LCDSetColorRaw(fg_, bg_, transparent_);
}

talvik::LCDSoftKeyBar talvik::LCDSoftKeys(LCDHandle* h, const char* font)
{
    LCDSetFontRaw(font);
    const int W = h->width;
    const int H = h->height;
    const int rowH = h->charHeight > 0 ? h->charHeight : 1;
    const int colW = h->charWidth > 0 ? h->charWidth : 1;
    return {W / 4,
            static_cast<int>(H - 2.2 * rowH),
            static_cast<int>(H - 2.2 * rowH + 1.0),
            H / rowH - 2,
            (W / colW) / 4,
            H - 2 * rowH};
}

talvik::LCDListRows talvik::LCDListRowsNow(const LCDHandle* h)
{
    const int cell = std::max(h->charHeight, 1);
    return {cell, 2 * cell, std::max(h->height / (2 * cell) - 2, 1)};
}
