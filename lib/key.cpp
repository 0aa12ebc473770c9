// key.cpp - the touch map and the key calls.
//
// Touches arrive as button presses that the display's event pump queues and
// keeps in gMousePosX, gMousePosY and gMouseButton (the latest press); this
// module finds the region that holds the press and answers with its key code.
// The waiting calls sleep in the touch queue's wait; wheel turns and
// exposures never end them.
// Depends on: the display (lcd.h: geometry, fonts, event pump; lcd_internal.h:
// the soft-key bar and list rows), touch_internal.h (the wait).
#include "key.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "lcd.h"
#include "lcd_internal.h"
#include "touch_internal.h"

int KEY_INITIAL = 0;
TouchMap* gTouchMap = nullptr;
int key_esc = -1;

namespace {

constexpr int kFirstListRegion = 4;  // up to 29 (up to 27 with scrolling): lcd_internal.h's counts
constexpr int kScrollUpRegion = 30;
constexpr int kScrollDownRegion = 31;
constexpr int kEscapeOn = static_cast<int>(0x80000000U);

bool ListScrolls()
{
    const LCDHandle* h = gLCDHandle;
    return h != nullptr && h->list != nullptr && h->list->scroll != 0;
}

bool ValidIndex(int index)
{
    return index >= 0 && index < KEY_REGIONS;
}

void Guard()
{
    if (KEY_INITIAL != 1 || gTouchMap == nullptr) KEYInit();
}

// Sleeps until the next touch is queued. A wait without a display could never
// end: the display has said why. A cancel cannot be reported here: the wait goes on.
void AwaitTouch()
{
    while (talvik::TouchWait(-1) != talvik::TouchWaitEnd::kTouch) {
        if (gLCDHandle != nullptr) continue;
        std::fflush(stdout);
        std::exit(1);
    }
}

}  // namespace

int KEYInit()
{
    if (KEY_INITIAL == 1 && gTouchMap != nullptr) return 1;
    // A map that a list drawing built before the first key call stays: its
    // list rows must answer the first touch.
    if (gTouchMap == nullptr) {
        gTouchMap = new TouchMap{};
        KEYSetTM(KEY_TM_MENU);
    }
    KEY_INITIAL = 1;
    return 0;
}

int KEYSetTM(int mode)
{
    if (LCD_INITIAL != 1) LCDInit();
    if (gTouchMap == nullptr) gTouchMap = new TouchMap{};
    TouchMap& map = *gTouchMap;
    map.mode = mode;
    for (auto& r : map.region) r.x1 = r.y1 = r.x2 = r.y2 = 0;
    LCDHandle* h = gLCDHandle;
    if (h == nullptr) return mode;

    // Measured in the fonts the display draws in, none of them selected.
    const int W = h->width;
    const talvik::LCDSoftKeyBar bar = talvik::LCDSoftKeys(h, talvik::LCDCellOfFont(h, FONTDEFAULT));
    const int S = ListScrolls() ? 1 : 0;
    // The list's rows and scroll rows lie where the list draws them, in the
    // height of its own font.
    const talvik::LCDListRows rows = talvik::LCDListRowsOfList(h);
    const int L = rows.rowHeight;
    const int N = rows.count;

    // Item row r lies on list row r + 1 (r + 2 below SCROLL UP), clear of the
    // scroll rows, as many as the list's count of them says.
    if (mode == KEY_TM_LIST) {
        const int items = talvik::LCDListItemRowsFor(h, S == 1);
        for (int r = 0; r < items; ++r) {
            const int i = kFirstListRegion + r;
            map.region[i] = {map.region[i].tag, 0, L * (r + 1 + S), W, L * (r + 2 + S)};
        }
    }
    for (int k = 0; k < 4; ++k)
        map.region[k] = {map.region[k].tag, bar.keyWidth * k, bar.touchTop, bar.keyWidth * (k + 1), h->height};
    if (S == 1) {
        map.region[kScrollUpRegion] = {map.region[kScrollUpRegion].tag, 0, L, W, 2 * L};
        map.region[kScrollDownRegion] = {map.region[kScrollDownRegion].tag, 0, L * N, W, L * (N + 1)};
    }
    return mode;
}

