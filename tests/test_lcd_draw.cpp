// Drawing primitives: exact pixel extents, inversion (the complement of every
// chosen pixel, and twice restoring), read-back and the percentage bar.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include "lcd_internal.h"

#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

using namespace lcdtest;

namespace {

// The three channels differ from each other, so swapped channels would not pass for this colour.
constexpr unsigned long kPaint = 0x3366CC;

// The window's pixels of a rectangle as 0xRRGGBB, row by row.
std::vector<unsigned long> Pixels(Robot& robot, int x, int y, int w, int h)
{
    // The drawing requests may still wait in the display's own connection, while the picture is
    // read over the robot's. XSync makes the server carry them out first.
    XSync(gLCDHandle->display, False);
    XImage* img = XGetImage(robot.Conn(), robot.Win(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (img == nullptr) return out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.push_back(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return out;
}

// Pixels of `colour` within 0..199 x 0..199: their count and bounding box.
struct Extent {
    // The start values mean that nothing was found: the first match replaces all four limits, and
    // an untouched Extent equals {}, which is what the rows that draw nothing expect. Right and
    // bottom are the last pixels hit, not one beyond.
    int count = 0, left = 1000, top = 1000, right = -1, bottom = -1;
    bool operator==(const Extent&) const = default;
};

Extent Measure(Robot& robot, unsigned long colour)
{
    Extent e;
    auto px = Pixels(robot, 0, 0, 200, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (px[static_cast<size_t>(y * 200 + x)] == colour) {
                ++e.count;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

class LcdDraw : public DisplayTest {
  protected:
    LcdDraw() : DisplayTest(Hdmi()) {}
    // A ground of stripes in several colours, so that every complement differs.
    void Stripes()
    {
        const int colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x12AB34, 0x808080, 0x0000FF};
        // Six stripes of 40 rows reach down to row 239 and so cover the whole 200 x 200 field that
        // the tests read.
        for (int i = 0; i < 6; ++i) LCDArea(0, i * 40, 640, (i + 1) * 40, colours[i], 1);
    }
};

}  // namespace

// A filled area leaves out its right and bottom limits, so 10 to 30 by 20 to 40 is 20 x 20 = 400
// pixels. The outline runs on the limits themselves: 21 pixels a side, the four corners counted
// once, makes 4 x 21 - 4 = 80.
TEST_F(LcdDraw, ExactExtents)
{
    const int paint = static_cast<int>(kPaint);
    struct Case {
        const char* what;
        std::function<void()> draw;
        // A count of 0 together with a real box marks a circle, whose number of pixels is left
        // open.
        Extent extent;
    } cases[] = {
        {"filled area", [&] { LCDArea(10, 20, 30, 40, paint, 1); }, {400, 10, 20, 29, 39}},
        {"filled area, corners reversed", [&] { LCDArea(30, 40, 10, 20, paint, 1); }, {400, 10, 20, 29, 39}},
        {"outlined area", [&] { LCDArea(10, 20, 30, 40, paint, 0); }, {80, 10, 20, 30, 40}},
        {"fill 2 draws nothing", [&] { LCDArea(10, 20, 30, 40, paint, 2); }, {}},
        {"raw area", [&] { LCDAreaRaw(0, 0, 10, 10, LCDRGBtoXCol(paint)); }, {100, 0, 0, 9, 9}},
        {"pixel", [&] { LCDPixel(7, 8, paint); }, {1, 7, 8, 7, 8}},
        {"line with both ends", [&] { LCDLine(0, 0, 10, 5, paint); }, {11, 0, 0, 10, 5}},
        // The square at 90,90 of side 21: an X arc outline runs along its edges
        // 90 and 90 + 21, the fill stays inside them.
        {"circle outline in its square", [&] { LCDCircle(100, 100, 21, paint, 0); }, {0, 90, 90, 111, 111}},
        {"filled circle", [&] { LCDCircle(100, 100, 21, paint, 1); }, {0, 91, 91, 110, 110}},
        {"negative diameter", [&] { LCDCircle(100, 100, -21, paint, 1); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LCDClear();
        c.draw();
        Extent e = Measure(robot, kPaint);
        if (c.extent.count == 0 && c.extent.right >= 0) {
            // Circles: the box, whatever the count of their pixels.
            EXPECT_GT(e.count, 0);
            e.count = 0;
        }
        EXPECT_EQ(e, c.extent) << e.count << " " << e.left << "," << e.top << " " << e.right << "," << e.bottom;
    }
}

TEST_F(LcdDraw, InversionComplementsTheChosenPixelsAndTwiceRestores)
{
    using Points = std::set<std::pair<int, int>>;
    // The limits x2 and y2 are left out, as in the areas being inverted, so equal limits give an
    // empty set.
    auto box = [](int x1, int y1, int x2, int y2) {
        Points p;
        for (int x = x1; x < x2; ++x)
            for (int y = y1; y < y2; ++y) p.insert({x, y});
        return p;
    };
    Points line;
    // The last pixel, 10,5, is missing on purpose: an inverted line stops before its end, whereas
    // LCDLine paints both ends.
    for (int x = 0; x < 10; ++x) line.insert({x, x / 2});
    Points steep;  // one pixel per column: x = 10 to 12, y = 10 + 30 (x - 10) / 3
    // The three columns give rows 10, 20 and 30, with nothing inverted in between.
    for (int x = 10; x < 13; ++x) steep.insert({x, 10 + 30 * (x - 10) / 3});
    Points disc;
    for (int i = 50 - 5; i <= 50 + 5; ++i) {
        // The half height of each column is cut to a whole number. At i = 47 it is the root of 25
        // - 9, so 4 and nine pixels; at the rim, i = 45, it is 0 and a single pixel.
        int hh = static_cast<int>(std::sqrt(25.0 - (i - 50) * (i - 50)));
        for (int j = 60 - hh; j <= 60 + hh; ++j) disc.insert({i, j});
    }
    struct Case {
        const char* what;
        std::function<void()> invert;
        Points chosen;
    } cases[] = {
        {"one pixel", [] { LCDPixelInvert(3, 4); }, {{3, 4}}},
        {"area", [] { LCDAreaInvert(20, 30, 70, 90); }, box(20, 30, 70, 90)},
        {"area over the window's edge", [] { LCDAreaInvert(-5, -5, 5, 5); }, box(0, 0, 5, 5)},
        {"empty area", [] { LCDAreaInvert(20, 30, 20, 90); }, {}},
        {"line", [] { LCDLineInvert(0, 0, 10, 5); }, line},
        {"steep line with gaps", [] { LCDLineInvert(10, 10, 13, 40); }, steep},
        // Going up: 40 - 3.33 and 40 - 6.67 truncate after the sum, to 36 and 33.
        {"line going up", [] { LCDLineInvert(20, 40, 23, 30); }, {{20, 40}, {21, 36}, {22, 33}}},
        // -1 + 0.5 truncates toward zero, onto row 0.
        {"line from above the window", [] { LCDLineInvert(30, -1, 32, 0); }, {{31, 0}}},
        {"vertical line", [] { LCDLineInvert(0, 0, 0, 50); }, {}},
        {"disc of radius 0", [] { LCDCircleInvert(100, 100, 0); }, {{100, 100}}},
        {"disc", [] { LCDCircleInvert(50, 60, 5); }, disc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Stripes();
        // Comparing with a picture taken before makes the check independent of the ground: a
        // chosen pixel must be its exact complement, and all others in the field must be
        // unchanged.
        const auto before = Pixels(robot, 0, 0, 200, 200);
        c.invert();
        const auto after = Pixels(robot, 0, 0, 200, 200);
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const size_t i = static_cast<size_t>(y * 200 + x);
                const unsigned long want = c.chosen.count({x, y}) != 0 ? (before[i] ^ 0xFFFFFF) : before[i];
                wrong += after[i] != want ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
        c.invert();
        EXPECT_EQ(Pixels(robot, 0, 0, 200, 200), before);
    }
}

TEST_F(LcdDraw, ReadBack)
{
    LCDArea(0, 0, 5, 5, 0x12AB34, 1);
    EXPECT_EQ(LCDGetPixel(2, 2), 0x12AB34);
    XColor c = LCDGetPixelRaw(2, 2);
    EXPECT_EQ(c.red >> 8, 0x12);
    EXPECT_EQ(c.green >> 8, 0xAB);
    EXPECT_EQ(c.blue >> 8, 0x34);
    EXPECT_EQ(LCDGetPixel(-10, -10), 0xFFFFFF);
    XColor inv = LCDPixelInvertRaw(c);
    // 0x12AB34 taken from 0xFFFFFF leaves 0xED54CB.
    EXPECT_EQ(inv.pixel, 0xED54CBUL);
}

// The filled part is counted in whole character columns: 50 percent of 10 columns fills 5, and -20
// percent fills none. The bar must also hand back the cursor and the colours as it found them.
TEST_F(LcdDraw, PercentageBar)
{
    const int cw = h->charWidth, ch = h->charHeight;
    XColor red = LCDGetColorFromName("red");
    struct Case {
        int percent;
        int filledColumns;
        const char* label;
    } cases[] = {{50, 5, " 50%"}, {0, 0, "  0%"}, {-20, 0, "-20%"}, {100, 10, "100%"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        LCDClear();
        // Unusual colours, and a cursor set on purpose, so that a bar which put back mere defaults
        // would be noticed.
        LCDSetColor(0x112233, 0x445566);
        LCDSetPos(1, 1);
        const int cx = gCurPosX, cy = gCurPosY;
        LCDBox box = LCDTextBar(5, 2, 10, c.percent, red);
        EXPECT_EQ(box.x, 10 + 2 * cw);
        // The bar starts 1.15 lines above its text row. With a height of 19 and an origin of 26
        // that is 26 + 3.85 x 19 = 99.15, cut to 99, and the height of 28.5 is cut to 28.
        EXPECT_EQ(box.y, static_cast<int>(h->textOriginY + (5 - 1.15) * ch));
        EXPECT_EQ(box.height, static_cast<int>(ch * 1.5));
        EXPECT_EQ(box.width, 10 * cw);
        EXPECT_EQ(robot.Count(0, box.y, 640, box.height, kRed), c.filledColumns * cw * box.height);
        // The label, 45 columns right of the bar, white (the red's complement is cyan) on red.
        EXPECT_GT(robot.Count(10 + 47 * cw, box.y, 4 * cw, box.height, 0x00FFFF), 0);
        EXPECT_EQ(gCurPosX, cx);
        EXPECT_EQ(gCurPosY, cy);
        EXPECT_EQ(h->fgColor.pixel, 0x112233UL);
        EXPECT_EQ(h->bgColor.pixel, 0x445566UL);
        EXPECT_EQ(h->transparent, 16);
    }
}

TEST(LcdDrawPixelPath, InversionTwiceRestoresOnA16BitScreen)
{
    // No 24-bit TrueColor here: every pixel goes the colour path.
    Robot robot("SOLVEN x 14\n", Hdmi(), 16);
    ASSERT_EQ(LCDInit(), 0);
    ASSERT_FALSE(talvik::LCDComplementIsExact(gLCDHandle));
    const char* names[] = {"black", "white", "red", "green", "yellow", "blue"};
    for (int i = 0; i < 6; ++i) LCDAreaRaw(i * 10, 0, i * 10 + 10, 20, LCDGetColorFromName(names[i]));
    auto read = [&] {
        std::vector<int> v;
        // Blocks are 10 pixels wide, so steps of 5 read two places in each of the six colours.
        for (int x = 0; x < 60; x += 5) v.push_back(LCDGetPixel(x, 10));
        return v;
    };
    const auto before = read();
    LCDAreaInvert(0, 0, 60, 20);
    const auto once = read();
    // The exact complement is not asked for here; each colour has to change, and the second
    // inversion has to bring it back.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_NE(once[i], before[i]) << i;
    LCDAreaInvert(0, 0, 60, 20);
    EXPECT_EQ(read(), before);
}

TEST_F(LcdDraw, ExtremeArgumentsStaySafe)
{
    // Nothing here may overflow, hang or leave the window's memory; the screen
    // may show whatever part falls inside.
    constexpr int lo = INT_MIN, hi = INT_MAX;
    XColor c = LCDGetColorFromName("green");
    LCDAreaRaw(lo, lo, hi, hi, c);
    LCDArea(hi, hi, lo, lo, 0x00FF00, 1);
    LCDArea(lo, 0, hi, 10, 0x00FF00, 0);
    LCDFrame(lo, lo, hi, hi, c);
    LCDLine(lo, lo, hi, hi, 0x00FF00);
    LCDLineInvert(lo, lo, hi, hi);
    LCDAreaInvert(lo, lo, hi, hi);
    LCDCircleInvert(hi, hi, hi);
    // The square of this radius is 4,900,000,000, more than an int can hold, so it is a case of
    // its own beside INT_MAX.
    LCDCircleInvert(10, 10, 70000);
    LCDCircle(0, 0, hi, 0x00FF00, 1);
    LCDTextBar(hi, hi, hi, hi, c);
    LCDTextBar(lo, lo, lo, lo, c);
    LCDSetPrintf(hi, lo, "x");
    LCDSetPos(hi, hi);
    LCDPrintf("y");
    int row = 0, col = 0;
    LCDGetPos(&row, &col);
    // A reading after all these calls shows that the connection still works and that a place
    // outside still gives white.
    EXPECT_EQ(LCDGetPixel(hi, lo), 0xFFFFFF);
    EXPECT_EQ(LCDGetMode(), 0x1000);  // still answering
}
