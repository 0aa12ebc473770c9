// drivetune_core.h - drivetune's settings and what needs neither window nor
// robot: their ranges, the screen's rows (one layout for drawing and for
// touch decoding), the key actions, the parameter file (read, held to the
// ranges, written whole) and the log block.
//
// Built as the library target drivetune_core (drivetune_core.cpp), which the
// program and its tests link. Another program that drives with the tuned
// values reads them with LoadParameterFile and writes them with
// SaveParameterFile; kSettings gives every value's range.
// Depends on: wire_range_internal.h (the board's fields and the angle
// conversion); drivetune_core.cpp on the fixed paths and POSIX file calls.
#pragma once

#include <ctime>        // Required for: struct tm
#include <iterator>     // Required for: std::size
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view
#include <vector>       // Required for: the messages of HoldSettings

#include "wire_range_internal.h"

inline constexpr const char* kParameterFilePath = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
inline constexpr const char* kLogFilePath = "/home/pi/usr/software/control/PID_tuning.log";

// The program's settings; each starts at its `initial` value in kSettings.
extern int lin_speed;   // mm/s, straight run and curve
extern int ang_speed;   // degrees/s, turn
extern int lin_dist;    // straight run, units of 10 mm
extern int curve_dist;  // curve, units of 10 mm
extern int turn_ang;    // degrees of the turn and the curve; may be negative
extern int incr_step;   // what "-" and "+" change a value by
extern int Vv;          // straight controller, proportional
extern int Tv;          // straight controller, integral
extern int Vw;          // turning controller, proportional
extern int Tw;          // turning controller, integral

// What the board's frames carry (wire_range_internal.h): a 16-bit signed field,
// and one byte for a controller parameter. Angles go out in hundredths of a
// radian (talvik::ToBoardAngle).
inline constexpr int kFieldMax = static_cast<int>(talvik::kWireSpeed.WireMax());
inline constexpr int kControlMax = static_cast<int>(talvik::kWireByte.Max());
inline constexpr int kAngleMax = static_cast<int>(talvik::kWireDegrees.Max());  // 18784
inline constexpr int kDistMax = kFieldMax / 10;                                 // distances go out x 10
inline constexpr int kIncrStepMax = 1000;                                       // wider than any value's useful range

// One setting: its name in messages, its range and why the range ends there.
struct Setting {
    const char* name;
    int* value;
    int initial;
    int min;
    int max;
    const char* range;
};

// The settings in the parameter file's order.
inline constexpr Setting kSettings[] = {
    {"lin_speed", &lin_speed, 50, 0, kFieldMax, "what the speed field carries"},
    {"ang_speed", &ang_speed, 50, 0, kAngleMax, "what the angular speed field carries"},
    {"lin_dist", &lin_dist, 20, 0, kDistMax, "what the distance field carries"},
    {"curve_dist", &curve_dist, 20, 0, kDistMax, "what the distance field carries"},
    {"turn_ang", &turn_ang, 90, -kAngleMax, kAngleMax, "what the angle field carries"},
    {"Vv", &Vv, 75, 0, kControlMax, "one byte on the wire"},
    {"Tv", &Tv, 45, 0, kControlMax, "one byte on the wire"},
    {"Vw", &Vw, 65, 0, kControlMax, "one byte on the wire"},
    {"Tw", &Tw, 10, 0, kControlMax, "one byte on the wire"},
    {"incr_step", &incr_step, 1, 0, kIncrStepMax, "a sensible step"},
};
inline constexpr int kParameterCount = static_cast<int>(std::size(kSettings));

// The entry of a setting (its address), for its range.
inline constexpr const Setting& SettingOf(const int* value)
{
    for (const Setting& s : kSettings)
        if (s.value == value) return s;
    return kSettings[0];  // not reached for the settings above
}

// Every setting back to its initial value.
void ResetSettings();

// Holds every setting to its range. One message for each value that was
// outside it: which value, its range and why, and what it was held at.
std::vector<std::string> HoldSettings();

// Key codes of the soft keys.
inline constexpr int kKeyStraight = 1;
inline constexpr int kKeyTurn = 2;
inline constexpr int kKeyCurve = 4;
inline constexpr int kKeyExit = 8;

