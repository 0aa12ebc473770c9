// The soft-key bar: its pixels on the robot's 480 x 320 LCD and on the
// default 640 x 480 window, single keys, labels, and the cursor after a draw.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <cstring>
#include <string>
#include <vector>

using namespace lcdtest;

namespace {

constexpr int kMenuRow = 17;  // row height of the bar's bold courier
constexpr int kMenuAscent = 14;
constexpr int kMenuDescent = 3;
constexpr int kMenuColumn = 10;

class LcdMenuBar : public testing::Test {
  protected:
    void Start(const ScreenSetup& screen)
    {
        robot.emplace("SOLVEN x 14\n", screen);
        ASSERT_EQ(LCDInit(), 0);
        h = gLCDHandle;
        LCDArea(0, 0, h->width, h->height, 0xFFFFFF, 1);  // white, to tell the frame from the ground
    }
    void TearDown() override
    {
        if (robot) robot->SaveIfFailed();
    }
    // Black (label ink) pixels in the cell band of a label line.
    int LabelInk(int key, int baseline, int columns)
    {
        const int P = (h->width / kMenuColumn) / 4;
        int x = h->textOriginX + (P * key + 1) * kMenuColumn;
        return robot->Count(x, baseline - kMenuAscent, columns * kMenuColumn, kMenuAscent + kMenuDescent, kBlack);
    }
    std::optional<Robot> robot;
    LCDHandle* h = nullptr;
};

}  // namespace

TEST_F(LcdMenuBar, PixelsOnTheRobotLcd)
{
    Start(RobotLcd());
    LCDMenu("Start", "", "", "EXIT");
    EXPECT_EQ(clastrow, 14);
    const unsigned long fills[4] = {kRed, kGreen, kYellow, kBlue};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int left = 120 * k, right = 120 * k + 119;
        // Frame columns and rows, fill just inside, ground just above.
        EXPECT_EQ(robot->Pixel(left, 300), kBlack);
        EXPECT_EQ(robot->Pixel(right, 300), kBlack);
        EXPECT_EQ(robot->Pixel(left + 60, 282), kBlack);
        EXPECT_EQ(robot->Pixel(left + 60, 319), kBlack);
        EXPECT_EQ(robot->Pixel(left + 60, 281), kWhite);
        EXPECT_EQ(robot->Pixel(left + 1, 283), fills[k]);
        EXPECT_EQ(robot->Pixel(right - 1, 318), fills[k]);
        EXPECT_EQ(robot->Count(left + 1, 283, 118, 36, fills[k]) + LabelInk(k, 315, 9), 118 * 36);
    }
    // Labels at row L + 1 = 17: baseline 26 + 17 x 17 = 315, column 12k + 1.
    EXPECT_GT(LabelInk(0, 315, 5), 0);
    EXPECT_GT(LabelInk(3, 315, 4), 0);
    EXPECT_EQ(LabelInk(1, 315, 9), 0);
    EXPECT_EQ(LabelInk(2, 315, 9), 0);
}

TEST_F(LcdMenuBar, LabelsFitInsideTheDefaultWindow)
{
    Start(Hdmi());
    LCDMenu("Start", "two\nlines", "", "EXIT");
    // Bar top 480 - 2.2 x 17 = 442; row L + 1 = 27 would put the baseline at 485.
    EXPECT_EQ(robot->Pixel(5, 442), kBlack);
    EXPECT_EQ(robot->Pixel(5, 443), kRed);
    EXPECT_EQ(clastrow, 24);
    EXPECT_GT(LabelInk(0, 468, 5), 0);
    EXPECT_GT(LabelInk(3, 468, 4), 0);
    // A two-line label: its last line fits at 468, its first one row higher.
    EXPECT_GT(LabelInk(1, 451, 3), 0);
    EXPECT_GT(LabelInk(1, 468, 5), 0);
}

