// lcd_list.cpp - the list widget: a titled list of items, one per row, with
// an optional pair of scroll rows and a marker in front of the active row.
//
// The program owns the list record; the display keeps a pointer to it and
// reads it at every drawing. The widget reads no touches: each drawing
// rebuilds the key module's touch map, so that a touch on an item row or a
// scroll row gives that row's key code.
// Depends on: lcd_settings.cpp (record, fonts, colours, areas), the window
// (event pump), lcd_layout.cpp, lcd_text.cpp (positioned text), lcd_menu.cpp
// (frames, menu bar), key.cpp (touch map).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "key.h"
#include "lcd.h"
#include "lcd_internal.h"

namespace {

constexpr const char* kScrollUpText = "SCROLL UP";
constexpr const char* kScrollDownText = "SCROLL DOWN";
constexpr const char* kMarker = "> ";
constexpr int kLabelColumn = 2;
constexpr int kScrollTextColumn = 1;

// The current list, or null when there is no display or no list.
LCDListMenu* CurrentList()
{
    LCDHandle* h = talvik::LCDReady();
    return h == nullptr ? nullptr : h->list;
}

// Row k of the list: a fill inside a black frame.
void PaintRow(const LCDHandle* h, int k, int rowHeight, XColor fill)
{
    const int top = k * rowHeight;
    LCDAreaRaw(1, top + 1, h->width, top + rowHeight, fill);
    LCDFrame(0, top, h->width - 1, top + rowHeight - 1, LCDGetColorFromName("black"));
}

// Text of a fixed-size record field, printed as it is (a per cent sign is no
// format) and never read past the field.
void PrintField(int row, int column, const char* text, size_t size)
{
    const int length = static_cast<int>(strnlen(text, size));
    LCDSetPrintf(row, column, "%.*s", length, text);
}

void PrintMarker(int row)
{
    LCDTextStyle style{};
    style.color = LCDGetColorFromName("black");
    std::snprintf(style.fontName, sizeof style.fontName, "%s", talvik::kLCDListFont);
    LCDSetPrintfFont(row, 0, style, "%s", kMarker);
}

void DrawRows(LCDHandle* h, const LCDListMenu& l, const talvik::LCDListRows& rows);

// Draws the current list, when there is one to show, and rebuilds the touch
// map behind it. Fonts, colours and background mode come back as they were.
//
// While it draws, the list's text rows start from the list font's own text
// origin (the display's rule for the origin, applied to the list font), so
// each text sits in its box whatever the start-up font. Refreshes wait until
// the end: an event handled halfway (a redraw of the menu bar) would find
// the list's font and origin in place.
void DrawList(LCDHandle* h)
{
    const LCDListMenu* list = h->list;
    if (list == nullptr || (h->mode & talvik::kModeList) == 0 || list->count == 0) return;

    {
        talvik::LCDDrawingState keep(h);
        const int savedOriginY = h->textOriginY;
        const int savedAutoRefresh = AUTOREFRESH;
        AUTOREFRESH = 0;
        LCDSetFontRaw(talvik::LCDListFontName(h));
        DrawRows(h, *list, talvik::LCDListRowsNow(h));
        h->textOriginY = savedOriginY;
        AUTOREFRESH = savedAutoRefresh;
    }
    KEYSetTM(KEY_TM_LIST);
}

// The title, the scroll rows and the item rows, in the list font.
void DrawRows(LCDHandle* h, const LCDListMenu& l, const talvik::LCDListRows& rows)
{
    const LCDListMenu* list = &l;
    const int C = rows.cell;
    const int R = rows.rowHeight;
    const int N = rows.count;
    h->textOriginY = C / 2 - 2 + C;
    const XColor black = LCDGetColorFromName("black");

    PaintRow(h, 0, R, list->bgColor);
    LCDSetColorRaw(list->fgColor, list->bgColor, 1);
    PrintField(0, 0, list->title, sizeof list->title);

    // Item rows firstRow..lastRow. Without scrolling they run to row `count`,
    // past the bottom of the window; rows that would start below it are
    // left out, as nothing of them could be seen.
    int firstRow = 1;
    int lastRow = 0;
    if (list->scroll != 0) {
        const XColor red = LCDGetColorFromName("red");
        PaintRow(h, 1, R, red);
        PrintField(2, kScrollTextColumn, kScrollUpText, std::strlen(kScrollUpText));
        PaintRow(h, N, R, red);
        PrintField(2 * N, kScrollTextColumn, kScrollDownText, std::strlen(kScrollDownText));
        firstRow = 2;
        lastRow = N - 1;
    } else {
        lastRow = std::min(list->count, (h->height - 1) / R);
    }

    for (int k = firstRow; k <= lastRow; ++k) {
        const int p = k - firstRow;  // visible position
        const long long index = static_cast<long long>(list->start) + p;
        if (index < 0 || index >= list->count || list->items == nullptr) {
            PaintRow(h, k, R, black);
            continue;
        }
        const LCDMenuEntry& item = list->items[index];
        PaintRow(h, k, R, item.bgColor);
        LCDSetColorRaw(item.fgColor, item.bgColor, 1);
        PrintField(2 * k, kLabelColumn, item.label, sizeof item.label);
        if (p == list->active) PrintMarker(2 * k);
    }
}

}  // namespace

int LCDList(LCDListMenu* list)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    h->list = list;
    if (list == nullptr) {
        // No list is shown; the touch map stays as it is.
        LCDSetMode(talvik::kModeClearList);
        return 0;
    }
    LCDSetMode(talvik::kModeList);
    DrawList(h);
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDSetList(LCDListMenu* list)
{
    return LCDList(list);
}

LCDListMenu* LCDGetList()
{
    return CurrentList();
}

int LCDListCount()
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    // The rows the current list draws and answers touches for; without one, those of a list without scrolling.
    return talvik::LCDListCountFor(h, h->list != nullptr && h->list->scroll != 0);
}

int LCDListIndex(int pos)
{
    if (LCDListMenu* list = CurrentList()) list->active = pos;
    return 0;
}

LCDMenuEntry* LCDListActiveItem()
{
    const LCDListMenu* list = CurrentList();
    if (list == nullptr || list->items == nullptr) return nullptr;
    // The item on the marked row, the one the user sees marked.
    const long long index = static_cast<long long>(list->start) + list->active;
    if (index < 0 || index >= list->count) return nullptr;
    return &list->items[index];
}

LCDBox* LCDListBox(int pos)
{
    auto* box = static_cast<LCDBox*>(std::calloc(1, sizeof(LCDBox)));
    const LCDHandle* h = talvik::LCDReady();
    if (box == nullptr || h == nullptr) return box;
    const long long rowHeight = talvik::LCDListRowsNow(h).rowHeight;
    box->x = 0;
    box->y = static_cast<int>(
        std::clamp(rowHeight * (pos + 1LL), static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
    box->height = static_cast<int>(rowHeight);
    box->width = h->width;
    return box;
}

int LCDListScrollUp()
{
    LCDListMenu* list = CurrentList();
    if (list != nullptr && list->scroll != 0 && list->start > 0) --list->start;
    return 0;
}

int LCDListScrollDown()
{
    // Scrolling stops with the last item in the first item row.
    LCDListMenu* list = CurrentList();
    if (list != nullptr && list->scroll != 0 && list->start < static_cast<long long>(list->count) - 1) ++list->start;
    return 0;
}

int LCDRefresh()
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    LCDDrawMenu();
    DrawList(h);
    LCDRefresh3();
    return 0;
}

int LCDRefresh2()
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    DrawList(h);
    LCDRefresh3();
    return 0;
}
