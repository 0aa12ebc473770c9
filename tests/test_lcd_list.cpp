// The list widget under a real X server: the rows it paints (title, items,
// scroll rows, black rows, the marker) read back as pixels, the codes of real
// touches on them, the list calls with and without a list, what a drawing
// leaves behind, and the listdemo program driven by touches.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace lcdtest;

namespace {

constexpr int kRow = 30;      // a list row: twice the 15-pixel cell of the list font
constexpr int kCell = 10;     // the list font's cell width
constexpr int kOriginX = 10;  // text column 0
constexpr unsigned long kTitleFill = kBlue;
// Start-up font 10 is the 15-pixel courier, as high as the list font.
const std::string kSameHeight = "SOLVEN x 10\n";

// The fill of item i: told apart from every other colour of the list.
unsigned long ItemRgb(int i)
{
    return 0x60A000UL | static_cast<unsigned long>(i * 4);
}

ScreenSetup WindowOf(int width, int height)
{
    return {"    mode \"" + std::to_string(width) + "x" + std::to_string(height) + "\"",
            "  dimensions:    1280x1024 pixels (433x347 millimeters)"};
}

// A list record with its items ("item i", black on ItemRgb(i)), no row
// marked unless asked; made once the display is open (its colours are
// allocated there).
struct TestList {
    std::vector<LCDMenuEntry> items;
    LCDListMenu list{};

    TestList(int count, int scroll, int start = 0, int active = -1) : items(static_cast<size_t>(count))
    {
        for (int i = 0; i < count; ++i) {
            std::snprintf(items[i].label, sizeof items[i].label, "item %d", i);
            items[i].fgColor = LCDGetColorFromName("black");
            items[i].bgColor = LCDRGBtoXCol(static_cast<int>(ItemRgb(i)));
        }
        std::snprintf(list.title, sizeof list.title, "Title");
        list.fgColor = LCDGetColorFromName("white");
        list.bgColor = LCDGetColorFromName("blue");
        list.count = count;
        list.start = start;
        list.scroll = scroll;
        list.active = active;
        list.items = items.data();
    }
};

// The window as one image, read through the library's own connection after
// everything it buffered has reached the server.
class Shot {
  public:
    Shot()
    {
        const LCDHandle* h = gLCDHandle;
        XSync(h->display, False);
        width_ = h->width;
        height_ = h->height;
        img_ = XGetImage(h->display, h->window, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                         AllPlanes, ZPixmap);
    }
    ~Shot()
    {
        if (img_ != nullptr) XDestroyImage(img_);
    }
    Shot(const Shot&) = delete;
    Shot& operator=(const Shot&) = delete;

    unsigned long At(int x, int y) const { return XGetPixel(img_, x, y) & 0xFFFFFF; }
    int Count(int x, int y, int w, int h, unsigned long rgb) const
    {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) n += At(i, j) == rgb ? 1 : 0;
        return n;
    }
    // Pixels of `rgb` in text columns [from, to) of list row k, inside its frame.
    int Ink(int k, int from, int to, unsigned long rgb) const
    {
        return Count(kOriginX + from * kCell, k * kRow + 1, (to - from) * kCell, kRow - 2, rgb);
    }

