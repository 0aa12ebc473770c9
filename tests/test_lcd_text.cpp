// Text output: the console and its buffer, scrolling, positioned and styled
// text, transparent mode, clearing; checked in the buffer and in the pixels.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <cstring>
#include <string>

using namespace lcdtest;

namespace {

// Rows lie back to back in textbuf with no terminator between them, so the length is passed
// explicitly. The row must be below LCD_TEXT_ROWS.
std::string BufferRow(int row)
{
    return std::string(textbuf + row * LCD_TEXT_COLS, LCD_TEXT_COLS);
}

// Unused buffer cells hold blanks, so an expected row has to be filled to full width before it can
// equal BufferRow. A string longer than the row would be cut by the resize.
std::string Padded(std::string s)
{
    s.resize(LCD_TEXT_COLS, ' ');
    return s;
}

class LcdText : public DisplayTest {
  protected:
    LcdText() : DisplayTest(RobotLcd()) {}
};

}  // namespace

// Each text starts from a cleared console. 300 letters fill five rows of 58 (290) and leave ten,
// hence row 5, column 10. When a line feed follows a full row, the wrap and the line feed count as
// one step: the "y" ends at 1,1 and not at 2,1.
TEST_F(LcdText, ConsoleCursorAndBuffer)
{
    struct Case {
        const char* what;
        std::string text;
        int cline, ccol;     // buffer cursor afterwards
        int posRow, posCol;  // LCDGetPos afterwards
        std::string row0, row1;
    } cases[] = {
        {"two letters", "ab", 0, 2, 0, 2, "ab", ""},
        {"59 letters wrap at the buffer width", std::string(58, 'x') + "y", 1, 1, 1, 1, std::string(58, 'x'), "y"},
        {"a line feed after 58 letters starts one row only", std::string(58, 'x') + "\ny", 1, 1, 1, 1,
         std::string(58, 'x'), "y"},
        {"after a line feed the pixel cursor is one row lower", "abc\n", 1, 0, 2, 0, "abc", ""},
        {"a long text", std::string(300, 'x'), 5, 10, 5, 10, std::string(58, 'x'), std::string(58, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LCDClear();
        LCDPrintf("%s", c.text.c_str());
        EXPECT_EQ(cline, c.cline);
        EXPECT_EQ(ccol, c.ccol);
        // No case expects -1, so an output that LCDGetPos failed to write would show up.
        int row = -1, col = -1;
        LCDGetPos(&row, &col);
        EXPECT_EQ(row, c.posRow);
        EXPECT_EQ(col, c.posCol);
        EXPECT_EQ(BufferRow(0), Padded(c.row0));
        EXPECT_EQ(BufferRow(1), Padded(c.row1));
    }
    LCDClear();
    LCDPrintf("ab");
    EXPECT_GT(robot.CellInk(0, 0), 0);
    EXPECT_GT(robot.CellInk(0, 1), 0);
    EXPECT_EQ(robot.CellInk(0, 2), 0);
}

// With the origin at 10, 42 columns end at pixel 472, and a 43rd would end at 483, past the edge.
// That letter therefore opens pixel row 1, although the buffer still has room on row 0.
TEST_F(LcdText, ConsoleWrapsAtTheWindowEdgeWhileTheBufferKeepsTheRow)
{
    // 480 pixels hold 42 columns of 11 pixels after the origin; the buffer 58.
    LCDPrintf("%s", std::string(50, 'w').c_str());
    EXPECT_EQ(cline, 0);
    EXPECT_EQ(ccol, 50);
    EXPECT_EQ(BufferRow(0), Padded(std::string(50, 'w')));
    EXPECT_EQ(gCurPosY, h->textOriginY + h->charHeight);
    EXPECT_GT(robot.CellInk(1, 0), 0);
    EXPECT_EQ(robot.CellInk(1, 1), 0);  // the characters past the edge land on one spot
}

// Rows 0 to 14 make fifteen, so the line feed after L15 is the first to scroll. Everything moves
// up by one: row 0 holds L2, row 13 holds L15 and row 14 is blank. Unlike after an ordinary line
// feed, LCDGetPos then agrees with cline.
TEST_F(LcdText, ScrollAfterTheLastRow)
{
    ASSERT_EQ(clastrow, 14);
    LCDSetPrintf(3, 0, "QQQQ");
    for (int i = 1; i <= 15; ++i) LCDPrintf("L%d\n", i);
    for (int r = 0; r < 14; ++r) {
        char line[8];
        std::snprintf(line, sizeof line, "L%d", r + 2);
        EXPECT_EQ(BufferRow(r), Padded(line)) << r;
    }
    EXPECT_EQ(BufferRow(14), Padded(""));
    EXPECT_EQ(cline, 14);
    EXPECT_EQ(ccol, 0);
    int row = -1, col = -1;
    LCDGetPos(&row, &col);
    EXPECT_EQ(row, 14);
    EXPECT_EQ(col, 0);
    // Row 3 now shows "L5" from the buffer: the positioned text is painted over.
    EXPECT_GT(robot.CellInk(3, 0), 0);
    // "L5" covers only columns 0 and 1, so ink in column 2 could only be left over from "QQQQ".
    EXPECT_EQ(robot.CellInk(3, 2), 0);
    EXPECT_EQ(robot.CellInk(14, 0), 0);
}

// One case for each way out of range: negative row, negative column, row past the last, column
// past the width. All rows are checked, because a wrong index into the flat buffer could land in a
// different row.
TEST_F(LcdText, RowsOutsideTheBufferAreDrawnButNotStored)
{
    struct Case {
        int row, col;
    } cases[] = {{-1, 0}, {0, -3}, {30, 0}, {2, 70}};
    for (const auto& c : cases) {
        LCDClear();
        LCDSetPos(c.row, c.col);
        LCDPrintf("zz\n");
        for (int r = 0; r < LCD_TEXT_ROWS; ++r) EXPECT_EQ(BufferRow(r), Padded("")) << c.row << "," << c.col;
    }
}

TEST_F(LcdText, ConsoleStaysInsideTheBufferOnATallWindow)
{
    // The bar of a tall window would put the last row past the buffer's 25.
    h->height = 1000;
    LCDMenu("a", "b", "c", "d");
    EXPECT_EQ(clastrow, 24);
    for (int i = 0; i < 40; ++i) LCDPrintf("line %d\n", i);
    EXPECT_EQ(cline, 24);
    EXPECT_EQ(BufferRow(23), Padded("line 39"));
}

// Positioned text moves the pixel cursor but leaves cline and ccol alone, and it is not stored in
// the buffer. "42" at column 3 takes columns 3 and 4, so the cursor stops at column 5.
TEST_F(LcdText, PositionedText)
{
    const int cw = h->charWidth, ch = h->charHeight;
    LCDSetPrintf(2, 3, "%d", 42);
    EXPECT_EQ(gCurPosX, 10 + 5 * cw);
    EXPECT_EQ(gCurPosY, h->textOriginY + 2 * ch);
    EXPECT_EQ(cline, 0);
    EXPECT_EQ(ccol, 0);
    EXPECT_GT(robot.CellInk(2, 3), 0);
    EXPECT_GT(robot.CellInk(2, 4), 0);
    EXPECT_EQ(robot.CellInk(2, 2), 0);
    EXPECT_EQ(robot.CellInk(2, 5), 0);

    LCDClear();
    LCDSetPrintf(0, 0, "a\nb");
    EXPECT_GT(robot.CellInk(1, 0), 0);
    EXPECT_EQ(gCurPosX, 10 + cw);
    EXPECT_EQ(gCurPosY, h->textOriginY + ch);

    // Too wide for the rest of row 5: starts at column 0 of row 6.
    LCDClear();
    // 38 + 8 = 46 columns, more than the 42 that fit, so the whole text moves down instead of
    // being split.
    LCDSetPrintf(5, 38, "%s", "abcdefgh");
    EXPECT_EQ(robot.CellInk(5, 38), 0);
    EXPECT_GT(robot.CellInk(6, 0), 0);
    EXPECT_EQ(gCurPosX, 10 + 8 * cw);
    EXPECT_EQ(gCurPosY, h->textOriginY + 6 * ch);
    EXPECT_EQ(BufferRow(5), Padded(""));
}

// Text is white and the set background black, over a red area. Red around the letters means the
// ground was kept; black means it was painted over.
TEST_F(LcdText, TransparentTakesTheBackgroundUnderTheText)
{
    XColor white = LCDGetColorFromName("white");
    XColor black = LCDGetColorFromName("black");
    LCDTextStyle style{white, ""};
    std::snprintf(style.fontName, sizeof style.fontName, "%s", FONTDEFAULT);
    struct Case {
        const char* what;
        std::function<void()> print;
        unsigned long background;
    } cases[] = {
        {"console", [] { LCDPrintf("ab"); }, kRed},
        {"positioned", [] { LCDSetPrintf(0, 0, "ab"); }, kRed},
        {"styled at the cursor", [&] { LCDPrintfFont(style, "ab"); }, kRed},
        {"styled and positioned ignores the mode", [&] { LCDSetPrintfFont(0, 0, style, "ab"); }, kBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LCDClear();
        LCDArea(0, 0, 200, 60, 0xFF0000, 1);
        // This has to follow LCDClear, which puts the colours and the transparent mode back to
        // their defaults.
        LCDSetColorRaw(white, black, 1);
        c.print();
        // The band that image text fills: the font's ascent and descent.
        const int x = h->textOriginX, top = h->textOriginY - h->font->ascent;
        const int band = h->font->ascent + h->font->descent;
        const int ink = robot.Count(x, top, h->charWidth, band, kWhite);
        EXPECT_GT(ink, 0);
        // Ink and background must add up to the full cell, so a single pixel of a third colour
        // fails the case.
        EXPECT_EQ(robot.Count(x, top, h->charWidth, band, c.background) + ink, h->charWidth * band);
    }
}

TEST_F(LcdText, AutorefreshOffShowsOutputAtTheNextFlush)
{
    AUTOREFRESH = 0;
    LCDRefresh3();
    ASSERT_NE(robot.Win(), 0U);
    LCDArea(0, 0, 20, 20, 0x00FF00, 1);
    // Text output must not flush either. Its cell starts right of the origin at x 10, so it cannot
    // touch the pixel read at 5,5.
    LCDSetPrintf(5, 5, "x");
    // Read without syncing the library: nothing has left its buffer yet.
    EXPECT_EQ(testkit::Pixel(robot.Conn(), robot.Win(), 5, 5), kBlack);
    LCDRefresh3();
    EXPECT_EQ(robot.Pixel(5, 5), kGreen);
}

// The menu and two text rows are put down first, so the pixel count covers the key bar too and
// both buffer rows had something to lose.
TEST_F(LcdText, ClearBlanksEverything)
{
    LCDMenu("Start", "", "", "EXIT");
    LCDPrintf("hello\nworld");
    LCDClear();
    EXPECT_EQ(robot.Count(0, 0, 480, 320, kBlack), 480 * 320);
    EXPECT_EQ(BufferRow(0), Padded(""));
    EXPECT_EQ(BufferRow(1), Padded(""));
    EXPECT_EQ(cline, 0);
    EXPECT_EQ(ccol, 0);
    EXPECT_EQ(gCurPosX, h->textOriginX);
    EXPECT_EQ(gCurPosY, h->textOriginY);
    EXPECT_EQ(h->fgColor.pixel, kWhite);
    EXPECT_EQ(h->bgColor.pixel, kBlack);
    EXPECT_EQ(h->transparent, 16);
}

// The font set by a styled call stays in use for later plain LCDPrintf calls, and charHeight
// follows it.
TEST_F(LcdText, StyledTextLeavesItsFontCurrent)
{
    LCDTextStyle style{LCDGetColorFromName("yellow"), ""};
    std::snprintf(style.fontName, sizeof style.fontName, "%s",
                  "-adobe-helvetica-bold-r-normal--34-240-100-100-p-182-iso8859-1");
    LCDSetPrintfFont(1, 0, style, "W");
    const Font styled = h->font->fid;
    EXPECT_EQ(h->charHeight, h->font->max_bounds.ascent + h->font->max_bounds.descent);
    EXPECT_GT(robot.CellInk(1, 0, kYellow), 0);
    LCDPrintf("W");
    EXPECT_EQ(h->font->fid, styled);
    LCDPrintfFont(style, "%s", "W");
    // Three W's were printed, but the positioned one does not advance the console, so only two
    // widths count. XTextWidth gives the real advance, which in a proportional font can differ
    // from charWidth.
    EXPECT_EQ(gCurPosX, 10 + 2 * XTextWidth(h->font, "W", 1));
}
