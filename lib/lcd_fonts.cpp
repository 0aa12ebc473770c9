// lcd_fonts.cpp - fonts and colours on the open connection: the start-up font
// table, the font families of LCDSetFont, cell sizes measured without
// selecting a font, and the colour lookups. Each font, pattern and colour is
// asked of the server once per connection and kept in the display's record,
// so a font switch costs no round trip.
// Depends on: the display's record (lcd_state.cpp), Xlib.
#include <algorithm>  // Required for: std::max
#include <cstdio>
#include <string>

#include "lcd.h"
#include "lcd_internal.h"
#include "message_internal.h"

namespace {

constexpr const char* kFontNotLoaded = "Cannot load font ";
constexpr const char* kNoFontMatches = "No font matches ";
// The wording repeats kFallbackSize and the sizes in kStartFonts, so a change to either has to be
// made here too.
constexpr const char* kStartFontSize = "Invalid Font Size: Defaulting to 14..., choose 8, 10, 12, 14, 18 or 24\n";

// One start-up choice: the size is the lookup key, and both names are complete, so no pattern
// search is needed for them.
struct StartFont {
    int size;
    const char* normal;
    const char* bold;
};
constexpr StartFont kStartFonts[] = {
    {8, "-adobe-courier-medium-r-normal--11-80-100-100-m-60-iso8859-1",
     "-adobe-courier-bold-r-normal--11-80-100-100-m-60-iso8859-1"},
    {10, "-adobe-courier-medium-r-normal--14-100-100-100-m-90-iso8859-1",
     "-adobe-courier-bold-r-normal--14-100-100-100-m-90-iso8859-1"},
    {12, "-adobe-courier-medium-r-normal--17-120-100-100-m-100-iso8859-1",
     "-adobe-courier-bold-r-normal--17-120-100-100-m-100-iso8859-1"},
    {14, "-adobe-courier-medium-r-normal--20-140-100-100-m-110-iso8859-1",
     "-adobe-courier-bold-r-normal--20-140-100-100-m-110-iso8859-1"},
    {18, "-adobe-courier-medium-r-normal--25-180-100-100-m-150-iso8859-1",
     "-adobe-courier-bold-r-normal--25-180-100-100-m-150-iso8859-1"},
    {24, "-adobe-courier-medium-r-normal--34-240-100-100-m-200-iso8859-1",
     "-adobe-courier-bold-r-normal--34-240-100-100-m-200-iso8859-1"},
};
// Has to stay a size listed in kStartFonts, or the second lookup in LCDChooseStartFont finds
// nothing and the font names are left as they were.
constexpr int kFallbackSize = 14;

// Font families by fontType; the XLFD pattern takes the size in tenths of a point.
constexpr const char* kFontFamilies[3] = {"helvetica", "times", "courier"};

// Exact match only: 11 gives null, not the row for 10 or 12. The result points into the constant
// table, so it never expires and is not freed.
const StartFont* FindStartFont(int size)
{
    for (const auto& f : kStartFonts)
        if (f.size == size) return &f;
    return nullptr;
}

// The insert succeeds only for a new key, which keeps a repeated failure from flooding the
// messages. The key joins message and name, so one name can still be reported once under each
// message. LCDForgetFonts leaves this set alone.
void ReportOnce(const char* what, const std::string& name)
{
    if (talvik::LCDStateRecord().reported.insert(what + name).second)
        talvik::TalvikMessagef(talvik::kMessageError, "%s%s\n", what, name.c_str());
}

}  // namespace

// The type indexes kFontFamilies unchecked, so it must be 0 to 2; a variation other than 1 means
// medium. Type 2, variation 1, size 14 gives "-*-courier-bold-r-*-*-*-140-100-100-*-*-*".
std::string talvik::LCDFontPattern(int type, int variation, int size)
{
    return std::string("-*-") + kFontFamilies[type] + (variation == 1 ? "-bold" : "-medium") + "-r-*-*-*-" +
           std::to_string(size * 10) + "-100-100-*-*-*";
}

bool talvik::LCDKnownFontSize(int size)
{
    return FindStartFont(size) != nullptr;
}

// Returns the size really in effect: asking for 11 reports the fault, fills in the names for 14
// and returns 14. Only names are set here; no font is loaded.
int talvik::LCDChooseStartFont(int fontSize)
{
    const StartFont* start = FindStartFont(fontSize);
    if (start == nullptr) {
        talvik::TalvikMessage(talvik::kMessageFault, kStartFontSize);
        fontSize = kFallbackSize;
        start = FindStartFont(kFallbackSize);
    }
    if (start == nullptr) return fontSize;  // not met: the table holds the fallback size
    std::snprintf(FONTDEFAULT, sizeof FONTDEFAULT, "%s", start->normal);
    std::snprintf(FONTBOLD, sizeof FONTBOLD, "%s", start->bold);
    // Copies FONTBOLD, so it has to follow the line that fills it.
    std::snprintf(MENUFONT, sizeof MENUFONT, "%s", FONTBOLD);
    return fontSize;
}