    // List row k in a word: T title, U and D the scroll rows, a number the item
    // shown (with * for the marker), B a black row, W the untouched white
    // ground, ? anything else (a ? after a letter: its text is missing).
    std::string Row(int k) const
    {
        const int top = k * kRow;
        const int mid = top + kRow / 2;
        const int probe = width_ - 20;  // right of any text
        const unsigned long fill = At(probe, mid);
        const bool framed = At(0, mid) == kBlack && At(width_ - 1, mid) == kBlack && At(probe, top) == kBlack &&
                            At(probe, top + kRow - 1) == kBlack;
        if (!framed) return Count(0, top, width_, kRow, kWhite) == width_ * kRow ? "W" : "?";
        if (fill == kBlack)
            return Count(1, top + 1, width_ - 2, kRow - 2, kBlack) == (width_ - 2) * (kRow - 2) ? "B" : "B?";
        if (fill == kTitleFill) return Ink(k, 0, 20, kWhite) > 0 ? "T" : "T?";
        if (fill == kRed) {
            if (Ink(k, 1, 10, kWhite) == 0) return "?";
            return Ink(k, 10, 12, kWhite) > 0 ? "D" : "U";  // "SCROLL DOWN" is two letters longer
        }
        if ((fill & ~0xFFUL) == 0x60A000UL && fill % 4 == 0) {
            std::string word = std::to_string((fill & 0xFF) / 4);
            if (Ink(k, 2, 12, kBlack) == 0) word += "?";
            if (Ink(k, 0, 2, kBlack) > 0) word += "*";
            return word;
        }
        return "?";
    }
    // Pixels of list row k, inside its frame, that differ from its fill in the
    // four pixel rows under its top and over its bottom: text that sits in
    // its box leaves them alone.
    int Margins(int k) const
    {
        const int top = k * kRow;
        const unsigned long fill = At(width_ - 20, top + kRow / 2);
        int n = 0;
        for (int y :
             {top + 1, top + 2, top + 3, top + 4, top + kRow - 5, top + kRow - 4, top + kRow - 3, top + kRow - 2})
            n += (width_ - 2) - Count(1, y, width_ - 2, 1, fill);
        return n;
    }
    // Every whole row of the window, top to bottom.
    std::string Rows() const
    {
        std::string out;
        for (int k = 0; (k + 1) * kRow <= height_; ++k) out.append(k == 0 ? "" : " ").append(Row(k));
        return out;
    }

  private:
    int width_ = 0;
    int height_ = 0;
    XImage* img_ = nullptr;
};

// The rows expected: `head`, then white ground down to the last whole row.
std::string Expect(const std::string& head, int height)
{
    std::istringstream in(head);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    while (static_cast<int>(words.size()) < height / kRow) words.emplace_back("W");
    std::string out;
    for (const auto& word : words) out.append(out.empty() ? "" : " ").append(word);
    return out;
}

void WhiteGround()
{
    LCDArea(0, 0, gLCDHandle->width, gLCDHandle->height, 0xFFFFFF, 1);
}

// A real touch from a connection of the caller's own, in the library's event
// queue when this returns.
void TouchFromHere(int x, int y)
{
    static Display* own = XOpenDisplay(nullptr);
    testkit::Touch(own, gLCDHandle->window, x, y);
    XSync(gLCDHandle->display, False);
}

class ListTest : public testing::Test {
  protected:
    void Start(const std::string& hdt = kSameHeight, const ScreenSetup& screen = Hdmi())
    {
        robot.emplace(hdt, screen);
        ASSERT_EQ(LCDInit(), 0);
        h = gLCDHandle;
        WhiteGround();
    }
    void TearDown() override
    {
        if (robot && gLCDHandle != nullptr) robot->SaveIfFailed();
    }
    std::optional<Robot> robot;
    LCDHandle* h = nullptr;
};

}  // namespace

