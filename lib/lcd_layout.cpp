// lcd_layout.cpp - where the soft-key bar and the list rows lie, and the
// drawing state kept around their drawing. The menu bar, the list and the
// touch map all measure with these, so what is drawn and what a touch hits
// cannot drift apart.
// Each measures in a font's cell without selecting the font.
// Depends on: lcd_settings.cpp and lcd_fonts.cpp (fonts, colours), lcd_internal.h.
#include <algorithm>  // Required for: std::max, std::clamp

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

talvik::LCDSoftKeyBar talvik::LCDSoftKeys(const LCDHandle* h, LCDCell cell)
{
    const int W = h->width;
    const int H = h->height;
    const int rowH = cell.height;
    const int colW = cell.width;
    return {W / 4,
            static_cast<int>(H - 2.2 * rowH),
            static_cast<int>(H - 2.2 * rowH + 1.0),
            H / rowH - 2,
            (W / colW) / 4,
            H - 2 * rowH};
}

talvik::LCDListRows talvik::LCDListRowsFor(const LCDHandle* h, int cellHeight)
{
    const int cell = std::max(cellHeight, 1);
    return {cell, 2 * cell, std::max(h->height / (2 * cell) - 2, 1)};
}

talvik::LCDListRows talvik::LCDListRowsNow(const LCDHandle* h)
{
    return LCDListRowsFor(h, h->charHeight);
}

talvik::LCDListRows talvik::LCDListRowsOfList(LCDHandle* h)
{
    return LCDListRowsFor(h, LCDCellOfFont(h, LCDListFontName(h)).height);
}

int talvik::LCDListItemRowsFor(LCDHandle* h, bool scroll)
{
    const int n = LCDListRowsOfList(h).count;
    return scroll ? std::clamp(n - 2, 0, kLCDListTouchRowsScroll) : std::clamp(n - 1, 0, kLCDListTouchRows);
}

int talvik::LCDListCountFor(LCDHandle* h, bool scroll)
{
    return std::max(LCDListItemRowsFor(h, scroll), 1);  // a caller may divide by it
}

const char* talvik::LCDListFontName(LCDHandle* h)
{
    return LCDCachedFont(h, kLCDListFont) != nullptr ? kLCDListFont : FONTDEFAULT;
}
