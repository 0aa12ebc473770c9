// bind_lcd.cpp - talvik.lcd: text, the console, colours and fonts, the soft keys,
// the list widget, drawing and images on the robot's display. Text reaches the
// display as "%s" arguments: the caller's text is never a format.
// Depends on: the display (lcd.h, lcd_grid_internal.h: the list's rows), numpy arrays
// (pybind11/numpy.h).
#include "bindings.h"

#include "lcd.h"
#include "lcd_grid_internal.h"

#include <pybind11/numpy.h>  // Required for: py::array
#include <pybind11/stl.h>    // Required for: std::vector <-> list, std::tuple

#include <algorithm>  // Required for: std::find
#include <cstring>    // Required for: std::memcpy
#include <optional>   // Required for: std::optional
#include <memory>     // Required for: std::unique_ptr
#include <string>
#include <tuple>
#include <vector>

namespace talvikpy {

namespace {

// The list shown by the widget: the display keeps a pointer to it, so it lives
// here. The display marks a visible row as active; the module keeps the active
// item instead, so that scrolling never changes which item is active.
struct ShownList {
    // Value-initialised, so fields that ShowList does not set start as zero. Its items pointer
    // refers to the vector below, which ties the two members together for as long as the list is
    // shown.
    LCDListMenu menu{};
    // Owns the entries that menu.items points to. Adding or removing entries after that pointer is
    // set could move the storage and leave the display with a stale address.
    std::vector<LCDMenuEntry> items;
    int activeItem = -1;  // -1: none
};
// Empty until the first list is shown and again after list_close or release. The record sits on
// the heap so that its address stays the same when ownership moves; that address is also how Shown
// recognises the list.
std::unique_ptr<ShownList> gShown;

constexpr int kItemFg = 0xFFFFFF;  // white on black; the active item black on white, under the marker
constexpr int kItemBg = 0x000000;

// Every display call: one thread, and the window open.
struct DisplayCall {
    // Members are constructed before the constructor's body runs, so Call is in place when
    // NeedDisplay checks the window, and it is undone properly if NeedDisplay throws.
    Call call;
    DisplayCall() { NeedDisplay(); }
};

// The sizes of the display's font table (lcd.h's start-up fonts).
constexpr int kFontSizes[] = {8, 10, 12, 14, 18, 24};

// A soft key's number, 1 (leftmost) to 4.
int SoftKey(const char* call, int pos)
{
    // Checks the number before the display is touched, so a wrong one is a ValueError whether or
    // not a window is open. The name of the call is passed in only for the message.
    if (pos < 1 || pos > 4)
        throw py::value_error(std::string(call) + ": pos " + std::to_string(pos) + " out of range 1..4");
    return pos;
}

// A display call whose result 1 says the font could not be set: DisplayError with the library's message.
template <typename F>
void FontCall(F call)
{
    // Callers check their arguments before coming here, so a failure at this point is the
    // display's and not a bad number. Messages is created before the call, so that it is there to
    // take the library's text; the fixed text is used when there is none.
    DisplayCall c;
    Messages messages;
    if (call() != 0) Raise(Errors().display, messages.Or("the display has no such font"));
}

// Copies text into a fixed character field, cutting it to fit and always ending it with a zero
// byte. The size must be at least 1, since size - 1 is unsigned. The limit counts bytes, not
// characters.
void CopyText(char* field, size_t size, const std::string& text)
{
    // One byte is kept for the terminator: with a field of 4 bytes, "abcdef" gives n = 3 and is
    // stored as "abc", while "ab" gives n = 2 and is stored whole.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// An image for the display: any size an X request carries.
ImageArray DisplayImage(const py::array& a, bool colour)
{
    ImageArray img = CheckedImage(a, colour, colour ? "colour image" : "grey image");
    // An empty image is refused here as well as one that is too large. The upper limit also means
    // that the callers' casts of height and width to int cannot lose anything.
    if (img.shape(0) < 1 || img.shape(1) < 1 || img.shape(0) > 32767 || img.shape(1) > 32767)
        throw py::value_error("image height and width must be 1 to 32767");
    return img;
}

// The item rows a list shows and answers touches for, in the list's own font.
int ListRows(bool scroll)
{
    return talvik::LCDListItemRows(scroll);
}

// Gives the current list to the calls that need one, or raises ValueError. The display must
// already be open, so callers create their DisplayCall first.
ShownList& Shown()
{
    // Having a record is not enough: the display must still point to this very one. If it shows
    // another list or none, changing the record would not affect what is on the window.
    if (!gShown || LCDGetList() != &gShown->menu) throw py::value_error("no list is shown (lcd.list first)");
    return *gShown;
}

// Marks the active item by its colours and the display's marker, then draws.
void DrawShown(ShownList& l)
{
    // Colours are set again for every item, not just the one that changed, so the formerly active
    // item loses its marking without anyone having to remember which it was.
    for (size_t i = 0; i < l.items.size(); ++i) {
        const bool active = static_cast<int>(i) == l.activeItem;
        l.items[i].fgColor = LCDRGBtoXCol(active ? kItemBg : kItemFg);
        l.items[i].bgColor = LCDRGBtoXCol(active ? kItemFg : kItemBg);
    }
    // The display counts the active entry from the first visible row, the module from the first
    // item. With start 3, active item 5 becomes row 2; scrolled on to start 7 it becomes -2, which
    // is no visible row. This has to be worked out again whenever start or activeItem changes.
    l.menu.active = l.activeItem < 0 ? -1 : l.activeItem - l.menu.start;
    LCDList(&l.menu);
}

// Accepts 0 to count - 1, so with 3 items 2 passes and 3 does not. The negative test comes first
// because the cast to size_t would turn -1 into a huge number. The count must not be 0, or the
// message's upper limit would wrap around.
void CheckItem(const char* what, int index, size_t count)
{
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw py::value_error(std::string(what) + " must be an item index from 0 to " + std::to_string(count - 1) +
                              ", not " + std::to_string(index));
}

void ShowList(const std::string& title, const std::vector<std::string>& items, bool scroll, std::optional<int> active,
              int start, int fg, int bg)
{
    // The window is needed before the arguments can be checked, because the number of rows that
    // fit depends on it.
    DisplayCall c;
    // Also guards the CheckItem calls below, which need a count of at least 1.
    if (items.empty()) throw py::value_error("a list needs at least one item");
    const int rows = ListRows(scroll);
    if (!scroll && items.size() > static_cast<size_t>(rows))
        throw py::value_error("a list without scrolling shows at most " + std::to_string(rows) + " items, not " +
                              std::to_string(items.size()) + ": pass scroll=True");
    // None skips the check and later becomes -1, no active item. A number given by the caller must
    // be a real index, so -1 itself is refused.
    if (active) CheckItem("active", *active, items.size());
    if (start != 0 && !scroll) throw py::value_error("start needs scroll=True");
    // Runs for lists without scrolling too, where start is 0 at this point and always passes.
    CheckItem("start", start, items.size());
    // The new list is built in a record of its own, so that an error on the way leaves the list
    // now shown, and its record, untouched.
    auto shown = std::make_unique<ShownList>();
    CopyText(shown->menu.title, sizeof shown->menu.title, title);
    shown->menu.fgColor = LCDRGBtoXCol(fg);
    shown->menu.bgColor = LCDRGBtoXCol(bg);
    for (const std::string& label : items) {
        // Value-initialised, so fields other than the label start as zero; DrawShown sets the
        // colours later.
        LCDMenuEntry e{};
        CopyText(e.label, sizeof e.label, label);
        shown->items.push_back(e);
    }
    shown->menu.count = static_cast<int>(shown->items.size());
    shown->menu.start = start;
    shown->menu.scroll = scroll ? 1 : 0;
    shown->activeItem = active.value_or(-1);
    // Set only after the last push_back, since a growing vector moves its entries and would leave
    // this pointer behind.
    shown->menu.items = shown->items.data();
    // Hands the new record's address to the display while gShown still owns the old one. Moving
    // the unique_ptr afterwards does not move the record, so the display's pointer stays valid and
    // still equals &gShown->menu in Shown.
    DrawShown(*shown);
    gShown = std::move(shown);  // the old record goes only after the display let go of it
}

void BindText(py::module_& m)
{
    m.def(
        "print",
        [](const std::string& text) {
            DisplayCall c;
            LCDPrintf("%s", text.c_str());
        },
        py::arg("text"),
        "Writes text at the console cursor in the current font and colours (\\n starts a new row; the "
        "console scrolls at the bottom).");
    m.def(
        "print_at",
        [](int row, int column, const std::string& text) {
            DisplayCall c;
            LCDSetPrintf(row, column, "%s", text.c_str());
        },
        py::arg("row"), py::arg("column"), py::arg("text"),
        "Writes text at text row and column (from 0, in the current font; text_size() gives the counts).");
    m.def(
        "set_pos",
        [](int row, int column) {
            DisplayCall c;
            LCDSetPos(row, column);
        },
        py::arg("row"), py::arg("column"),
        "Moves the console cursor to text row and column (from 0, in the current font).");
    m.def(
        "get_pos",
        [] {
            DisplayCall c;
            int row = 0, column = 0;
            LCDGetPos(&row, &column);
            return std::make_tuple(row, column);
        },
        "The console cursor as (text row, text column), from 0.");
    m.def(
        "clear",
        [] {
            DisplayCall c;
            LCDClear();
        },
        "Clears the window to the background colour and puts the console cursor at row 0, column 0.");
    m.def(
        "set_color",
        [](int fg, int bg) {
            DisplayCall c;
            LCDSetColor(fg, bg);
        },
        py::arg("fg"), py::arg("bg") = 0x000000,
        "Text colours for the next text: fg and bg as 0xRRGGBB (0x000000 to 0xFFFFFF).");
    m.def(
        "set_font",
        [](int type, int variation) {
            if (type < 0 || type > 2)
                throw py::value_error("set_font: type " + std::to_string(type) +
                                      " out of range 0..2 (0 helvetica, 1 times, 2 courier)");
            if (variation < 0 || variation > 1)
                throw py::value_error("set_font: variation " + std::to_string(variation) +
                                      " out of range 0..1 (0 medium, 1 bold)");
            // The lambda captures by reference, which is fine here because FontCall runs it before
            // returning. Both numbers have been checked by now, so what can still fail is finding
            // the font.
            FontCall([&] { return LCDSetFont(type, variation); });
        },
        py::arg("type"), py::arg("variation") = 0,
        "Font family type (0 helvetica, 1 times, 2 courier) and variation (0 regular, 1 bold) in the current "
        "size; another type or variation is a ValueError, a font the X server does not have a DisplayError.");
    m.def(
        "set_font_size",
        [](int size) {
            // Only an exact entry of the table counts; a size in between, such as 16, is refused
            // and not rounded to a neighbour.
            if (std::find(std::begin(kFontSizes), std::end(kFontSizes), size) == std::end(kFontSizes))
                throw py::value_error("set_font_size: size " + std::to_string(size) +
                                      " is none of 8, 10, 12, 14, 18, 24");
            FontCall([&] { return LCDSetFontSize(size); });
        },
        py::arg("size"), "Font size in points: 8, 10, 12, 14, 18 or 24 (else ValueError).");
}

void BindWindow(py::module_& m)
{
    m.def(
        "size",
        [] {
            DisplayCall c;
            LCDFBInfo info{};
            LCDGetFBInfo(&info);
            return std::make_tuple(info.width, info.height);
        },
        "The window's (width, height) in pixels.");
    m.def(
        "text_size",
        [] {
            DisplayCall c;
            LCDFBInfo info{};
            LCDGetFBInfo(&info);
            // Taken from the same record as the pixel size, but dependent on the current font: a
            // result kept from before set_font or set_font_size may no longer hold.
            return std::make_tuple(info.maxRow, info.maxCol);
        },
        "The number of text (rows, columns) in the current font.");
    m.def(
        "refresh",
        [] {
            DisplayCall c;
            LCDRefresh();
        },
        "Redraws the soft-key bar and the list, then handles the window's pending X events.");
    m.def(
        "release",
        [] {
            // Takes Call alone and not DisplayCall, whose NeedDisplay would ask for an open window
            // just before this closes it.
            Call c;
            gShown.reset();
            LCDRelease();
            ForgetDisplayEnd();
        },
        "Closes the window and forgets the list; the next display call opens the window again.");
}

void BindMenu(py::module_& m)
{
    m.def(
        "menu",
        [](const std::string& a, const std::string& b, const std::string& c3, const std::string& d) {
            DisplayCall c;
            LCDMenu(a.c_str(), b.c_str(), c3.c_str(), d.c_str());
        },
        py::arg("label1"), py::arg("label2") = "", py::arg("label3") = "", py::arg("label4") = "",
        "Shows the four soft keys along the bottom, leftmost first (KEY1 to KEY4); an empty label leaves its "
        "key blank, \\n splits a label over two lines.");
    m.def(
        "menu_item",
        [](int pos, const std::string& label, int fg, int bg) {
            // Stands before DisplayCall, so a wrong key number raises without needing a window.
            SoftKey("menu_item", pos);
            DisplayCall c;
            LCDMenuI(pos, label.c_str(), fg, bg);
        },
        py::arg("pos"), py::arg("label"), py::arg("fg") = 0x000000, py::arg("bg") = 0xFFFFFF,
        "Sets soft key pos (1 leftmost to 4, else ValueError) to label in fg on bg (0xRRGGBB) and redraws the bar.");
    m.def(
        "menu_label",
        [](int pos) {
            SoftKey("menu_label", pos);
            DisplayCall c;
            const char* label = LCDMenuItem(pos);
            // Building a std::string from a null pointer is undefined, so a missing label becomes
            // an empty string. The text is copied here, so the result does not depend on the
            // library's buffer.
            return std::string(label != nullptr ? label : "");
        },
        py::arg("pos"), "The label of soft key pos (1 to 4, else ValueError).");
}

void BindList(py::module_& m)
{
    m.def("list", &ShowList, py::arg("title"), py::arg("items"), py::arg("scroll") = false,
          py::arg("active") = std::optional<int>(0), py::arg("start") = 0, py::arg("fg") = 0xFFFFFF,
          py::arg("bg") = 0x0000FF,
          "Shows a titled list of items (labels up to 31 characters), one per row, white on black.\n\n"
          "active is the index of the marked item (0 to len(items) - 1, None for none): it is drawn black on "
          "white behind the marker \"> \". Without scrolling the list holds at most list_rows(False) items (a "
          "ValueError otherwise); with scroll=True it shows list_rows(True) items from index start, between the "
          "rows SCROLL UP and SCROLL DOWN (touches give Key.LIST_UP and Key.LIST_DOWN). A touch on the r-th "
          "item row (r from 0) gives the key code 0x10 << r; list_item(key) turns it into an item index. "
          "fg and bg are the title's colours as 0xRRGGBB.");
    m.def(
        "list_close",
        [] {
            DisplayCall c;
            // The display has to drop its pointer before the record it points to is destroyed; the
            // other way round it would hold a dangling address for a moment.
            LCDList(nullptr);
            gShown.reset();
        },
        "Removes the list (its rows stay on the window until it is drawn over or cleared).");
    m.def(
        "list_rows",
        [](bool scroll) {
            DisplayCall c;
            return ListRows(scroll);
        },
        py::arg("scroll") = true,
        "How many item rows a list shows and answers touches for on this window: with the scroll rows "
        "(scroll=True) or without them, in the list's own font whatever font is current, as the C LCDListCount "
        "counts them. At least 1.");
    m.def(
        "list_select",
        [](int index) {
            DisplayCall c;
            ShownList& l = Shown();
            // Shown guarantees a list that came through ShowList and so has at least one item,
            // which CheckItem relies on.
            CheckItem("index", index, l.items.size());
            // Changes only the active item, not the scroll position: selecting an item outside the
            // visible rows marks it without bringing it into view.
            l.activeItem = index;
            DrawShown(l);
        },
        py::arg("index"),
        "Marks the item at index (0 to the number of items - 1) as the active one and redraws the list; "
        "ValueError when no list is shown.");
    m.def(
        "list_active",
        []() -> std::optional<int> {
            DisplayCall c;
            // Makes the same test as Shown but answers None where Shown raises, since having no
            // list is an ordinary answer to this question. The pointer is tested first, because
            // the later conditions read through it.
            if (!gShown || LCDGetList() != &gShown->menu || gShown->activeItem < 0) return std::nullopt;
            return gShown->activeItem;
        },
        "The index of the active item (0 to the number of items - 1), or None when no list is shown or no "
        "item is active. Scrolling does not change it.");
    m.def(
        "list_start",
        [] {
            DisplayCall c;
            // Read from the record that the display also works on, so no separate copy of the
            // position has to be kept up to date.
            return Shown().menu.start;
        },
        "The scroll position: the index of the item in the first item row (0 to the number of items - 1); "
        "ValueError when no list is shown.");
    m.def(
        "list_item",
        [](int key) -> std::optional<int> {
            DisplayCall c;
            const ShownList& l = Shown();
            // The rows depend on whether the list scrolls, so the flag comes from the shown list
            // and not from the caller.
            const int rows = ListRows(l.menu.scroll != 0);
            for (int r = 0; r < rows; ++r) {
                // The key must equal one row's code exactly; an OR of several codes matches no
                // row. For key 0x40 the match is r = 2, since 0x10 << 2 is 0x40.
                if (key != (0x10 << r)) continue;
                const long long index = static_cast<long long>(l.menu.start) + r;
                // Near the end of a scrolled list some rows have no item. With start 5 and key
                // 0x40 the index is 7: a list of 8 items returns 7, one of 7 items returns None.
                // The sum is made in long long so that it cannot overflow.
                if (index >= static_cast<long long>(l.items.size())) return std::nullopt;
                return static_cast<int>(index);
            }
            return std::nullopt;
        },
        py::arg("key"),
        "The index of the item on the row that key (a Key from keys.wait(), 0x10 << row) stands for, at "
        "the current scroll position; None for another key or an empty row.");
    m.def(
        "list_scroll",
        [](int rows) {
            DisplayCall c;
            ShownList& l = Shown();
            // At most one of the two loops runs: a positive count fails the second condition at
            // once, a negative one the first, and 0 goes straight to the redraw. Each step moves
            // by one, which leaves the limits of the position to the library.
            for (int i = 0; i < rows; ++i) LCDListScrollDown();
            for (int i = 0; i > rows; --i) LCDListScrollUp();
            // The active row is relative to the start, so it must be worked out again after
            // scrolling; otherwise the marker would stay on its row and move to another item.
            DrawShown(l);
        },
        py::arg("rows"),
        "Scrolls a list with scroll=True down (rows > 0) or up (rows < 0) by rows items and redraws it; the "
        "scroll position stays from 0 to the number of items - 1 and the active item stays the same item. "
        "A list without scrolling does not move. ValueError when no list is shown.");
}

void BindDrawing(py::module_& m)
{
    m.def(
        "pixel",
        [](int x, int y, int colour) {
            DisplayCall c;
            LCDPixel(x, y, colour);
        },
        py::arg("x"), py::arg("y"), py::arg("colour"),
        "Sets the pixel at x, y (window pixels from the top left) to colour (0xRRGGBB).");
    m.def(
        "get_pixel",
        [](int x, int y) {
            DisplayCall c;
            return LCDGetPixel(x, y);
        },
        py::arg("x"), py::arg("y"), "The colour (0xRRGGBB) of the pixel at x, y (window pixels from the top left).");
    m.def(
        "pixel_invert",
        [](int x, int y) {
            DisplayCall c;
            LCDPixelInvert(x, y);
        },
        py::arg("x"), py::arg("y"), "Inverts the colour of the pixel at x, y (window pixels from the top left).");
    m.def(
        "line",
        [](int x1, int y1, int x2, int y2, int colour) {
            DisplayCall c;
            LCDLine(x1, y1, x2, y2, colour);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"), py::arg("colour"),
        "A line from x1, y1 to x2, y2 (window pixels, both ends drawn) in colour (0xRRGGBB).");
    m.def(
        "line_invert",
        [](int x1, int y1, int x2, int y2) {
            DisplayCall c;
            LCDLineInvert(x1, y1, x2, y2);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        "Inverts the pixels of the line from x1, y1 to x2, y2 (window pixels).");
    m.def(
        "area",
        [](int x1, int y1, int x2, int y2, int colour, bool fill) {
            DisplayCall c;
            LCDArea(x1, y1, x2, y2, colour, fill ? 1 : 0);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"), py::arg("colour"), py::arg("fill") = true,
        "The rectangle from corner x1, y1 to corner x2, y2 (window pixels) in colour (0xRRGGBB), filled or "
        "as a frame.");
    m.def(
        "area_invert",
        [](int x1, int y1, int x2, int y2) {
            DisplayCall c;
            LCDAreaInvert(x1, y1, x2, y2);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"),
        "Inverts the pixels of the rectangle from corner x1, y1 to corner x2, y2 (window pixels).");
    m.def(
        "circle",
        [](int x, int y, int size, int colour, bool fill) {
            DisplayCall c;
            LCDCircle(x, y, size, colour, fill ? 1 : 0);
        },
        py::arg("x"), py::arg("y"), py::arg("size"), py::arg("colour"), py::arg("fill") = true,
        "A circle of radius size pixels around x, y (window pixels) in colour (0xRRGGBB), filled or as a ring.");
    m.def(
        "circle_invert",
        [](int x, int y, int r) {
            DisplayCall c;
            LCDCircleInvert(x, y, r);
        },
        py::arg("x"), py::arg("y"), py::arg("r"),
        "Inverts the pixels of the filled circle of radius r pixels around x, y (window pixels).");
    m.def(
        "text_bar",
        [](int row, int column, int length, int percent, int colour) {
            DisplayCall c;
            // This call takes a display colour, unlike the other drawing calls here, which are
            // given 0xRRGGBB directly; hence the conversion. It needs the open window that
            // DisplayCall provides.
            LCDBox b = LCDTextBar(row, column, length, percent, LCDRGBtoXCol(colour));
            return std::make_tuple(b.x, b.y, b.width, b.height);
        },
        py::arg("row"), py::arg("column"), py::arg("length"), py::arg("percent"), py::arg("colour"),
        "A bar at text row and column, length text columns long, filled to percent (0 to 100) in colour "
        "(0xRRGGBB); returns its box (x, y, width, height) in window pixels.");
}

void BindImages(py::module_& m)
{
    m.def(
        "image",
        [](const py::array& a, int x, int y) {
            // The number of dimensions decides between colour and grey; anything that is not
            // three-dimensional is checked as grey. The check comes before DisplayCall, so a bad
            // array raises without needing a window.
            bool colour = a.ndim() == 3;
            auto img = DisplayImage(a, colour);
            DisplayCall c;
            int h = static_cast<int>(img.shape(0)), w = static_cast<int>(img.shape(1));
            if (colour) {
                LCDPutImageRGB(x, y, w, h, img.data());
            } else {
                // Grey images take two steps: the first sets position and size, the second passes
                // only the pixels. The order matters, since LCDImageGray has no size of its own to
                // go by. The colour call takes everything at once.
                LCDImageStart(x, y, w, h);
                LCDImageGray(img.data());
            }
        },
        py::arg("image"), py::arg("x") = 0, py::arg("y") = 0,
        "Shows a uint8 image, colour (height, width, 3) or grey (height, width), 1 to 32767 pixels each way, "
        "with its top left at x, y (window pixels).");
    m.def(
        "image_binary",
        [](const py::array& a, int x, int y) {
            // Always checked as grey, so a colour array is refused here and not converted.
            auto img = DisplayImage(a, false);
            DisplayCall c;
            // numpy's shape is (height, width) while this call takes width first, hence shape(1)
            // before shape(0). It must precede LCDImageBinary, which receives nothing but the
            // pixels.
            LCDImageStart(x, y, static_cast<int>(img.shape(1)), static_cast<int>(img.shape(0)));
            LCDImageBinary(img.data());
        },
        py::arg("image"), py::arg("x") = 0, py::arg("y") = 0,
        "Shows a binary uint8 image (height, width), 1 to 32767 pixels each way, with its top left at x, y "
        "(window pixels): 0 white, any other value black.");
}

}  // namespace

void BindLcd(py::module_& root)
{
    py::module_ m = root.def_submodule("lcd", "The robot's display: text, soft keys, lists, drawing, images.");
    BindText(m);
    BindWindow(m);
    BindMenu(m);
    BindList(m);
    BindDrawing(m);
    BindImages(m);
}

}  // namespace talvikpy