TEST(ListDrawing, RowsOnTheWindow)
{
    Robot robot(kSameHeight);
    struct Case {
        const char* what;
        int height, count, scroll, start, active;
        const char* rows;
    } cases[] = {
        {"3 items, the marker on item 1", 480, 3, 0, 0, 1, "T 0 1* 2"},
        {"start 2: item 2, then black rows, no marker", 480, 3, 0, 2, 1, "T 2 B B"},
        {"a start past the last item: black rows only", 480, 3, 0, 7, 0, "T B B B"},
        {"start -1: a black row, then the marker on item 0", 480, 3, 0, -1, 1, "T B 0* 1"},
        {"active on no row: no marker", 480, 3, 0, 0, 5, "T 0 1 2"},
        {"more items than rows: drawn down to the bottom", 480, 20, 0, 0, 0, "T 0* 1 2 3 4 5 6 7 8 9 10 11 12 13 14"},
        {"scrolling, N 14", 480, 20, 1, 0, 0, "T U 0* 1 2 3 4 5 6 7 8 9 10 11 D"},
        {"scrolled to the end: black rows after the last item", 480, 20, 1, 10, 2,
         "T U 10 11 12* 13 14 15 16 17 18 19 B B D"},
        {"scrolling, N 10: items start to start + 7", 360, 20, 1, 4, 7, "T U 4 5 6 7 8 9 10 11* D"},
        {"two rows high: N 1, SCROLL DOWN drawn over SCROLL UP", 60, 20, 1, 0, 0, "T D"},
        {"two rows high without scrolling", 60, 20, 0, 0, 0, "T 0*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.SetScreen(WindowOf(640, c.height));
        ChildResult r = RunInChild([&c] {
            if (LCDInit() != 0) _exit(3);
            WhiteGround();
            TestList t(c.count, c.scroll, c.start, c.active);
            LCDList(&t.list);
            std::printf("\nrows %s\n", Shot().Rows().c_str());
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nrows " + Expect(c.rows, c.height) + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(ListTest, TouchCodesOfItemAndScrollRows)
{
    Start();
    TestList t(20, 0);
    // Shown before the first key call: the first touch already finds its row.
    LCDList(&t.list);
    TouchFromHere(300, 75);
    EXPECT_EQ(KEYRead(), 0x20);

    // 640 x 480: 16 rows of 30, N 14; the soft keys take the bottom 30.
    struct Case {
        int scroll, y, code;
    } cases[] = {
        {0, 15, 0},       {0, 45, 0x10},        {0, 75, 0x20},       {0, 105, 0x40}, {0, 405, 0x10000},  // row 13
        {0, 435, 0},  // row 14 shows item 13, but the map holds N - 1 item rows
        {0, 465, KEY1},   {1, 15, 0},           {1, 45, KEY_LISTUP}, {1, 75, 0x10},  {1, 105, 0x20},
        {1, 405, 0x8000}, {1, 435, KEY_LISTDN}, {1, 465, KEY1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scroll) + " at y " + std::to_string(c.y));
        t.list.scroll = c.scroll;
        LCDList(&t.list);
        robot->Touch(100, c.y);
        EXPECT_EQ(KEYRead(), c.code);
    }
}

TEST(ListTouches, RowsAnswerWhereTheyAreDrawnWhateverTheDefaultFont)
{
    Robot robot;
    // Touches on row 1 SCROLL UP, rows 2 and 5 items 0 and 3, row 14 SCROLL
    // DOWN and the bottom soft key; every text inside its box.
    struct Case {
        const char* size;
        const char* codes;
    } cases[] = {
        {"8", "20000000 10 80 10000000 1"},
        {"10", "20000000 10 80 10000000 1"},
        {"12", "20000000 10 80 10000000 1"},
        {"14", "20000000 10 80 10000000 1"},
        {"18", "20000000 10 80 10000000 1"},
        {"24", "20000000 10 80 1 1"},  // its soft-key band, 64 high, reaches over the lower SCROLL DOWN row
    };
    const std::string rows = Expect("T U 0 1 2 3 4 5 6 7 8 9 10 11 D", 480);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        robot.Root().WriteHdt(std::string("SOLVEN x ") + c.size + "\n");
        ChildResult r = RunInChild([] {
            if (LCDInit() != 0) _exit(3);
            WhiteGround();
            TestList t(20, 1);
            LCDList(&t.list);
            Shot shot;
            int stray = 0;
            for (int k = 0; k <= 14; ++k) stray += shot.Margins(k);
            std::printf("\nrows %s stray %d codes", shot.Rows().c_str(), stray);
            for (int y : {45, 75, 165, 425, 475}) {
                TouchFromHere(100, y);
                std::printf(" %x", KEYRead());
            }
            std::printf("\n");
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\nrows " + rows + " stray 0 codes " + c.codes + "\n"), std::string::npos) << r.out;
    }
}

TEST(ListTouches, TallWindowRowsNeverPassForScrollRows)
{
    // 1080 rows: N 34, item rows 2 to 33, but the touch map ends its rows
    // below the two regions whose codes are the scroll codes.
    Robot robot(kSameHeight, WindowOf(640, 1080));
    ASSERT_EQ(LCDInit(), 0);
    TestList t(40, 1);
    LCDList(&t.list);
    struct Case {
        int row, code;
    } cases[] = {{2, 0x10}, {25, 0x10 << 23}, {26, 0}, {27, 0}, {34, KEY_LISTDN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        robot.Touch(300, c.row * kRow + 15);
        EXPECT_EQ(KEYRead(), c.code);
    }
}

TEST_F(ListTest, ScrollCallsChangeOnlyStart)
{
    Start();
    TestList t(5, 1);
    LCDList(&t.list);
    enum Call { Up, Down };
    struct Case {
        const char* what;
        int scroll, count, start;
        Call call;
        int after;
    } cases[] = {
        {"up at 0 stays at 0", 1, 5, 0, Up, 0},
        {"up", 1, 5, 3, Up, 2},
        {"down", 1, 5, 0, Down, 1},
        {"down stops at the last item", 1, 5, 4, Down, 4},
        {"down from past the end stays", 1, 5, 9, Down, 9},
        {"down in an empty list", 1, 0, 0, Down, 0},
        {"up with scrolling off", 0, 5, 3, Up, 3},
        {"down with scrolling off", 0, 5, 3, Down, 3},
        {"down at the largest count", 1, INT_MAX, INT_MAX - 1, Down, INT_MAX - 1},
        {"down with a count below 0", 1, INT_MIN, 0, Down, 0},
    };
    const std::string before = Shot().Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t.list.scroll = c.scroll;
        t.list.count = c.count;
        t.list.start = c.start;
        t.list.active = 1;
        EXPECT_EQ(c.call == Up ? LCDListScrollUp() : LCDListScrollDown(), 0);
        EXPECT_EQ(t.list.start, c.after);
        EXPECT_EQ(t.list.active, 1);
    }
    EXPECT_EQ(Shot().Rows(), before);  // nothing redrawn
}

TEST_F(ListTest, ActiveItemIsTheMarkedOne)
{
    Start();
    TestList t(20, 1);
    LCDList(&t.list);
    struct Case {
        int start, active, count;
        int item;  // index into items, -1: none
    } cases[] = {
        {0, 1, 20, 1},   {3, 2, 20, 5},   {18, 1, 20, 19},
        {18, 2, 20, -1}, {-1, 0, 20, -1}, {-1, 1, 20, 0},
        {0, -1, 20, -1}, {0, 0, 0, -1},   {INT_MAX, INT_MAX, 20, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.active));
        t.list.start = c.start;
        t.list.count = c.count;
        EXPECT_EQ(LCDListIndex(c.active), 0);
        EXPECT_EQ(t.list.active, c.active);
        EXPECT_EQ(LCDListActiveItem(), c.item < 0 ? nullptr : &t.items[c.item]);
    }
    t.list.count = 20;
    t.list.start = 0;
    t.list.items = nullptr;
    EXPECT_EQ(LCDListActiveItem(), nullptr);
}

TEST_F(ListTest, WithoutAListNothingIsTouched)
{
    Start();
    KEYInit();
    const TouchMap map = *gTouchMap;
    EXPECT_EQ(LCDGetList(), nullptr);
    EXPECT_EQ(LCDListIndex(2), 0);
    EXPECT_EQ(LCDListActiveItem(), nullptr);
    EXPECT_EQ(LCDListScrollUp(), 0);
    EXPECT_EQ(LCDListScrollDown(), 0);
    EXPECT_EQ(LCDRefresh2(), 0);
    LCDSetMode(LCD_MODE_LIST);
    EXPECT_EQ(LCDRefresh(), 0);
    EXPECT_EQ(Shot().Rows(), Expect("", 480));
    EXPECT_EQ(std::memcmp(&map, gTouchMap, sizeof map), 0);

    // A null list removes the current one: nothing drawn, the map stays, the
    // scroll codes end (region 30 gives its plain code).
    TestList t(3, 1);
    EXPECT_EQ(LCDSetList(&t.list), 0);
    EXPECT_EQ(LCDGetList(), &t.list);
    const TouchMap listMap = *gTouchMap;
    WhiteGround();
    EXPECT_EQ(LCDList(nullptr), 0);
    EXPECT_EQ(LCDGetList(), nullptr);
    EXPECT_EQ(LCDGetMode() & LCD_MODE_LIST, 0);
    LCDRefresh();
    EXPECT_EQ(Shot().Rows(), Expect("", 480));
    EXPECT_EQ(std::memcmp(&listMap, gTouchMap, sizeof listMap), 0);
    robot->Touch(300, 45);
    EXPECT_EQ(KEYRead(), 0x40000000);
    EXPECT_EQ(LCDListActiveItem(), nullptr);
}

TEST_F(ListTest, AnEmptyListDrawsNothingAndKeepsTheMap)
{
    Start();
    KEYInit();
    TouchRegion mine{5, 10, 10, 20, 20};
    KEYSetRegion(12, &mine);
    const TouchMap map = *gTouchMap;
    TestList t(0, 1);
    EXPECT_EQ(LCDList(&t.list), 0);
    EXPECT_EQ(LCDGetList(), &t.list);
    EXPECT_NE(LCDGetMode() & LCD_MODE_LIST, 0);
    LCDRefresh2();
    EXPECT_EQ(Shot().Rows(), Expect("", 480));
    EXPECT_EQ(std::memcmp(&map, gTouchMap, sizeof map), 0);
    robot->Touch(15, 15);
    EXPECT_EQ(KEYRead(), 1 << 12);
}

TEST_F(ListTest, FontsAndColoursComeBack)
{
    Start();
    struct Case {
        const char* what;
        void (*before)();
    } cases[] = {
        {"the start-up font and colours", [] {}},
        {"times bold 12, opaque colours",
         [] {
             LCDSetFont(1, 1);
             LCDSetFontSize(12);
             LCDSetColor(0x123456, 0x654321);
         }},
        {"helvetica 18, transparent text",
         [] {
             LCDSetFont(0, 0);
             LCDSetFontSize(18);
             LCDSetColorRaw(LCDGetColorFromName("green"), LCDGetColorFromName("yellow"), 1);
         }},
    };
    TestList t(20, 1, 0, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const LCDHandle was = *h;
        LCDList(&t.list);
        EXPECT_EQ(h->fontType, was.fontType);
        EXPECT_EQ(h->fontVariation, was.fontVariation);
        EXPECT_EQ(h->fontSize, was.fontSize);
        EXPECT_EQ(h->font, was.font);
        EXPECT_EQ(h->charHeight, was.charHeight);
        EXPECT_EQ(h->fgColor.pixel, was.fgColor.pixel);
        EXPECT_EQ(h->bgColor.pixel, was.bgColor.pixel);
        EXPECT_EQ(h->transparent, was.transparent);
    }
    // A font chosen by name gives way to the one its settings describe.
    LCDSetFont(2, 0);
    LCDSetFontSize(10);
    LCDSetFontRaw(FONTBOLD);
    EXPECT_EQ(h->charHeight, 16);
    LCDRefresh2();
    EXPECT_EQ(h->charHeight, 15);
}

TEST_F(ListTest, WhenTheListIsDrawn)
{
    Start();
    TestList t(3, 0);
    LCDList(&t.list);
    EXPECT_EQ(Shot().Rows(), Expect("T 0 1 2", 480));

    LCDSetMode(0x1000);  // hidden: no drawing
    WhiteGround();
    LCDRefresh2();
    EXPECT_EQ(Shot().Rows(), Expect("", 480));

    // LCDClear paints over the list and keeps it; LCDRefresh3 does not redraw it.
    LCDSetMode(LCD_MODE_LIST);
    LCDClear();
    EXPECT_EQ(LCDGetList(), &t.list);
    LCDRefresh3();
    EXPECT_EQ(Shot().At(300, 15), kBlack);
    LCDRefresh2();
    EXPECT_EQ(Shot().Row(0), "T");
    EXPECT_EQ(Shot().Row(3), "2");

    // LCDRefresh draws the menu bar too; both refreshes take the queued touches.
    LCDMenu("A", "", "", "D");
    WhiteGround();
    gMouseButton = 0;
    robot->Touch(300, 300);
    LCDRefresh();
    EXPECT_EQ(Shot().At(5, 470), kRed);
    EXPECT_EQ(Shot().Row(1), "0");
    EXPECT_EQ(gMouseButton, 1);
    EXPECT_EQ(gMousePosY, 300);
    robot->Touch(200, 201);
    LCDRefresh2();
    EXPECT_EQ(gMousePosY, 201);
}

TEST_F(ListTest, TitleAndLabelsAreShownAsTheyAre)
{
    Start();
    TestList t(3, 0);
    std::snprintf(t.list.title, sizeof t.list.title, "100%% %%s %%n");
    std::snprintf(t.items[0].label, sizeof t.items[0].label, "%%s%%n%%d");
    std::memset(t.items[1].label, 'M', sizeof t.items[1].label);  // no terminator
    LCDList(&t.list);
    Shot shot;
    EXPECT_EQ(shot.Rows(), Expect("T 0 1 2", 480));
    struct Case {
        const char* what;
        int row, lastColumn;
        unsigned long ink;
    } cases[] = {
        {"title \"100% %s %n\"", 0, 9, kWhite},
        {"label \"%s%n%d\"", 1, 2 + 5, kBlack},
        {"a full label of 32 letters", 2, 2 + 31, kBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GT(shot.Ink(c.row, c.lastColumn, c.lastColumn + 1, c.ink), 0);
        EXPECT_EQ(shot.Ink(c.row, c.lastColumn + 1, c.lastColumn + 4, c.ink), 0);
    }
}

TEST(ListCalls, CountAndBox)
{
    // LCDListCount: the item rows a list draws and answers touches for, in the
    // list's own 15-pixel font, whatever font is current (also one set after
    // the list was made): without a list and for a list without scrolling
    // (the font set to 24 after it), with scrolling (the font set to 8 after
    // it). Then the codes of touches on the last counted row and the one
    // below it (- below the window). LCDListBox measures in the current font.
    Robot robot(kSameHeight);
    struct Case {
        const char* what;
        int width, height;
        bool bold;  // the 16-pixel bold courier instead of the 15-pixel start-up font
        const char* expect;
    } cases[] = {
        {"480 high, cells of 16", 640, 480, true,
         "count 13 13 12 touches 10000 0 8000 10000000 box0 0 32 32 640 box3 128 boxmax 2147483647"},
        {"480 high, cells of 15", 640, 480, false,
         "count 13 13 12 touches 10000 0 8000 10000000 box0 0 30 30 640 box3 120 boxmax 2147483647"},
        {"the robot LCD", 480, 320, false,
         "count 7 7 6 touches 400 0 200 10000000 box0 0 30 30 480 box3 120 boxmax 2147483647"},
        // At least 1, as the call promises, though the soft keys' band covers that row.
        {"two rows high: at least 1", 640, 60, false,
         "count 1 1 1 touches 1 - - - box0 0 30 30 640 box3 120 boxmax 2147483647"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.SetScreen(WindowOf(c.width, c.height));
        ChildResult r = RunInChild([&c] {
            if (LCDInit() != 0) _exit(3);
            if (c.bold) LCDSetFontRaw(FONTBOLD);
            const auto touch = [&c](int row) {
                const int y = row * kRow + kRow / 2;
                if (y >= c.height) return std::string("-");
                TouchFromHere(100, y);
                std::ostringstream code;
                code << std::hex << KEYRead();
                return code.str();
            };
            const int none = LCDListCount();
            TestList plain(40, 0);
            LCDList(&plain.list);
            LCDSetFontSize(24);
            const int rows = LCDListCount();
            const std::string plainCodes = touch(rows) + " " + touch(rows + 1);
            TestList scrolled(40, 1);
            LCDList(&scrolled.list);
            LCDSetFontSize(8);
            const int scrollRows = LCDListCount();
            const std::string scrollCodes = touch(scrollRows + 1) + " " + touch(scrollRows + 2);
            LCDList(nullptr);
            if (c.bold) LCDSetFontRaw(FONTBOLD);
            if (!c.bold) LCDSetFontSize(10);
            std::unique_ptr<LCDBox, decltype(&std::free)> b0(LCDListBox(0), &std::free);
            std::unique_ptr<LCDBox, decltype(&std::free)> b3(LCDListBox(3), &std::free);
            std::unique_ptr<LCDBox, decltype(&std::free)> bmax(LCDListBox(INT_MAX), &std::free);
            std::printf("\ncount %d %d %d touches %s %s box0 %d %d %d %d box3 %d boxmax %d\n", none, rows, scrollRows,
                        plainCodes.c_str(), scrollCodes.c_str(), b0->x, b0->y, b0->height, b0->width, b3->y, bmax->y);
        });
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("\n") + c.expect + "\n"), std::string::npos) << r.out;
    }
}

TEST(ListDemo, MarksTouchedItemsScrollsAndEndsWithItsSoftKey)
{
    // The robot root that the simulated board lays out starts with font 14,
    // whose cells are higher than the list font's.
    Robot robot("SOLVEN 0 14\n");
    testkit::Child demo({testkit::BinPath("listdemo")});
    ASSERT_NE(robot.Win(), 0U) << demo.Stderr();
    // Item fills alternate: even indexes light grey, odd ones light blue.
    constexpr unsigned long kEven = 0xE8E8E8, kOdd = 0xC8D8F0;
    auto rowFill = [&](int k) { return robot.Pixel(600, k * kRow + 15); };
    auto marked = [&](int k) { return robot.Count(kOriginX, k * kRow + 1, 2 * kCell, kRow - 2, kBlack) > 0; };
    using namespace std::chrono_literals;
    ASSERT_TRUE(testkit::WaitFor([&] { return rowFill(2) == kEven && rowFill(14) == kRed; }, 5s));

    robot.Touch(300, 3 * kRow + 15);  // the second item row
    EXPECT_NE(demo.ReadUntil("Item 2\n", 5s).find("Item 2\n"), std::string::npos);
    EXPECT_TRUE(testkit::WaitFor([&] { return marked(3); }, 5s));

    robot.Touch(300, 14 * kRow + 15);  // SCROLL DOWN
    ASSERT_TRUE(testkit::WaitFor([&] { return rowFill(2) == kOdd; }, 5s));
    EXPECT_TRUE(marked(2));  // the marker stays on item 1, now one row higher
    EXPECT_FALSE(marked(3));
    robot.Touch(300, 14 * kRow + 15);
    ASSERT_TRUE(testkit::WaitFor([&] { return rowFill(2) == kEven; }, 5s));
    EXPECT_FALSE(marked(2));  // item 1 is above the visible rows now

    robot.Touch(300, 2 * kRow + 15);
    EXPECT_NE(demo.ReadUntil("Item 3\n", 5s).find("Item 3\n"), std::string::npos);
    EXPECT_TRUE(testkit::WaitFor([&] { return marked(2); }, 5s));

    robot.Touch(300, 1 * kRow + 15);  // SCROLL UP
    ASSERT_TRUE(testkit::WaitFor([&] { return rowFill(2) == kOdd; }, 5s));
    EXPECT_TRUE(marked(3));

    robot.Touch(600, 470);  // EXIT
    EXPECT_EQ(demo.Wait(5s), 0) << demo.Stderr();
}
