// rangecal_calc.h - the arithmetic of the PSD calibration program, kept free of
// the display, the touch keys and the board so that it can be checked case by case.
//
// A point: seven raw readings, sorted, the middle three averaged, the average
// turned into a table index (the bucketing of the PSD lookup over 12-bit
// readings). A point whose index lies below the last accepted one is refused;
// repeated hits of one index are averaged. At the end the gaps are filled
// with straight lines and the table is written as the value lines of a TABLE block.
// Built as the library target rangecal_calc (rangecal_calc.cpp), which the
// program, its tests and the soak link.
// Depends on the C++ standard library only.
#pragma once

#include <array>   // Required for: std::array
#include <string>  // Required for: std::string

namespace rangecal {

inline constexpr int kTableSize = 128;
inline constexpr int kReadings = 7;
inline constexpr int kUnset = -1;
inline constexpr int kStartDist = 300;  // mm; also what entry 0 always gets
inline constexpr int kDistStep = 10;    // mm
inline constexpr int kLastIndex = kTableSize - 1;
inline constexpr int kBucket = 32;  // raw values per table entry

using Readings = std::array<int, kReadings>;
using Table = std::array<int, kTableSize>;

// The program's calibration state: the table, the last accepted point, the distance asked for, the undo mark.
struct Calibration {
    Table PSDtable{};
    int PrevRAWvalue = 0;   // table index of the last accepted point
    int dist = kStartDist;  // distance the robot is asked to stand at, mm
    int previous = 0;       // 1 after an undo, until the next point is accepted
};

// A fresh measurement phase: every entry unset, back at the first distance.
// PrevRAWvalue is left alone (it is set once, at the start screen).
void StartMeasuring(Calibration& c);

// The average of the middle three of the sorted readings, truncating toward zero.
int MiddleAverage(Readings readings);

// Table index of a raw average: average / 32, less 1 when above 0.
// Indexes past the table are held at its last entry.
int TableIndex(int average);

struct Point {
    bool accepted = false;
    int average = 0;
    int index = 0;         // clamped table index
    int stored = 0;        // the entry's value after storing (accepted points)
    bool closest = false;  // the last entry was reached: finish now
};

// One Calibrate step on seven readings. A refused point (index below the last
// accepted one, which includes any negative index) changes only dist.
Point MeasurePoint(Calibration& c, const Readings& readings);

// Previous: drop the last accepted entry and ask for its distance again.
// Only once per accepted point; false (nothing changed) when already used.
bool UndoPoint(Calibration& c);

// The finishing fill: entry 0 is the first distance, an unset last entry takes
// the current distance, and every gap becomes the straight line between its
// set neighbours, rounded to the nearest millimetre (halves up).
void FillTable(Calibration& c);

// The value lines of the TABLE block and its END line: "%03d " per entry, a
// line feed after entries 7, 27, 47, 67, 87, 107 and 127.
std::string FormatTable(const Table& t);

// The text with blanks turned into line feeds where a row of `columns`
// characters would end, so that every row fits (a word longer than a row
// stays whole). Line feeds already in the text start a new row.
std::string BreakText(const std::string& text, int columns);

}  // namespace rangecal
