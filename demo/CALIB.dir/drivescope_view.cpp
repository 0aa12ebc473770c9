// drivescope_view.cpp - drivescope's layout and plot scales (drivescope_view.h).
// Depends on the C++ standard library only.
#include "drivescope_view.h"

#include <algorithm>  // Required for: std::clamp, std::max
#include <cmath>      // Required for: std::floor, std::ceil, std::log10, std::pow
#include <cstdio>     // Required for: snprintf
#include <string>     // Required for: std::char_traits

namespace drivescope {
namespace {

// The fields in screen order: the four gains, then the step the keys change them by.
struct FieldEntry {
    const char* label;
    int minusCode, plusCode;
};
constexpr FieldEntry kFieldEntries[kFieldCount] = {
    {"Vv", 27, 28}, {"Tv", 29, 30}, {"Vw", 31, 32}, {"Tw", 33, 34}, {"step", 37, 38},
};
constexpr int kFieldRowSpacing = 2;  // a field every other row: each touch area is two rows high

int ColumnX(const TextGrid& g, int column)
{
    return g.originX + column * g.charWidth;
}

}  // namespace

int RowTop(const TextGrid& grid, int row)
{
    return grid.originY + row * grid.charHeight - grid.ascent;
}

int RowMiddle(const TextGrid& grid, int row)
{
    return RowTop(grid, row) + grid.charHeight / 2;
}

Layout MakeLayout(int width, int height, const TextGrid& grid)
{
    Layout l;
    l.width = width;
    l.height = height;
    l.grid = grid;
    const int ch = std::max(1, grid.charHeight);
    const int half = ch / 2;

    for (int i = 0; i < kFieldCount; ++i) {
        ValueField& f = l.fields[static_cast<size_t>(i)];
        f.label = kFieldEntries[i].label;
        f.minusCode = kFieldEntries[i].minusCode;
        f.plusCode = kFieldEntries[i].plusCode;
        f.row = i * kFieldRowSpacing;
        const int top = std::max(0, RowTop(grid, f.row) - half);
        const int bottom = RowTop(grid, f.row) + ch + half - 1;
        // The key texts are kKeyTextWidth cells; the touch area takes half a cell more on each side.
        f.minus = {std::max(0, ColumnX(grid, kMinusColumn) - grid.charWidth / 2), top,
                   ColumnX(grid, kMinusColumn + kKeyTextWidth) + grid.charWidth / 2 - 1, bottom};
        f.plus = {ColumnX(grid, kPlusColumn) - grid.charWidth / 2, top,
                  ColumnX(grid, kPlusColumn + kKeyTextWidth) + grid.charWidth / 2 - 1, bottom};
    }
    l.figuresRow = kFieldCount * kFieldRowSpacing;

    // The last whole row above the soft-key bar carries the messages, the one
    // above it the time axis's numbers.
    const int barTop = height - kSoftkeyBar;
    int row = 0;
    while (RowTop(grid, row + 1) + ch <= barTop) ++row;
    l.messageRow = row;
    l.xLabelRow = row - 1;
    l.messageColumns = std::max(0, (width - grid.originX) / std::max(1, grid.charWidth));

    l.plot = {ColumnX(grid, kPanelColumns + kValueLabelColumns) + 2, 4, width - 6, RowTop(grid, l.xLabelRow) - 2};

    const int keyTop = std::max(0, RowTop(grid, kMovingKeyRow) - half);
    const int keyColumns = static_cast<int>(std::char_traits<char>::length(kMovingKeyText));
    l.movingKey = {ColumnX(grid, kSettingsColumn) - grid.charWidth / 2, keyTop,
                   ColumnX(grid, kSettingsColumn + keyColumns) + grid.charWidth / 2 - 1,
                   RowTop(grid, kMovingKeyRow) + ch + half - 1};

    // AUTO TUNE one row under the figures, at the left edge.
    l.tuneRow = l.figuresRow + kFigureLines + 2;
    const int tuneColumns = static_cast<int>(std::char_traits<char>::length(kTuneKeyText));
    l.tuneKey = {std::max(0, ColumnX(grid, 0) - grid.charWidth / 2), std::max(0, RowTop(grid, l.tuneRow) - half),
                 ColumnX(grid, tuneColumns) + grid.charWidth / 2 - 1, RowTop(grid, l.tuneRow) + ch + half - 1};
    return l;
}

int DecodeField(const Layout& layout, int x, int y)
{
    for (const ValueField& f : layout.fields) {
        if (f.minus.Contains(x, y)) return f.minusCode;
        if (f.plus.Contains(x, y)) return f.plusCode;
    }
    return 0;
}

double ViewSpan(const std::optional<double>& settling, const std::optional<double>& peakTime, double downAt,
                double recordEnd)
{
    double span = recordEnd;
    if (settling)
        span = *settling * kViewSettlingTimes;
    else if (downAt > 0)
        span = downAt;
    if (peakTime && *peakTime > 0) span = std::min(span, *peakTime * kViewPeakTimes);
    span = std::max(span, kViewMinS);
    return std::max(0.0, std::min(span, recordEnd));
}

Axis NiceAxis(double lo, double hi, int maxTicks)
{
    if (!(hi > lo)) {  // also NaN
        const double mid = lo == lo ? lo : 0;
        lo = mid - 1;
        hi = mid + 1;
    }
    maxTicks = std::max(1, maxTicks);
    const double raw = (hi - lo) / maxTicks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    Axis a;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        a.tick = m * magnitude;
        a.lo = std::floor(lo / a.tick) * a.tick;
        a.hi = std::ceil(hi / a.tick) * a.tick;
        if ((a.hi - a.lo) / a.tick <= maxTicks + 1e-9) break;
    }
    return a;
}

