// drivescope_view.h - where drivescope's screen puts things, computed once for
// the window's size and font so that what is drawn and what a touch hits are
// the same rectangles; and the plot's scales (round tick steps, value to pixel).
//
// The text calls place text on the font's grid (row r has its baseline at
// originY + r x charHeight), so every field is laid on grid rows and its touch
// area is the band of rows round it.
// Built as the library target drivescope_view (drivescope_view.cpp).
// Depends on the C++ standard library only.
#pragma once

#include <array>     // Required for: std::array
#include <optional>  // Required for: std::optional
#include <string>    // Required for: std::string
#include <vector>    // Required for: std::vector

namespace drivescope {

// A rectangle of the window, edges included.
struct Rect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// The current font's grid: what the display record holds after a font is chosen.
struct TextGrid {
    int originX = 10, originY = 23;
    int charWidth = 9, charHeight = 14;
    int ascent = 11;
};

// A value with a "-" and a "+" field. The codes are drivetune's key codes for
// the same value, so its key actions (step rule and limits) apply unchanged.
struct ValueField {
    const char* label;  // "Vv", ...
    int minusCode, plusCode;
    int row;           // text row of the label and the two key texts
    Rect minus, plus;  // touch areas; the key texts are drawn inside them
};

inline constexpr int kFieldCount = 5;  // the four gains and the step
inline constexpr int kMinusColumn = 0, kLabelColumn = 4, kPlusColumn = 13, kKeyTextWidth = 3;
inline constexpr int kSettingsColumn = 17, kSettingsWidth = 12;
inline constexpr int kFigureLabelWidth = 7, kFigureWidth = 12;              // "not settled" and a blank
inline constexpr int kPanelColumns = kFigureLabelWidth + 2 * kFigureWidth;  // the value numbers start after them
inline constexpr int kValueLabelColumns = 5;  // the value axis's numbers, left of the plot: "65000", "-2000"
inline constexpr int kSoftkeyBar = 35;        // the soft-key bar's height at the window's bottom
inline constexpr const char* kMovingKeyText = "MOVING STEP";  // the key of the step made while moving
inline constexpr int kUnitRow = 0;                            // the value axis's unit, over its numbers
inline constexpr int kMovingKeyRow = (kFieldCount - 1) * 2;   // beside the step field, under the settings
inline constexpr const char* kTuneKeyText = "AUTO TUNE";      // the automatic tuning's key, under the figures
inline constexpr int kFigureLines = 5;                        // rise, over, settle, error, IAE

struct Layout {
    int width = 0, height = 0;
    TextGrid grid;
    std::array<ValueField, kFieldCount> fields{};
    int figuresRow = 0;  // heading row of the figures table; one row per figure follows
    int messageRow = 0;  // the row just above the soft-key bar, across the whole window
    int xLabelRow = 0;   // the row under the plot that carries the time axis's numbers
    Rect plot;           // the plot's frame; the value axis's numbers stand left of it
    Rect movingKey;      // MOVING STEP: drawn as this rectangle, touched as it
    int tuneRow = 0;     // AUTO TUNE's text row; the tuned gains on the rows after it
    Rect tuneKey;        // AUTO TUNE: drawn and touched as this rectangle
    int messageColumns = 0;
};

// The layout for a window of width x height with the given font grid.
Layout MakeLayout(int width, int height, const TextGrid& grid);

// The pixel top of a text row's cell (its baseline less the font's ascent).
int RowTop(const TextGrid& grid, int row);

// The vertical middle of a text row's cell: where a number on that row points.
int RowMiddle(const TextGrid& grid, int row);

// drivetune's key code of a touch on a value field, 0 elsewhere.
int DecodeField(const Layout& layout, int x, int y);

// The time the plot shows of a test, from the step: kViewSettlingTimes its
// settling time, or the whole time at the target when it did not settle (-1:
// it never dropped); when the response passes its target, no more than
// kViewPeakTimes the time of its peak, so that the rise and the overshoot take
// a readable part of the plot's width; at least kViewMinS, never more than the
// record. The whole record is in the CSV.
inline constexpr double kViewSettlingTimes = 3;
inline constexpr double kViewPeakTimes = 6;
inline constexpr double kViewMinS = 0.25;
double ViewSpan(const std::optional<double>& settling, const std::optional<double>& peakTime, double downAt,
                double recordEnd);

// A plot axis: from lo to hi with ticks every `tick`, all round numbers.
struct Axis {
    double lo = 0, hi = 1, tick = 0.5;
};

// The smallest axis with round ticks (1, 2 or 5 x 10^n) that holds lo..hi
// with at most `maxTicks` intervals; an empty or reversed range is widened.
Axis NiceAxis(double lo, double hi, int maxTicks);

// The number of tick intervals of an axis, and the value of tick i (0 at lo).
int TickCount(const Axis& axis);
double TickValue(const Axis& axis, int i);

// The pixel of `value` on an axis drawn from pixel p0 (axis lo) to p1 (axis hi);
// p1 may be less than p0 (the value axis grows upward). Held to the drawn span.
int ToPixel(const Axis& axis, double value, int p0, int p1);

// A tick's text: as many decimals as the tick step needs.
std::string TickText(const Axis& axis, double value);

// The value axis of the plot, laid on the text grid: every tick on the middle
// of a text row, so that its number, printed on that row left of the plot,
// stands on its grid line. Tick i (from axis.lo) is on row bottomRow - i x
// rowsPerTick.
struct ValueScale {
    Axis axis;
    int bottomRow = 0;
    int rowsPerTick = 1;
    TextGrid grid;
    Rect plot;
};

// The round axis holding lo..hi with at most `maxTicks` intervals that the
// plot's rows can carry, one number a row at most.
ValueScale MakeValueScale(const Layout& layout, double lo, double hi, int maxTicks);

// The pixel row of `value`, held inside the plot's frame; and tick i's text row.
int ValuePixel(const ValueScale& scale, double value);
int TickRow(const ValueScale& scale, int i);

}  // namespace drivescope
