// rangecal_calc.cpp - the calibration arithmetic of rangecal (see rangecal_calc.h).
// Depends on the C++ standard library only.
#include "rangecal_calc.h"

#include <algorithm>  // Required for: std::sort, std::min
#include <cstddef>    // Required for: size_t
#include <cstdio>     // Required for: snprintf

namespace rangecal {

namespace {

// n / d rounded to the nearest integer, halves toward +infinity (d > 0).
int DivideRoundHalfUp(long long n, long long d)
{
    const long long twice = 2 * n + d;  // floor((2n + d) / 2d) = floor(n / d + 1/2)
    const long long q = twice / (2 * d);
    return static_cast<int>((twice % (2 * d) < 0) ? q - 1 : q);
}

}  // namespace

void StartMeasuring(Calibration& c)
{
    c.PSDtable.fill(kUnset);
    c.dist = kStartDist;
    c.previous = 0;
}

int MiddleAverage(Readings readings)
{
    std::sort(readings.begin(), readings.end());
    return (readings[2] + readings[3] + readings[4]) / 3;
}

int TableIndex(int average)
{
    int index = average / kBucket;
    if (index > 0) index -= 1;
    return std::min(index, kLastIndex);
}

Point MeasurePoint(Calibration& c, const Readings& readings)
{
    Point p;
    p.average = MiddleAverage(readings);
    p.index = TableIndex(p.average);
    if (p.index < c.PrevRAWvalue) {
        c.dist -= kDistStep;
        return p;
    }
    p.accepted = true;
    int& entry = c.PSDtable[static_cast<size_t>(p.index)];
    entry = (entry == kUnset) ? c.dist : (entry + c.dist) / 2;
    p.stored = entry;
    c.PrevRAWvalue = p.index;
    c.previous = 0;
    p.closest = p.index > kLastIndex - 1;
    if (!p.closest) c.dist -= kDistStep;
    return p;
}

bool UndoPoint(Calibration& c)
{
    if (c.previous != 0) return false;
    c.dist += kDistStep;
    c.PSDtable[static_cast<size_t>(c.PrevRAWvalue)] = kUnset;
    c.previous = 1;
    return true;
}

void FillTable(Calibration& c)
{
    Table& t = c.PSDtable;
    t[0] = kStartDist;
    if (t[kLastIndex] == kUnset) t[kLastIndex] = c.dist;
    // Each gap from the set entries around it, never from values filled in
    // before: a step-by-step fill would carry every step's rounding along.
    size_t left = 0;
    for (size_t right = 1; right < kTableSize; ++right) {
        if (t[right] == kUnset) continue;
        const long long span = static_cast<long long>(right - left);
        const long long rise = static_cast<long long>(t[right]) - t[left];
        for (size_t i = left + 1; i < right; ++i)
            t[i] = t[left] + DivideRoundHalfUp(rise * static_cast<long long>(i - left), span);
        left = right;
    }
}

std::string FormatTable(const Table& t)
{
    std::string text;
    char value[16];
    for (int i = 0; i < kTableSize; ++i) {
        std::snprintf(value, sizeof value, "%03d ", t[static_cast<size_t>(i)]);
        text += value;
        if (i % 20 == 7) text += '\n';
    }
    text += "END TABLE\n";
    return text;
}

std::string BreakText(const std::string& text, int columns)
{
    std::string out = text;
    size_t rowStart = 0;  // where the current row begins in `out`
    size_t lastBlank = std::string::npos;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\n') {
            rowStart = i + 1;
            lastBlank = std::string::npos;
            continue;
        }
        if (out[i] == ' ') lastBlank = i;
        if (columns > 0 && i - rowStart >= static_cast<size_t>(columns) && lastBlank != std::string::npos &&
            lastBlank >= rowStart) {
            out[lastBlank] = '\n';
            rowStart = lastBlank + 1;
            lastBlank = std::string::npos;
        }
    }
    return out;
}

}  // namespace rangecal
