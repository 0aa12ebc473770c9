// rangecal_calc.h - the arithmetic of the PSD calibration program, kept free of
// the display, the touch keys and the board so that it can be checked case by case.
//
// A point: seven raw readings, sorted, the middle three averaged, the average
// turned into a table index (the bucketing of the PSD lookup over 12-bit
// readings). A point whose index lies below the last accepted one is refused;
// repeated hits of one index are averaged. At the end the gaps are filled
// with linear ramps and the table is written as the value lines of a TABLE block.
// Depends on the C++ standard library only.
#pragma once

#include <algorithm>  // Required for: std::sort, std::fill
#include <array>      // Required for: std::array
#include <cstdio>     // Required for: snprintf
#include <string>     // Required for: std::string

namespace rangecal {

inline constexpr int TABLE_SIZE = 128;
inline constexpr int READINGS = 7;
inline constexpr int UNSET = -1;
inline constexpr int START_DIST = 300;  // mm; also what entry 0 always gets
inline constexpr int DIST_STEP = 10;    // mm
inline constexpr int LAST_INDEX = TABLE_SIZE - 1;
inline constexpr int BUCKET = 32;  // raw values per table entry

using Readings = std::array<int, READINGS>;
using Table = std::array<int, TABLE_SIZE>;

// The program's calibration state, in the names the robot's documentation uses.
struct Calibration {
    Table PSDtable{};
    int PrevRAWvalue = 0;   // table index of the last accepted point
    int dist = START_DIST;  // distance the robot is asked to stand at, mm
    int previous = 0;       // 1 after an undo, until the next point is accepted
};

// A fresh measurement phase: every entry unset, back at the first distance.
// PrevRAWvalue is left alone (it is set once, at the start screen).
inline void StartMeasuring(Calibration& c)
{
    c.PSDtable.fill(UNSET);
    c.dist = START_DIST;
    c.previous = 0;
}

// The average of the middle three of the sorted readings, truncating toward zero.
inline int MiddleAverage(Readings readings)
{
    std::sort(readings.begin(), readings.end());
    return (readings[2] + readings[3] + readings[4]) / 3;
}

// Table index of a raw average: average / 32, less 1 when above 0.
// Indexes past the table are held at its last entry.
inline int TableIndex(int average)
{
    int index = average / BUCKET;
    if (index > 0) index -= 1;
    return std::min(index, LAST_INDEX);
}

struct Point {
    bool accepted = false;
    int average = 0;
    int index = 0;         // clamped table index
    int stored = 0;        // the entry's value after storing (accepted points)
    bool closest = false;  // the last entry was reached: finish now
};

// One Calibrate step on seven readings. A refused point (index below the last
// accepted one, which includes any negative index) changes only dist.
inline Point MeasurePoint(Calibration& c, const Readings& readings)
{
    Point p;
    p.average = MiddleAverage(readings);
    p.index = TableIndex(p.average);
    if (p.index < c.PrevRAWvalue) {
        c.dist -= DIST_STEP;
        return p;
    }
    p.accepted = true;
    int& entry = c.PSDtable[static_cast<size_t>(p.index)];
    entry = (entry == UNSET) ? c.dist : (entry + c.dist) / 2;
    p.stored = entry;
    c.PrevRAWvalue = p.index;
    c.previous = 0;
    p.closest = p.index > LAST_INDEX - 1;
    if (!p.closest) c.dist -= DIST_STEP;
    return p;
}

// Previous: drop the last accepted entry and ask for its distance again.
// Only once per accepted point; false (nothing changed) when already used.
inline bool UndoPoint(Calibration& c)
{
    if (c.previous != 0) return false;
    c.dist += DIST_STEP;
    c.PSDtable[static_cast<size_t>(c.PrevRAWvalue)] = UNSET;
    c.previous = 1;
    return true;
}

// The finishing fill: entry 0 is the first distance, an unset last entry takes
// the current distance, and every gap becomes a ramp between its set neighbours.
inline void FillTable(Calibration& c)
{
    Table& t = c.PSDtable;
    t[0] = START_DIST;
    if (t[LAST_INDEX] == UNSET) t[LAST_INDEX] = c.dist;
    for (size_t i = 1; i < LAST_INDEX; ++i) {
        if (t[i] != UNSET) continue;
        size_t j = i + 1;
        while (t[j] == UNSET) ++j;  // ends at the last entry at the latest
        const int span = static_cast<int>(j - i + 1);
        t[i] = t[i - 1] - (t[i - 1] - t[j]) / span;
    }
}

// The value lines of the TABLE block and its END line: "%03d " per entry, a
// line feed after entries 7, 27, 47, 67, 87, 107 and 127.
inline std::string FormatTable(const Table& t)
{
    std::string text;
    char value[16];
    for (int i = 0; i < TABLE_SIZE; ++i) {
        std::snprintf(value, sizeof value, "%03d ", t[static_cast<size_t>(i)]);
        text += value;
        if (i % 20 == 7) text += '\n';
    }
    text += "END TABLE\n";
    return text;
}

}  // namespace rangecal
