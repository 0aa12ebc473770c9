// drivescope's layout and plot scales: every drawn field is its own touch
// area and no two overlap, on the robot's screen and the larger window; the
// axes come out round and hold the data; values map to pixels inside the plot.
#include <gtest/gtest.h>

#include <set>

#include "drivescope_view.h"

using namespace drivescope;

TEST(DrivescopeView, EveryFieldIsItsOwnTouchArea)
{
    struct Case {
        int width, height;
        TextGrid grid;
    } cases[] = {
        {480, 320, {10, 23, 7, 11, 9}},    // courier 8 on the robot's screen
        {640, 480, {10, 23, 9, 14, 11}},   // courier 10 on the window
        {640, 480, {10, 30, 10, 17, 13}},  // a larger start font moves the text origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Layout l = MakeLayout(c.width, c.height, c.grid);
        std::set<int> codes;
        for (const ValueField& f : l.fields) {
            // The middle of each key's drawn text (the cell box of its row) decodes to its code.
            const int middleY = RowTop(c.grid, f.row) + c.grid.charHeight / 2;
            const int minusX = c.grid.originX + (kMinusColumn * 2 + kKeyTextWidth) * c.grid.charWidth / 2;
            const int plusX = c.grid.originX + (kPlusColumn * 2 + kKeyTextWidth) * c.grid.charWidth / 2;
            EXPECT_EQ(DecodeField(l, minusX, middleY), f.minusCode) << f.label;
            EXPECT_EQ(DecodeField(l, plusX, middleY), f.plusCode) << f.label;
            // The label between the keys is no key.
            EXPECT_EQ(DecodeField(l, c.grid.originX + (kLabelColumn + 2) * c.grid.charWidth, middleY), 0);
            codes.insert(f.minusCode);
            codes.insert(f.plusCode);
            // The touch areas lie above the soft-key bar and left of the plot.
            EXPECT_LT(f.plus.y2, c.height - kSoftkeyBar);
            EXPECT_LT(f.plus.x2, l.plot.x1);
        }
        // MOVING STEP: its drawn rectangle is its touch area, clear of the fields and the plot.
        const Rect& k = l.movingKey;
        EXPECT_TRUE(k.Contains(c.grid.originX + kSettingsColumn * c.grid.charWidth, RowMiddle(c.grid, kMovingKeyRow)));
        EXPECT_EQ(DecodeField(l, k.x1, k.y1), 0);
        EXPECT_EQ(DecodeField(l, k.x2, k.y2), 0);
        EXPECT_GT(k.x1, l.fields.back().plus.x2);
        EXPECT_LT(k.x2, c.grid.originX + kPanelColumns * c.grid.charWidth);
        EXPECT_LT(k.y2, RowTop(c.grid, l.figuresRow));
        // AUTO TUNE likewise, under the figures, with the two rows of tuned gains after it
        // above the time axis's row.
        const Rect& t = l.tuneKey;
        EXPECT_TRUE(t.Contains(c.grid.originX + c.grid.charWidth, RowMiddle(c.grid, l.tuneRow)));
        EXPECT_EQ(DecodeField(l, t.x1, t.y1), 0);
        EXPECT_EQ(DecodeField(l, t.x2, t.y2), 0);
        EXPECT_FALSE(k.Contains(t.x1, t.y1) || k.Contains(t.x2, t.y2));
        EXPECT_GT(t.y1, RowTop(c.grid, l.figuresRow + kFigureLines) + c.grid.charHeight - 1);
        EXPECT_LT(t.x2, l.plot.x1);
        EXPECT_LT(l.tuneRow + 2, l.xLabelRow);
        // The value axis's numbers end left of the plot's frame.
        EXPECT_LT(c.grid.originX + (kPanelColumns + kValueLabelColumns) * c.grid.charWidth, l.plot.x1);
        // drivetune's codes of the gains and the step, each once.
        EXPECT_EQ(codes, (std::set<int>{27, 28, 29, 30, 31, 32, 33, 34, 37, 38}));
        for (size_t i = 1; i < l.fields.size(); ++i) EXPECT_GT(l.fields[i].minus.y1, l.fields[i - 1].minus.y2);
        // The figures, the axis numbers and the messages fit between the fields and the bar.
        EXPECT_GT(RowTop(c.grid, l.figuresRow), l.fields.back().minus.y2);
        EXPECT_LE(RowTop(c.grid, l.figuresRow + 6), RowTop(c.grid, l.messageRow));
        EXPECT_EQ(l.xLabelRow, l.messageRow - 1);
        EXPECT_LE(RowTop(c.grid, l.messageRow) + c.grid.charHeight, c.height - kSoftkeyBar);
        EXPECT_LT(l.plot.y2, RowTop(c.grid, l.xLabelRow));
        EXPECT_LT(l.plot.x2, c.width);
        EXPECT_GT(l.plot.x2 - l.plot.x1, c.width / 3);
    }
}