// The screen. Touch rows are kRowHeight pixels from y = 0. On each key row a
// green "-" key, the row's value field and a red "+" key stand side by side,
// each on a rectangle of its own: a key is drawn on exactly the rectangle its
// touches take (the row's whole band), and a field is as wide as its row's
// text with the widest value the range holds, so that nothing it shows
// reaches a key or the yellow frame. One Layout, made once from the font,
// serves the drawing and the touch decoding. (In namespace drivetune: the
// screen is this program's alone.)
namespace drivetune {

inline constexpr int kRowHeight = 20;
inline constexpr int kKeyRows[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 13};
inline constexpr int kSignRow = 4;  // turn_ang: a touch on neither key changes its sign
inline constexpr const char* kMinusKey = "     -     ";
inline constexpr const char* kPlusKey = "     +     ";
inline constexpr int kKeyCells = 11;          // the key texts' length
inline constexpr int kSoftkeyBarHeight = 35;  // y > height - 35 is the soft-key bar (285 on 480 x 320)

// The value rows: text row, the text before the value (which follows as
// "%3d"), the value (none for a heading).
struct ValueRow {
    int row;
    const char* label;
    const int* value;
};
inline constexpr ValueRow kValueRows[] = {
    {0, "line  speed = ", &lin_speed},  {1, "angle speed = ", &ang_speed}, {2, "line  dist  = ", &lin_dist},
    {3, "curve dist  = ", &curve_dist}, {4, "turn angle  = ", &turn_ang},  {6, "For PID controllers:", nullptr},
    {8, "(straight)Vv =", &Vv},         {9, "(straight)Tv =", &Tv},        {10, "(turning) Vw =", &Vw},
    {11, "(turning) Tw =", &Tw},        {13, "incr step = ", &incr_step},
};

// A row's text with the value it holds now.
std::string RowText(const ValueRow& line);

// The cells of a row's field: its text with the widest value of the range.
int FieldCells(const ValueRow& line);

// Pixel columns left <= x < right.
struct Span {
    int left, right;
    constexpr bool Has(int x) const { return x >= left && x < right; }
};

// A rectangle left <= x < right, top <= y < bottom.
struct Box {
    int left, top, right, bottom;
    constexpr bool Has(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Where things stand across a row, from the left: the "-" key, one clear
// column, the sign frame's line, the fields (all starting at field.left, the
// widest ending at field.right), the frame's other line, one clear column,
// the "+" key.
struct Layout {
    int charWidth;
    int ascent, descent;  // the font's text cell above and below the baseline
    Span minus, field, plus;
    Span sign;  // the yellow frame's columns on the sign row, both lines included
};

// The layout for a font whose cells are charWidth wide, from the window's text origin.
Layout MakeLayout(int originX, int charWidth, int ascent, int descent);

// The rectangle of a key (layout.minus or layout.plus) on a row.
Box KeyBox(const Span& key, int row);

// The baseline that centres a text cell in a row's band.
int RowBaseline(const Layout& layout, int row);

// A row's field: its text cell, FieldCells wide.
Box FieldBox(const Layout& layout, const ValueRow& line);

// The yellow frame on the sign row, both lines included.
Box SignBox(const Layout& layout);

// Column class of a touch: 1 the minus column, 2 the plus column, 3 elsewhere.
int side_x(const Layout& layout, int x);

// The key code of a touch in a window of the given size. The soft-key bar is
// the bottom band and its four quarters (on 480 x 320: y > 285; 120, 240, 360).
int KEY_Decode(const Layout& layout, int x, int y, int width, int height);

}  // namespace drivetune

// Carries out the value change of a key code; codes without one change nothing.
// A "-" key never takes a value below 0 (turn_ang moves toward 0), a "+" key stops at its range's end.
void ApplyValueKey(int code);

// Distances in units of 10 mm to mm.
inline constexpr int TimesTen(int units)
{
    return units * 10;
}

// The values of a parameter file in its order, as "%d\n" reads them: each value
// is white space, a sign and digits; the first one that cannot be read leaves it
// and all later ones as they are. A number beyond the int range saturates. The
// values are not held: the number of values read.
int ReadParameters(std::string_view text);

// The ten values, each followed by a line feed.
std::string FormatParameters();

// Reads the parameter file into the settings (one that does not open leaves
// them as they are), holds each to its range and says on standard error which
// value was held. The number of values read.
int LoadParameterFile();

// Writes the settings to the parameter file so that a failure leaves the old
// file whole; says on standard error when it cannot. True when written.
bool SaveParameterFile();

// A time in the standard asctime form, with its own line feed.
std::string AscTime(const struct tm& when);

// One run's block of the log.
std::string FormatLogBlock(const struct tm& start, const struct tm& end);

// Appends the run's block to the log; says on standard error when it cannot. True when written.
bool AppendLogBlock(const struct tm& start, const struct tm& end);

// Appends `text` to the file at `path` (created if missing), whole or not at
// all: when a write fails part-way (a full disk, a size limit) what of `text`
// reached the file is taken out again, so that the file is as it was. An
// empty string on success, else the reason (which says so when the file could
// not be put back).
std::string AppendFile(const std::string& path, std::string_view text);

// Replaces the file at `path` with `text` so that a failure at any point
// leaves the old file whole: a temporary file in the same folder, synced, then
// renamed over it. An empty string on success, else the reason.
std::string ReplaceFile(const std::string& path, std::string_view text);