TEST_F(LcdMenuBar, LabelsAreTextCutToTheEntry)
{
    Start(RobotLcd());
    struct Case {
        const char* what;
        std::string label;
        std::string stored;
        std::vector<int> baselines;  // of the lines that carry ink
        int lastInkColumn;           // of the first line
    } cases[] = {
        {"percent signs are shown as they are", "%d%%", "%d%%", {315}, 3},
        {"a second line one row lower, both inside the bar", "ab\ncd", "ab\ncd", {298, 315}, 1},
        {"a label longer than an entry is cut", std::string(40, 'M'), std::string(31, 'M'), {315}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LCDArea(0, 0, h->width, h->height, 0xFFFFFF, 1);
        LCDMenu(c.label.c_str(), "", "", "");
        EXPECT_EQ(std::string(LCDMenuItem(1)), c.stored);
        for (int b : c.baselines) EXPECT_GT(LabelInk(0, b, 2), 0) << b;
        // Ink runs to the last character of the first line and no further
        // (the long label's 31 letters run past its key, cut by the window row).
        const int b = c.baselines[0];
        int lastInk = -1;
        for (int x = 20; x < 119; ++x)  // up to the frame
            if (robot->Count(x, b - kMenuAscent, 1, kMenuAscent + kMenuDescent, kBlack) > 0) lastInk = x;
        EXPECT_GE(lastInk, 20 + c.lastInkColumn * kMenuColumn);
        EXPECT_LT(lastInk, 20 + (c.lastInkColumn + 1) * kMenuColumn);
        EXPECT_EQ(h->menu[0].bgColor.pixel, kRed);  // the colours are left alone
    }
}

TEST_F(LcdMenuBar, OneKeyAndKeyNumbersOutsideTheBar)
{
    Start(RobotLcd());
    LCDMenu("A", "B", "C", "D");
    EXPECT_EQ(LCDMenuI(2, "ab", 0xFFFFFF, 0x0000FF), 0);
    EXPECT_STREQ(LCDMenuItem(2), "ab");
    EXPECT_EQ(robot->Pixel(121, 283), kBlue);
    EXPECT_GT(robot->Count(130, 315 - kMenuAscent, 20, kMenuAscent + kMenuDescent, kWhite), 0);
    EXPECT_EQ(robot->Pixel(1, 283), kRed);
    EXPECT_EQ(robot->Pixel(241, 283), kYellow);
    EXPECT_STREQ(LCDMenuItem(1), "A");

    LCDMenuEntry before[4];
    std::memcpy(before, h->menu, sizeof before);
    XColor c = LCDGetColorFromName("white");
    for (int pos : {0, 5, -1, 1000}) LCDMenuI(pos, "x", 0, 0);
    for (int index : {-1, 4}) LCDMenuIRaw(index, "x", c, c);
    EXPECT_EQ(std::memcmp(before, h->menu, sizeof before), 0);
    EXPECT_STREQ(LCDMenuItem(0), "");
    EXPECT_STREQ(LCDMenuItem(5), "");
}

TEST_F(LcdMenuBar, NotDrawnWhileItsModeBitIsClear)
{
    Start(RobotLcd());
    clastrow = 7;
    EXPECT_EQ(LCDDrawMenu(), 0);
    EXPECT_EQ(clastrow, 7);
    EXPECT_EQ(robot->Count(0, 280, 480, 40, kWhite), 480 * 40);
    LCDMenu("a", "b", "c", "d");
    LCDSetMode(0x800);
    LCDArea(0, 280, 480, 320, 0xFFFFFF, 1);
    LCDDrawMenu();
    EXPECT_EQ(robot->Count(0, 280, 480, 40, kWhite), 480 * 40);
}

TEST_F(LcdMenuBar, CursorFontAndColoursAfterADraw)
{
    Start(RobotLcd());
    LCDSetFont(0, 1);
    const Font font = h->font->fid;
    LCDClear();
    LCDSetColor(0x123456, 0x654321);
    LCDPrintf("abc\n");
    LCDMenu("a", "b", "c", "d");
    // The draw takes the buffer cursor from the pixel cursor, one row below.
    EXPECT_EQ(cline, 2);
    EXPECT_EQ(ccol, 0);
    EXPECT_EQ(h->font->fid, font);
    EXPECT_EQ(h->fgColor.pixel, 0x123456UL);
    EXPECT_EQ(h->bgColor.pixel, 0x654321UL);
    EXPECT_EQ(h->transparent, 16);
    LCDPrintf("x");
    EXPECT_EQ(textbuf[2 * LCD_TEXT_COLS], 'x');
}

TEST_F(LcdMenuBar, FrameCoversBothCorners)
{
    Start(RobotLcd());
    LCDFrame(0, 0, 9, 9, LCDGetColorFromName("blue"));
    EXPECT_EQ(robot->Count(0, 0, 12, 12, kBlue), 36);
    EXPECT_EQ(robot->Pixel(9, 9), kBlue);
    EXPECT_EQ(robot->Pixel(0, 9), kBlue);
    EXPECT_EQ(robot->Pixel(5, 5), kWhite);
}
