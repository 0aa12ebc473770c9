// drivetune_core.h - drivetune's settings and what needs neither window nor
// robot: their ranges, the screen's rows (one layout for drawing and for
// touch decoding), the key actions, the parameter file (read, held to the
// ranges, written whole) and the log block.
//
// Built as the library target drivetune_core (drivetune_core.cpp), which the
// program and its tests link. Another program that drives with the tuned
// values reads them with LoadParameterFile and writes them with
// SaveParameterFile; kSettings gives every value's range.
// Depends on: paths_internal.h (the files' fixed places), POSIX file calls.
#pragma once

#include <cstdint>      // Required for: int64_t
#include <ctime>        // Required for: struct tm
#include <iterator>     // Required for: std::size
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view
#include <vector>       // Required for: the messages of HoldSettings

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

// What the board's frames carry: a 16-bit signed field, and one byte for a
// controller parameter. Angles go out in hundredths of a radian (x 314 / 180).
inline constexpr int kFieldMax = 32767;
inline constexpr int kControlMax = 255;
inline constexpr int64_t BoardDegrees(int64_t degrees)
{
    return degrees * 314 / 180;
}
inline constexpr int LargestWhere(bool (*fits)(int))
{
    int n = 0;
    while (fits(n + 1)) ++n;
    return n;
}
inline constexpr int kAngleMax = LargestWhere([](int n) { return BoardDegrees(n) <= kFieldMax; });  // 18784
inline constexpr int kDistMax = kFieldMax / 10;  // distances go out x 10
inline constexpr int kIncrStepMax = 1000;        // wider than any value's useful range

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

// The screen. Touch rows are kRowHeight pixels from y = 0; each key row's
// "-" and "+" keys and its value text are drawn inside that row's band, on the
// text columns below, and its touch fields are framed on the same band.
inline constexpr int kRowHeight = 20;
inline constexpr int kKeyRows[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 13};
inline constexpr int kSignRow = 4;  // turn_ang: a touch outside both fields changes its sign
struct Span {
    int left, right;  // a touch field is left < x < right; its frame is drawn from left to right
};
inline constexpr Span kMinusField{10, 125};
inline constexpr Span kPlusField{345, 460};
inline constexpr Span kSignArea{140, 330};  // the yellow frame on the sign row
inline constexpr int kMinusColumn = 0;
inline constexpr int kValueColumn = 12;
inline constexpr int kPlusColumn = 30;
inline constexpr int kSoftkeyBarHeight = 35;  // y > height - 35 is the soft-key bar (285 on 480 x 320)

// The baseline that centres a text cell of the given height in a row's band.
inline constexpr int RowBaseline(int row, int ascent, int descent)
{
    return row * kRowHeight + (kRowHeight - (ascent + descent)) / 2 + ascent;
}

// Column class of a touch: 1 the minus column, 2 the plus column, 3 elsewhere.
int side_x(int x);

// The key code of a touch in a window of the given size. The soft-key bar is
// the bottom band and its four quarters (on 480 x 320: y > 285; 120, 240, 360).
int KEY_Decode(int x, int y, int width, int height);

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

// Appends `text` to the file at `path` (created if missing). An empty string on
// success, else the reason.
std::string AppendFile(const std::string& path, std::string_view text);

// Replaces the file at `path` with `text` so that a failure at any point
// leaves the old file whole: a temporary file in the same folder, synced, then
// renamed over it. An empty string on success, else the reason.
std::string ReplaceFile(const std::string& path, std::string_view text);