// The cache owns the font: callers must not free it, and the pointer is good only until
// LCDForgetFonts runs.
XFontStruct* talvik::LCDCachedFont(LCDHandle* h, const std::string& name)
{
    auto& fonts = LCDStateRecord().fonts;
    auto it = fonts.find(name);
    if (it != fonts.end()) return it->second;
    XFontStruct* f = XLoadQueryFont(h->display, name.c_str());
    // A failed load is stored as null as well, so a missing font is not asked for again on each
    // call.
    fonts.emplace(name, f);
    if (f == nullptr) ReportOnce(kFontNotLoaded, name);
    return f;
}

// Returns the first matching font name, or an empty string when there is none. The reference is to
// the stored entry, so it must not be kept past LCDForgetFonts.
const std::string& talvik::LCDCachedPattern(LCDHandle* h, const std::string& pattern)
{
    auto& patterns = LCDStateRecord().patterns;
    auto it = patterns.find(pattern);
    if (it != patterns.end()) return it->second;
    int count = 0;
    std::string first;
    if (char** names = XListFonts(h->display, pattern.c_str(), 100, &count)) {
        // The name is copied because XFreeFontNames releases the whole list.
        if (count > 0) first = names[0];
        XFreeFontNames(names);
    }
    if (first.empty()) ReportOnce(kNoFontMatches, pattern);
    return patterns.emplace(pattern, first).first->second;
}

// The width of "a" stands for every character, which is exact only for fixed-width fonts. Both
// sizes are at least 1, so a caller may divide by them. The font must not be null.
talvik::LCDCell talvik::LCDCellOf(XFontStruct* f)
{
    return {std::max(f->max_bounds.ascent + f->max_bounds.descent, 1), std::max(XTextWidth(f, "a", 1), 1)};
}

// With no name, or a font that fails to load, the answer is the cell of the font now in use, again
// at least 1 by 1.
talvik::LCDCell talvik::LCDCellOfFont(LCDHandle* h, const char* name)
{
    XFontStruct* f = name != nullptr ? LCDCachedFont(h, name) : nullptr;
    if (f != nullptr) return LCDCellOf(f);
    return {std::max(h->charHeight, 1), std::max(h->charWidth, 1)};
}

// Keeps the record's font, its measurements and the graphics context in step. The sizes are stored
// without the lower limit of 1, which is why LCDCellOfFont applies it again.
void talvik::LCDUseFont(LCDHandle* h, XFontStruct* f)
{
    h->font = f;
    h->charHeight = f->max_bounds.ascent + f->max_bounds.descent;
    h->charWidth = XTextWidth(f, "a", 1);
    XSetFont(h->display, h->gc, f->fid);
}

// Needs the connection still open, since XFreeFont sends a request on it. Pixel values and font
// ids mean nothing on another connection, so all four caches are emptied together.
void talvik::LCDForgetFonts(Display* d)
{
    LCDState& s = LCDStateRecord();
    // Null entries are remembered load failures and have nothing to free.
    for (auto& [name, f] : s.fonts)
        if (f != nullptr) XFreeFont(d, f);
    s.fonts.clear();
    s.patterns.clear();
    s.namedColours.clear();
    s.rgbColours.clear();
}

XColor LCDGetColorFromName(const char* name)
{
    XColor c{};
    LCDHandle* h = gLCDHandle;
    if (h == nullptr || name == nullptr) return c;
    auto& named = talvik::LCDStateRecord().namedColours;
    auto it = named.find(name);
    if (it != named.end()) return it->second;
    // Receives the colour as the database defines it and is dropped; c gets the nearest one the
    // screen can show, along with its pixel.
    XColor exact{};
    // An unknown name or a full colormap gives pixel 0 with what was asked.
    XAllocNamedColor(h->display, h->colormap, name, &c, &exact);
    named.emplace(name, c);
    return c;
}

// Each 8-bit part moves to the high byte of a 16-bit one: 0x123456 becomes red 0x1200, green
// 0x3400, blue 0x5600. Without a connection these parts come back with pixel 0, and nothing is
// cached.
XColor LCDRGBtoXCol(int rgb)
{
    XColor c{};
    auto v = static_cast<unsigned>(rgb);
    c.red = static_cast<unsigned short>((v >> 8) & 0xFF00);
    c.green = static_cast<unsigned short>(v & 0xFF00);
    c.blue = static_cast<unsigned short>((v << 8) & 0xFFFF);
    c.flags = DoRed | DoGreen | DoBlue;
    LCDHandle* h = gLCDHandle;
    if (h == nullptr) return c;
    auto& colours = talvik::LCDStateRecord().rgbColours;
    auto it = colours.find(rgb);
    if (it != colours.end()) return it->second;
    // On success this overwrites the parts in c with those really allocated, so the cached colour
    // may differ slightly from the one asked for.
    XAllocColor(h->display, DefaultColormap(h->display, 0), &c);
    colours.emplace(rgb, c);
    return c;
}
