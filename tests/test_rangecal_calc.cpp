// The calibration arithmetic of rangecal, case by case: the middle-three
// average, the index rule, acceptance and refusal, repeated hits, undo, the
// finishing fill (straight lines, halves up), the breaking of long texts
// and the exact layout of the TABLE block's value lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rangecal_calc.h"

using namespace rangecal;

TEST(RangecalCalc, MiddleThreeOfTheSortedReadings)
{
    struct Case {
        Readings in;
        int average;
    } cases[] = {
        {{100, 100, 100, 100, 100, 100, 100}, 100},
        {{7, 1, 6, 2, 5, 3, 4}, 4},                // sorted 1..7: (3+4+5)/3
        {{9999, 0, 0, 500, 501, 502, 9999}, 501},  // outliers at both ends drop out
        {{10, 11, 11, 20, 30, 40, 50}, 20},        // (11+20+30)/3 = 20.33 truncates
        {{-1, -1, -1, -1, 40, 50, 60}, 12},        // time-outs take part: (-1 - 1 + 40) / 3
        {{-1, -1, -1, -1, -1, 0, 0}, -1},
        {{-1, -1, -1, 0, 0, 0, 0}, 0},  // (-1+0+0)/3 truncates toward zero
        {{4095, 4095, 4095, 4095, 4095, 4095, 4095}, 4095},
    };
    for (const Case& c : cases) EXPECT_EQ(MiddleAverage(c.in), c.average) << c.in[0] << "," << c.in[1];
}

TEST(RangecalCalc, IndexRule)
{
    struct Case {
        int average, index;
    } cases[] = {
        {-1, 0},
        {0, 0},
        {31, 0},
        {32, 0},
        {63, 0},
        {64, 1},
        {95, 1},
        {96, 2},
        {4063, 125},
        {4064, 126},
        {4095, 126},
        {4096, 127},
        {4127, 127},
        {4128, 127},
        {9999, 127},  // 128 and above held
                      // at the last entry
        {-32, -1},
        {-999, -31},  // negative: below any accepted index
    };
    for (const Case& c : cases) EXPECT_EQ(TableIndex(c.average), c.index) << "average " << c.average;
}

// A run of steps on one calibration, each point seven equal readings (so the
// average is the reading itself).
struct Step {
    char key;  // 'C' calibrate with `raw`, 'P' previous
    int raw;
    bool accepted;  // point accepted / undo done
    int index;      // table index of the point
    int stored;     // entry value after an accepted point
    int distAfter;
    bool closest;
};

struct StepRun {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> entries;  // (index, value) afterwards
};

TEST(RangecalCalc, PointsUndoAndRepeatedHits)
{
    const StepRun runs[] = {
        {"accept, refuse smaller, accept equal (averaged), undo once",
         {{'C', 100, true, 2, 300, 290, false},
          {'C', 200, true, 5, 290, 280, false},
          {'C', 100, false, 2, 0, 270, false},   // smaller index refused, dist moves on
          {'C', 200, true, 5, 280, 260, false},  // equal index accepted: (290 + 270) / 2
          {'P', 0, true, 0, 0, 270, false},      // all hits of entry 5 dropped
          {'P', 0, false, 0, 0, 270, false},     // a second undo does nothing
          {'C', 200, true, 5, 270, 260, false},
          {'P', 0, true, 0, 0, 270, false}},  // undo allowed again after an accept
         {{2, 300}, {5, kUnset}}},
        {"undo before any point touches entry 0 only",
         {{'P', 0, true, 0, 0, 310, false}, {'C', 10, true, 0, 310, 300, false}},
         {{0, 310}}},
        {"undo after a refusal clears the last accepted entry",
         {{'C', 640, true, 19, 300, 290, false}, {'C', 320, false, 9, 0, 280, false}, {'P', 0, true, 0, 0, 290, false}},
         {{19, kUnset}, {9, kUnset}}},
        {"three hits averaged step by step",
         {{'C', 96, true, 2, 300, 290, false},
          {'C', 127, true, 2, 295, 280, false},
          {'C', 100, true, 2, 287, 270, false}},
         {{2, 287}}},
        {"closest value: stored, dist kept",
         {{'C', 640, true, 19, 300, 290, false}, {'C', 4096, true, 127, 290, 290, true}},
         {{127, 290}}},
        {"index 128 and above clamped to the last entry", {{'C', 5000, true, 127, 300, 300, true}}, {{127, 300}}},
        {"largest 12-bit reading is entry 126, not closest",
         {{'C', 4095, true, 126, 300, 290, false}},
         {{126, 300}, {127, kUnset}}},
        {"negative index refused even at the start", {{'C', -999, false, -31, 0, 290, false}}, {{0, kUnset}}},
    };
    for (const StepRun& run : runs) {
        SCOPED_TRACE(run.name);
        Calibration c;
        StartMeasuring(c);
        for (const Step& s : run.steps) {
            if (s.key == 'P') {
                EXPECT_EQ(UndoPoint(c), s.accepted);
            } else {
                Readings r;
                r.fill(s.raw);
                Point p = MeasurePoint(c, r);
                EXPECT_EQ(p.accepted, s.accepted) << "raw " << s.raw;
                EXPECT_EQ(p.index, s.index) << "raw " << s.raw;
                EXPECT_EQ(p.closest, s.closest) << "raw " << s.raw;
                if (s.accepted) {
                    EXPECT_EQ(p.stored, s.stored) << "raw " << s.raw;
                }
            }
            EXPECT_EQ(c.dist, s.distAfter) << s.key << " raw " << s.raw;
        }
        for (auto [index, value] : run.entries) EXPECT_EQ(c.PSDtable[index], value) << "entry " << index;
    }
}