int KEYGetTM(TouchMap** out)
{
    Guard();
    if (out != nullptr) *out = gTouchMap;
    return gTouchMap->mode;
}

int KEYSetRegion(int index, TouchRegion* r)
{
    Guard();
    if (ValidIndex(index) && r != nullptr) gTouchMap->region[index] = *r;
    return 0;
}

int KEYGetRegion(int index, TouchRegion* r)
{
    Guard();
    if (ValidIndex(index) && r != nullptr) *r = gTouchMap->region[index];
    return 0;
}

int KEYNoTouch(int unused)
{
    (void)unused;
    Guard();
    return gMouseButton == 1 ? 0 : 1;
}

int KEYGetRaw(TouchState* t)
{
    Guard();
    if (t == nullptr) return 0;
    t->x = gMousePosX;
    t->y = gMousePosY;
    t->button = gMouseButton;
    return 0;
}

int KEYDecode(TouchState* t)
{
    if (LCD_INITIAL != 1) LCDInit();
    Guard();
    if (t == nullptr) return 0;
    for (int i = 0; i < KEY_REGIONS; ++i) {
        if (KEYInside(t->x, t->y, gTouchMap->region[i]) == 0) continue;
        if (i == kScrollUpRegion && ListScrolls()) return 0x20000000;
        if (i == kScrollDownRegion && ListScrolls()) return 0x10000000;
        return static_cast<int>(1U << i);
    }
    return 0;
}

int KEYRelease()
{
    delete gTouchMap;
    gTouchMap = nullptr;
    return 0;
}

int KEYInside(int x, int y, TouchRegion r)
{
    return (r.x1 <= x && x <= r.x2 && r.y1 <= y && y <= r.y2) ? 1 : 0;
}

int KEYIdle(int unused)
{
    (void)unused;
    Guard();
    return 0;
}

int KEYRead()
{
    Guard();
    LCDRefresh3();
    TouchState t{};
    KEYGetRaw(&t);
    if (gMouseButton != 1) return 0;
    talvik::TouchDrop();  // the latest press decides; the ones before it are gone
    return KEYDecode(&t);
}

int KEYGet()
{
    Guard();
    for (;;) {
        int code = KEYRead();
        if (code != 0) {
            gMouseButton = 0;
            return code;
        }
        AwaitTouch();
    }
}

int KEYWait(int mask)
{
    Guard();
    for (;;) {
        int code = KEYGet();
        if (mask == -1 || (code & mask) != 0) {
            gMouseButton = 0;
            return code;
        }
    }
}

TouchPosition KEYXYRaw()
{
    Guard();
    // A wait afresh: only a press from now on ends it, which leaves the mouse state as it came.
    if (gMouseButton == 0) {
        talvik::TouchDrop();
        AwaitTouch();
    }
    return TouchPosition{gMousePosX, gMousePosY};
}

int KEYGetXY(int* x, int* y)
{
    Guard();
    gMouseButton = 0;
    TouchPosition p = KEYXYRaw();
    if (x != nullptr) *x = p.x;
    if (y != nullptr) *y = p.y;
    return 0;
}

int KEYReadXY(int* x, int* y)
{
    Guard();
    LCDRefresh3();
    if (gMouseButton != 1) return 1;
    if (x != nullptr) *x = gMousePosX;
    if (y != nullptr) *y = gMousePosY;
    talvik::TouchDrop();
    return 0;
}

int KEYActivateEscape(int on)
{
    if (on > 0)
        key_esc = kEscapeOn;
    else if (on == 0)
        key_esc = -1;
    return key_esc == kEscapeOn ? 1 : 0;
}