TEST(DrivescopeView, RoundAxesHoldTheData)
{
    struct Case {
        double lo, hi;
        int ticks;
        Axis expected;
    } cases[] = {
        {0, 53, 5, {0, 60, 20}},  // 10 would give six intervals
        {0, 4.3, 5, {0, 5, 1}},   {-3, 50, 5, {-20, 60, 20}},
        {0, 0.9, 5, {0, 1, 0.2}}, {0, 0, 5, {-1, 1, 0.5}},  // nothing to show: a unit span round it
        {7, 3, 4, {6, 8, 0.5}},                             // reversed: a unit span round the first value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hi);
        const Axis a = NiceAxis(c.lo, c.hi, c.ticks);
        EXPECT_DOUBLE_EQ(a.lo, c.expected.lo);
        EXPECT_DOUBLE_EQ(a.hi, c.expected.hi);
        EXPECT_DOUBLE_EQ(a.tick, c.expected.tick);
    }
}

TEST(DrivescopeView, ValuesToPixels)
{
    const Axis a{0, 60, 20};
    EXPECT_EQ(ToPixel(a, 0, 300, 100), 300);  // the value axis grows upward
    EXPECT_EQ(ToPixel(a, 60, 300, 100), 100);
    EXPECT_EQ(ToPixel(a, 30, 300, 100), 200);
    EXPECT_EQ(ToPixel(a, 90, 300, 100), 100);  // held to the drawn span
    EXPECT_EQ(ToPixel(a, -5, 300, 100), 300);
    EXPECT_EQ(TickCount(a), 3);
    EXPECT_DOUBLE_EQ(TickValue(a, 2), 40);
    EXPECT_EQ(TickText(a, 40), "40");
    EXPECT_EQ(TickText({0, 1, 0.2}, 0.4), "0.4");
    EXPECT_EQ(TickText({-0.1, 0.1, 0.05}, -1e-17), "0.00");
}

TEST(DrivescopeView, ThePlotShowsTheTransient)
{
    const std::optional<double> none;
    EXPECT_DOUBLE_EQ(ViewSpan(0.2, none, 4.0, 5.0), 0.6);    // three settling times
    EXPECT_DOUBLE_EQ(ViewSpan(0.01, none, 4.0, 5.0), 0.25);  // but not less than a quarter second
    EXPECT_DOUBLE_EQ(ViewSpan(3.0, none, 4.0, 5.0), 5.0);    // nor more than the record
    EXPECT_DOUBLE_EQ(ViewSpan(none, none, 4.0, 5.0), 4.0);   // not settled: the time at the target
    EXPECT_DOUBLE_EQ(ViewSpan(none, none, -1, 2.5), 2.5);    // the target never dropped: all of it
    EXPECT_DOUBLE_EQ(ViewSpan(0.5, 0.1, 4.0, 5.0), 0.6);     // an overshoot at 0.1 s: six times that
    EXPECT_DOUBLE_EQ(ViewSpan(none, 0.12, 4.0, 5.0), 0.72);  // also when it rings for good
    EXPECT_DOUBLE_EQ(ViewSpan(0.1, 0.08, 4.0, 5.0), 0.3);    // settled before that: three settling times
    EXPECT_DOUBLE_EQ(ViewSpan(0.1, 0.01, 4.0, 5.0), 0.25);   // and never less than a quarter second
}

TEST(DrivescopeView, ValueTicksStandOnTextRows)
{
    struct Case {
        int width, height;
        TextGrid grid;
        double lo, hi;
    } cases[] = {
        {480, 320, {10, 23, 7, 11, 9}, -16, 216},
        {640, 480, {10, 23, 9, 14, 11}, -16, 216},
        {480, 320, {10, 23, 7, 11, 9}, 92, 432},  // a moving step from 200 to 400 with its overshoot
        {640, 480, {10, 30, 10, 17, 13}, 0, 0},   // nothing to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const Layout l = MakeLayout(c.width, c.height, c.grid);
        const ValueScale s = MakeValueScale(l, c.lo, c.hi, 8);
        ASSERT_GE(TickCount(s.axis), 1);
        EXPECT_LE(s.axis.lo, c.lo);
        EXPECT_GE(s.axis.hi, c.hi);
        for (int i = 0; i <= TickCount(s.axis); ++i) {
            const int row = TickRow(s, i);
            // Each tick's grid line is the middle of its number's row, inside the frame,
            // and no number shares the unit's row or another number's.
            EXPECT_EQ(ValuePixel(s, TickValue(s.axis, i)), RowMiddle(c.grid, row));
            EXPECT_GT(RowMiddle(c.grid, row), l.plot.y1);
            EXPECT_LT(RowMiddle(c.grid, row), l.plot.y2);
            EXPECT_GT(row, kUnitRow);
            if (i > 0) {
                EXPECT_LT(row, TickRow(s, i - 1));
            }
        }
        // Values off the axis stay inside the frame.
        EXPECT_EQ(ValuePixel(s, 1e9), l.plot.y1 + 1);
        EXPECT_EQ(ValuePixel(s, -1e9), l.plot.y2 - 1);
    }
}