int TickCount(const Axis& axis)
{
    return axis.tick > 0 ? static_cast<int>(std::lround((axis.hi - axis.lo) / axis.tick)) : 0;
}

double TickValue(const Axis& axis, int i)
{
    return axis.lo + i * axis.tick;
}

int ToPixel(const Axis& axis, double value, int p0, int p1)
{
    const double span = axis.hi - axis.lo;
    double share = span > 0 ? (value - axis.lo) / span : 0;
    share = std::clamp(share, 0.0, 1.0);  // also keeps a NaN off the screen's edge cases
    if (share != share) share = 0;
    return p0 + static_cast<int>(std::lround(share * (p1 - p0)));
}

std::string TickText(const Axis& axis, double value)
{
    int decimals = 0;
    for (double t = axis.tick; t < 0.999 && decimals < 6; t *= 10) ++decimals;
    if (std::fabs(value) < axis.tick * 1e-6) value = 0;  // no "-0"
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

ValueScale MakeValueScale(const Layout& layout, double lo, double hi, int maxTicks)
{
    ValueScale s;
    s.grid = layout.grid;
    s.plot = layout.plot;
    // The rows whose middle lies inside the frame.
    const TextGrid& g = layout.grid;
    int top = kUnitRow + 1;  // the unit's row carries no number
    while (RowMiddle(g, top) <= layout.plot.y1) ++top;
    int bottom = top;
    while (RowMiddle(g, bottom + 1) < layout.plot.y2) ++bottom;
    const int rows = std::max(1, bottom - top);
    for (int ticks = std::clamp(maxTicks, 1, rows);; --ticks) {
        s.axis = NiceAxis(lo, hi, ticks);
        if (TickCount(s.axis) <= rows || ticks == 1) break;
    }
    // The rows the ticks leave over are shared above and below them.
    s.rowsPerTick = std::max(1, rows / std::max(1, TickCount(s.axis)));
    s.bottomRow = bottom - std::max(0, rows - s.rowsPerTick * TickCount(s.axis)) / 2;
    return s;
}

int ValuePixel(const ValueScale& s, double value)
{
    const TextGrid& g = s.grid;
    const double perUnit = s.axis.tick > 0 ? s.rowsPerTick * g.charHeight / s.axis.tick : 0;
    double y = RowMiddle(g, s.bottomRow) - (value - s.axis.lo) * perUnit;
    if (y != y) y = s.plot.y2 - 1;  // NaN
    return static_cast<int>(std::lround(std::clamp(y, s.plot.y1 + 1.0, s.plot.y2 - 1.0)));
}

int TickRow(const ValueScale& s, int i)
{
    return s.bottomRow - i * s.rowsPerTick;
}

}  // namespace drivescope
