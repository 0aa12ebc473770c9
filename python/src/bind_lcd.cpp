// bind_lcd.cpp - talvik.lcd: text, the console, colours and fonts, the soft keys,
// the list widget, drawing and images on the robot's display. Text reaches the
// display as "%s" arguments: the caller's text is never a format.
// Depends on: the display (lcd.h), numpy arrays (pybind11/numpy.h).
#include "bindings.h"

#include "lcd.h"

#include <pybind11/numpy.h>  // Required for: py::array
#include <pybind11/stl.h>    // Required for: std::vector <-> list, std::tuple

#include <algorithm>  // Required for: std::find
#include <cstring>    // Required for: std::memcpy
#include <memory>     // Required for: std::unique_ptr
#include <string>
#include <tuple>
#include <vector>

namespace talvikpy {

namespace {

// The list shown by the widget: the display keeps a pointer to it, so it lives here.
struct ShownList {
    LCDListMenu menu{};
    std::vector<LCDMenuEntry> items;
};
std::unique_ptr<ShownList> gShown;

// Every display call: one thread, and the window open.
struct DisplayCall {
    Call call;
    DisplayCall() { NeedDisplay(); }
};

// The sizes of the display's font table (lcd.h's start-up fonts).
constexpr int kFontSizes[] = {8, 10, 12, 14, 18, 24};

// A soft key's number, 1 (leftmost) to 4.
int SoftKey(const char* call, int pos)
{
    if (pos < 1 || pos > 4)
        throw py::value_error(std::string(call) + ": pos " + std::to_string(pos) + " out of range 1..4");
    return pos;
}

// A display call whose result 1 says the font could not be set: DisplayError with the library's message.
template <typename F>
void FontCall(F call)
{
    DisplayCall c;
    Messages messages;
    if (call() != 0) Raise(Errors().display, messages.Or("the display has no such font"));
}

void CopyText(char* field, size_t size, const std::string& text)
{
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// An image for the display: any size an X request carries.
ImageArray DisplayImage(const py::array& a, bool colour)
{
    ImageArray img = CheckedImage(a, colour, colour ? "colour image" : "grey image");
    if (img.shape(0) < 1 || img.shape(1) < 1 || img.shape(0) > 32767 || img.shape(1) > 32767)
        throw py::value_error("image height and width must be 1 to 32767");
    return img;
}

void ShowList(const std::string& title, const std::vector<std::string>& items, bool scroll, int active, int start,
              int fg, int bg)
{
    DisplayCall c;
    auto shown = std::make_unique<ShownList>();
    CopyText(shown->menu.title, sizeof shown->menu.title, title);
    shown->menu.fgColor = LCDRGBtoXCol(fg);
    shown->menu.bgColor = LCDRGBtoXCol(bg);
    XColor white = LCDRGBtoXCol(0xFFFFFF);
    XColor black = LCDRGBtoXCol(0x000000);
    for (const std::string& label : items) {
        LCDMenuEntry e{};
        CopyText(e.label, sizeof e.label, label);
        e.fgColor = white;
        e.bgColor = black;
        shown->items.push_back(e);
    }
    shown->menu.count = static_cast<int>(shown->items.size());
    shown->menu.start = start;
    shown->menu.scroll = scroll ? 1 : 0;
    shown->menu.active = active;
    shown->menu.items = shown->items.empty() ? nullptr : shown->items.data();
    LCDList(&shown->menu);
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
        py::arg("text"), "Writes text at the cursor of the console (\\n starts a new row; the console scrolls).");
    m.def(
        "print_at",
        [](int row, int column, const std::string& text) {
            DisplayCall c;
            LCDSetPrintf(row, column, "%s", text.c_str());
        },
        py::arg("row"), py::arg("column"), py::arg("text"), "Writes text at text row and column.");
    m.def(
        "set_pos",
        [](int row, int column) {
            DisplayCall c;
            LCDSetPos(row, column);
        },
        py::arg("row"), py::arg("column"), "Moves the console cursor to text row and column.");
    m.def(
        "get_pos",
        [] {
            DisplayCall c;
            int row = 0, column = 0;
            LCDGetPos(&row, &column);
            return std::make_tuple(row, column);
        },
        "The console cursor as (row, column).");
    m.def(
        "clear",
        [] {
            DisplayCall c;
            LCDClear();
        },
        "Clears the window and the console.");
    m.def(
        "set_color",
        [](int fg, int bg) {
            DisplayCall c;
            LCDSetColor(fg, bg);
        },
        py::arg("fg"), py::arg("bg") = 0x000000, "Text colours as 0xRRGGBB.");
    m.def(
        "set_font",
        [](int type, int variation) {
            if (type < 0 || type > 2)
                throw py::value_error("set_font: type " + std::to_string(type) +
                                      " out of range 0..2 (0 helvetica, 1 times, 2 courier)");
            if (variation < 0 || variation > 1)
                throw py::value_error("set_font: variation " + std::to_string(variation) +
                                      " out of range 0..1 (0 medium, 1 bold)");
            FontCall([&] { return LCDSetFont(type, variation); });
        },
        py::arg("type"), py::arg("variation") = 0,
        "Font family (0 helvetica, 1 times, 2 courier; else ValueError); variation 0 medium, 1 bold. "
        "DisplayError when the X server has no such font.");
    m.def(
        "set_font_size",
        [](int size) {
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
            return std::make_tuple(info.maxRow, info.maxCol);
        },
        "The number of text (rows, columns) in the current font.");
    m.def(
        "refresh",
        [] {
            DisplayCall c;
            LCDRefresh();
        },
        "Redraws the menu bar and the list, handles X events.");
    m.def(
        "release",
        [] {
            Call c;
            gShown.reset();
            LCDRelease();
            ForgetDisplayEnd();
        },
        "Closes the window; the next display call opens it again.");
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
        "Shows the four soft keys, leftmost first (\\n splits a label over two lines).");
    m.def(
        "menu_item",
        [](int pos, const std::string& label, int fg, int bg) {
            SoftKey("menu_item", pos);
            DisplayCall c;
            LCDMenuI(pos, label.c_str(), fg, bg);
        },
        py::arg("pos"), py::arg("label"), py::arg("fg") = 0x000000, py::arg("bg") = 0xFFFFFF,
        "Sets soft key pos (1 to 4, else ValueError) with its colours (0xRRGGBB) and redraws the bar.");
    m.def(
        "menu_label",
        [](int pos) {
            SoftKey("menu_label", pos);
            DisplayCall c;
            const char* label = LCDMenuItem(pos);
            return std::string(label != nullptr ? label : "");
        },
        py::arg("pos"), "The label of soft key pos (1 to 4, else ValueError).");
}

void BindList(py::module_& m)
{
    m.def("list", &ShowList, py::arg("title"), py::arg("items"), py::arg("scroll") = false, py::arg("active") = 0,
          py::arg("start") = 0, py::arg("fg") = 0xFFFFFF, py::arg("bg") = 0x0000FF,
          "Shows a list; a touch on visible row r gives key code 0x10 << r.");
    m.def(
        "list_close",
        [] {
            DisplayCall c;
            LCDList(nullptr);
            gShown.reset();
        },
        "Removes the list.");
    m.def(
        "list_rows",
        [] {
            DisplayCall c;
            return LCDListCount();
        },
        "How many item rows the list shows.");
    m.def(
        "list_select",
        [](int pos) {
            DisplayCall c;
            LCDListIndex(pos);
            LCDRefresh2();
        },
        py::arg("pos"), "Marks visible row pos as the active one.");
    m.def(
        "list_active",
        [] {
            DisplayCall c;
            LCDListMenu* l = LCDGetList();
            LCDMenuEntry* item = LCDListActiveItem();
            if (l == nullptr || item == nullptr) return py::object(py::none());
            return py::object(py::int_(l->start + l->active));
        },
        "The index of the active item in the list, or None.");
    m.def(
        "list_scroll",
        [](int rows) {
            DisplayCall c;
            for (int i = 0; i < rows; ++i) LCDListScrollDown();
            for (int i = 0; i > rows; --i) LCDListScrollUp();
            LCDRefresh2();
        },
        py::arg("rows"), "Scrolls the list down (positive) or up (negative) by rows.");
}

void BindDrawing(py::module_& m)
{
    m.def(
        "pixel",
        [](int x, int y, int colour) {
            DisplayCall c;
            LCDPixel(x, y, colour);
        },
        py::arg("x"), py::arg("y"), py::arg("colour"), "Sets one pixel to 0xRRGGBB.");
    m.def(
        "get_pixel",
        [](int x, int y) {
            DisplayCall c;
            return LCDGetPixel(x, y);
        },
        py::arg("x"), py::arg("y"), "The pixel's colour as 0xRRGGBB.");
    m.def(
        "pixel_invert",
        [](int x, int y) {
            DisplayCall c;
            LCDPixelInvert(x, y);
        },
        py::arg("x"), py::arg("y"));
    m.def(
        "line",
        [](int x1, int y1, int x2, int y2, int colour) {
            DisplayCall c;
            LCDLine(x1, y1, x2, y2, colour);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"), py::arg("colour"));
    m.def(
        "line_invert",
        [](int x1, int y1, int x2, int y2) {
            DisplayCall c;
            LCDLineInvert(x1, y1, x2, y2);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"));
    m.def(
        "area",
        [](int x1, int y1, int x2, int y2, int colour, bool fill) {
            DisplayCall c;
            LCDArea(x1, y1, x2, y2, colour, fill ? 1 : 0);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"), py::arg("colour"), py::arg("fill") = true,
        "A rectangle, filled or as a frame.");
    m.def(
        "area_invert",
        [](int x1, int y1, int x2, int y2) {
            DisplayCall c;
            LCDAreaInvert(x1, y1, x2, y2);
        },
        py::arg("x1"), py::arg("y1"), py::arg("x2"), py::arg("y2"));
    m.def(
        "circle",
        [](int x, int y, int size, int colour, bool fill) {
            DisplayCall c;
            LCDCircle(x, y, size, colour, fill ? 1 : 0);
        },
        py::arg("x"), py::arg("y"), py::arg("size"), py::arg("colour"), py::arg("fill") = true);
    m.def(
        "circle_invert",
        [](int x, int y, int r) {
            DisplayCall c;
            LCDCircleInvert(x, y, r);
        },
        py::arg("x"), py::arg("y"), py::arg("r"));
    m.def(
        "text_bar",
        [](int row, int column, int length, int percent, int colour) {
            DisplayCall c;
            LCDBox b = LCDTextBar(row, column, length, percent, LCDRGBtoXCol(colour));
            return std::make_tuple(b.x, b.y, b.width, b.height);
        },
        py::arg("row"), py::arg("column"), py::arg("length"), py::arg("percent"), py::arg("colour"),
        "A bar filled to percent over length text columns; returns its box (x, y, width, height).");
}

void BindImages(py::module_& m)
{
    m.def(
        "image",
        [](const py::array& a, int x, int y) {
            bool colour = a.ndim() == 3;
            auto img = DisplayImage(a, colour);
            DisplayCall c;
            int h = static_cast<int>(img.shape(0)), w = static_cast<int>(img.shape(1));
            if (colour) {
                LCDPutImageRGB(x, y, w, h, img.data());
            } else {
                LCDImageStart(x, y, w, h);
                LCDImageGray(img.data());
            }
        },
        py::arg("image"), py::arg("x") = 0, py::arg("y") = 0,
        "Shows a uint8 image, colour (height, width, 3) or grey (height, width), at x, y.");
    m.def(
        "image_binary",
        [](const py::array& a, int x, int y) {
            auto img = DisplayImage(a, false);
            DisplayCall c;
            LCDImageStart(x, y, static_cast<int>(img.shape(1)), static_cast<int>(img.shape(0)));
            LCDImageBinary(img.data());
        },
        py::arg("image"), py::arg("x") = 0, py::arg("y") = 0,
        "Shows a binary uint8 image (height, width): 1 black, 0 white.");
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