TEST(RangecalCalc, PrevRAWvalueSurvivesANewMeasuringPhase)
{
    Calibration c;
    c.PrevRAWvalue = 7;
    c.dist = 120;
    c.previous = 1;
    StartMeasuring(c);
    EXPECT_EQ(c.dist, 300);
    EXPECT_EQ(c.previous, 0);
    EXPECT_EQ(c.PrevRAWvalue, 7);
    for (int v : c.PSDtable) EXPECT_EQ(v, kUnset);
}

TEST(RangecalCalc, FinishingFill)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> set;  // entries set before finishing
        int dist;
        std::vector<std::pair<int, int>> expect;
    } cases[] = {
        // Finish at once: only 0 and 127 set, everything in between 300.
        {"finish at once", {}, 300, {{0, 300}, {1, 300}, {64, 300}, {126, 300}, {127, 300}}},
        // Entry 0 is always 300; a set 127 is kept.
        {"entry 0 forced", {{0, 123}, {127, 40}}, 10, {{0, 300}, {127, 40}}},
        // The line from 300 (entry 0) to 200 (entry 4): 275, 250, 225.
        {"ramp", {{4, 200}, {127, 200}}, 0, {{1, 275}, {2, 250}, {3, 225}, {4, 200}, {5, 200}}},
        // 300 -> 290 over four steps: 297.5, 295, 292.5, rounded halves up.
        {"halves up falling", {{4, 290}, {127, 290}}, 0, {{1, 298}, {2, 295}, {3, 293}, {4, 290}}},
        // A real run's gap, 20 mm at entry 100 to 10 mm at entry 108: 18.75, 17.5, 16.25, 15,
        // 13.75, 12.5, 11.25 -> 19, 18, 16, 15, 14, 13, 11 (the step-by-step fill stayed at 20 and
        // dropped at the end).
        {"short-range gap",
         {{100, 20}, {108, 10}, {127, 10}},
         0,
         {{101, 19}, {102, 18}, {103, 16}, {104, 15}, {105, 14}, {106, 13}, {107, 11}, {108, 10}}},
        // Unset 127 takes the current dist; a run that reached 0 writes 000 there.
        // 210 -> 0 over 117 steps: entry 11 = 210 - 210/117 = 208.2, entry 126 = 210/117 = 1.8.
        {"dist reached 0", {{10, 210}}, 0, {{127, 0}, {126, 2}, {11, 208}, {68, 106}}},
        // A rising step (re-measured entry larger than its neighbour) ramps upward; halves up.
        {"rising", {{1, 100}, {3, 200}, {5, 201}, {127, 200}}, 0, {{1, 100}, {2, 150}, {3, 200}, {4, 201}}},
        // Set entries in a row leave nothing to fill; the entries beside them stay as measured.
        {"no gap", {{1, 290}, {2, 280}, {127, 0}}, 0, {{1, 290}, {2, 280}, {3, 278}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Calibration c;
        StartMeasuring(c);
        c.dist = k.dist;
        for (auto [i, v] : k.set) c.PSDtable[i] = v;
        FillTable(c);
        for (int v : c.PSDtable) EXPECT_NE(v, kUnset);
        for (auto [i, v] : k.expect) EXPECT_EQ(c.PSDtable[i], v) << "entry " << i;
    }
}

TEST(RangecalCalc, FileLayout)
{
    Table t;
    for (int i = 0; i < kTableSize; ++i) t[i] = 300 - 2 * i;  // 300 down to 46, then below 100
    t[100] = 5;
    t[101] = 1234;
    const std::string text = FormatTable(t);

    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 8u);  // 7 value lines and the END line
    EXPECT_EQ(lines[7], "END TABLE");
    EXPECT_EQ(text.back(), '\n');

    const size_t counts[] = {8, 20, 20, 20, 20, 20, 20};
    int next = 0;
    for (size_t l = 0; l < 7; ++l) {
        SCOPED_TRACE(l);
        std::string expected;
        char v[16];
        for (size_t k = 0; k < counts[l]; ++k, ++next) {
            std::snprintf(v, sizeof v, "%03d ", t[next]);
            expected += v;
        }
        EXPECT_EQ(lines[l], expected);
        EXPECT_EQ(lines[l].back(), ' ');
    }
    EXPECT_EQ(next, 128);
    EXPECT_EQ(lines[0].substr(0, 8), "300 298 ");
    EXPECT_NE(text.find(" 005 1234 "), std::string::npos);  // zero-padded to three, wider kept
}

TEST(RangecalCalc, BreakTextAtBlanks)
{
    const struct {
        const char* text;
        int columns;
        const char* expect;
    } cases[] = {
        {"The robot must be at specified distance between front sensor and the maze wall", 58,
         "The robot must be at specified distance between front\nsensor and the maze wall"},
        {"The robot must be at specified dist between left sensor and maze wall", 43,
         "The robot must be at specified dist between\nleft sensor and maze wall"},
        {"fits as it is", 13, "fits as it is"},
        {"abc def", 3, "abc\ndef"},                                // the blank at the edge
        {"Move the robot sensor at a distance of \n\n300 mm", 20,  // its own line feeds stay
         "Move the robot\nsensor at a distance\nof \n\n300 mm"},
        {"unbreakable-word here", 5, "unbreakable-word\nhere"},  // too long for a row: whole
        {"", 10, ""},
    };
    for (const auto& k : cases) EXPECT_EQ(BreakText(k.text, k.columns), k.expect) << k.text;
}
