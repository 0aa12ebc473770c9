// listdemo - a scrollable list of twenty items on the robot's screen.
//
// Touch an item to mark it (its name goes to standard output), SCROLL UP and
// SCROLL DOWN to move through the list, EXIT (the fourth soft key) to end.
// The pattern for any program with a list: the program owns the list record,
// the display draws it, every touch comes back as a key code, and the program
// changes the record and redraws.
// Depends on: the talvik library (display and touch keys).
#include <cstdio>

#include "talvik.h"

namespace {

constexpr int kItems = 20;

// The visible row a key code stands for (0 for the top item row), or -1 when
// the code is not an item row. Item rows give 0x10 shifted left by the row.
int ListRow(int key)
{
    for (int row = 0; row < 24; ++row)
        if (key == (0x10 << row)) return row;
    return -1;
}

}  // namespace

int main()
{
    // The display keeps only a pointer: the record and its items must live
    // as long as the list is shown.
    static LCDMenuEntry items[kItems];
    static LCDListMenu list;

    // The first display call opens the window; colours are allocated on it,
    // so they come after it.
    LCDClear();
    const XColor black = LCDGetColorFromName("black");
    for (int i = 0; i < kItems; ++i) {
        std::snprintf(items[i].label, sizeof items[i].label, "Item %d", i + 1);
        items[i].fgColor = black;
        items[i].bgColor = LCDRGBtoXCol(i % 2 == 0 ? 0xE8E8E8 : 0xC8D8F0);
    }
    std::snprintf(list.title, sizeof list.title, "Touch an item");
    list.fgColor = LCDGetColorFromName("white");
    list.bgColor = LCDRGBtoXCol(0x305090);
    list.count = kItems;
    list.start = 0;
    list.scroll = 1;
    list.active = -1;  // nothing marked yet
    list.items = items;
    LCDMenu("", "", "", "EXIT");
    LCDList(&list);

    int chosen = -1;  // index of the marked item
    for (;;) {
        const int key = KEYGet();
        if (key == KEY4) break;
        if (key == KEY_LISTUP) {
            LCDListScrollUp();
        } else if (key == KEY_LISTDN) {
            LCDListScrollDown();
        } else if (const int row = ListRow(key); row >= 0 && list.start + row < list.count) {
            chosen = list.start + row;
            LCDListIndex(row);
            if (const LCDMenuEntry* item = LCDListActiveItem()) std::printf("%s\n", item->label);
            std::fflush(stdout);
        } else {
            continue;  // another soft key, or a row below the last item
        }
        // The marker goes on a visible row: keep it on the chosen item while
        // the list scrolls (a row off the screen marks nothing).
        LCDListIndex(chosen >= 0 ? chosen - list.start : -1);
        LCDRefresh();  // menu bar and list
    }
    return 0;
}
