// drivetune_core.h - the parts of drivetune that need neither window nor
// robot: the settings, the touch decoding, the key actions, the conversions
// for the manoeuvres, the parameter file and the log block, and the writing
// of both files. drivetune.cpp is the program around them; the tests include
// this header to check the same code.
// Depends on: paths.h (the files' fixed places), POSIX file calls.
#pragma once

#include "paths.h"  // Required for: TalvikPath

#include <fcntl.h>     // Required for: open
#include <sys/stat.h>  // Required for: stat, fchmod, umask
#include <unistd.h>    // Required for: write, fsync, close, unlink

#include <cerrno>   // Required for: errno
#include <climits>  // Required for: INT_MAX, INT_MIN
#include <cstdint>  // Required for: int64_t
#include <cstdio>   // Required for: rename, snprintf
#include <cstdlib>  // Required for: mkostemp
#include <cstring>  // Required for: strerror
#include <ctime>    // Required for: struct tm, strftime
#include <string>   // Required for: std::string
#include <string_view>

inline constexpr const char* PARAMETER_FILE_PATH = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
inline constexpr const char* LOG_FILE_PATH = "/home/pi/usr/software/control/PID_tuning.log";

// The program's settings, with their values when no parameter file is read.
inline int lin_speed = 50;   // mm/s, straight run and curve
inline int ang_speed = 50;   // degrees/s, turn
inline int lin_dist = 20;    // straight run, units of 10 mm
inline int curve_dist = 20;  // curve, units of 10 mm
inline int turn_ang = 90;    // angle parameter of turn and curve; may be negative
inline int incr_step = 1;    // what "-" and "+" change a value by
inline int Vv = 75;          // straight controller, proportional
inline int Tv = 45;          // straight controller, integral
inline int Vw = 65;          // turning controller, proportional
inline int Tw = 10;          // turning controller, integral

// The parameter file's order.
inline int* const PARAMETER_ORDER[] = {&lin_speed, &ang_speed, &lin_dist, &curve_dist, &turn_ang,
                                       &Vv,        &Tv,        &Vw,       &Tw,         &incr_step};
inline constexpr int PARAMETER_COUNT = 10;

// Key codes of the soft keys.
inline constexpr int KEY_STRAIGHT = 1;
inline constexpr int KEY_TURN = 2;
inline constexpr int KEY_CURVE = 4;
inline constexpr int KEY_EXIT = 8;

inline constexpr int SOFTKEY_BAR_HEIGHT = 35;  // y > height - 35 is the soft-key bar (285 on 480 x 320)

// A double as int, truncated toward zero; saturated outside the int range (0 for NaN).
inline constexpr int TruncToInt(double value)
{
    if (value != value) return 0;
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483649.0) return INT_MIN;
    return static_cast<int>(value);
}

// The manoeuvres' arguments. The drive takes t1 and t2 as degrees.
inline constexpr int TurnAngleT1(int angle)
{
    return TruncToInt(static_cast<double>(angle) * 31.4 / 1.8);
}
inline constexpr int CurveAngleT2(int angle)
{
    return TruncToInt(static_cast<double>(angle) * 3.14 / 1.8);
}
// Distances in units of 10 mm to mm; a value too large for an int wraps instead of overflowing.
inline constexpr int TimesTen(int units)
{
    return static_cast<int>(static_cast<int64_t>(units) * 10);
}

// Largest value whose 16-bit frame field does not wrap, and the largest
// controller parameter (one byte on the wire).
inline constexpr int FIELD_MAX = 32767;
inline constexpr int CONTROL_MAX = 255;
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
inline constexpr int SPEED_MAX = FIELD_MAX;      // lin_speed goes out unchanged
inline constexpr int DIST_MAX = FIELD_MAX / 10;  // lin_dist, curve_dist go out x 10
inline constexpr int ANG_SPEED_MAX =             // ang_speed goes out in hundredths of a radian
    LargestWhere([](int n) { return BoardDegrees(n) <= FIELD_MAX; });
inline constexpr int TURN_ANG_MAX =  // turn_ang goes out as t1 (the larger of t1, t2) in hundredths of a radian
    LargestWhere([](int n) { return BoardDegrees(TurnAngleT1(n)) <= FIELD_MAX; });

// Column class of a touch: 1 the minus column, 2 the plus column, 3 elsewhere.
inline int side_x(int x)
{
    if (x > 10 && x <= 124) return 1;
    if (x > 345 && x < 460) return 2;
    return 3;
}

// The key code of a touch in a window of the given size. The soft-key bar is
// the bottom band and its four quarters (on 480 x 320: y > 285; 120, 240, 360).
inline int KEY_Decode(int x, int y, int width, int height)
{
    if (y > height - SOFTKEY_BAR_HEIGHT) {
        if (x < width / 4) return KEY_STRAIGHT;
        if (x < width / 2) return KEY_TURN;
        if (x < width * 3 / 4) return KEY_CURVE;
        return KEY_EXIT;
    }
    int col = side_x(x);
    int row = y / 20;
    if (col == 3) return row == 4 ? 22 : 0;
    if (row == 5 || row == 6 || row == 7 || row == 12 || row > 13) return 0;
    return col + 10 + 2 * row;
}

enum class KeyOp { Decrease, Increase, TowardZero, AwayFromZero, ToggleSign, StepDown, StepUp };

struct KeyAction {
    int code;
    KeyOp op;
    int* value;
    int max;  // the "+" keys stop here
};

inline const KeyAction KEY_ACTIONS[] = {
    {11, KeyOp::Decrease, &lin_speed, SPEED_MAX},     {12, KeyOp::Increase, &lin_speed, SPEED_MAX},
    {13, KeyOp::Decrease, &ang_speed, ANG_SPEED_MAX}, {14, KeyOp::Increase, &ang_speed, ANG_SPEED_MAX},
    {15, KeyOp::Decrease, &lin_dist, DIST_MAX},       {16, KeyOp::Increase, &lin_dist, DIST_MAX},
    {17, KeyOp::Decrease, &curve_dist, DIST_MAX},     {18, KeyOp::Increase, &curve_dist, DIST_MAX},
    {19, KeyOp::TowardZero, &turn_ang, TURN_ANG_MAX}, {20, KeyOp::AwayFromZero, &turn_ang, TURN_ANG_MAX},
    {22, KeyOp::ToggleSign, &turn_ang, TURN_ANG_MAX}, {27, KeyOp::Decrease, &Vv, CONTROL_MAX},
    {28, KeyOp::Increase, &Vv, CONTROL_MAX},          {29, KeyOp::Decrease, &Tv, CONTROL_MAX},
    {30, KeyOp::Increase, &Tv, CONTROL_MAX},          {31, KeyOp::Decrease, &Vw, CONTROL_MAX},
    {32, KeyOp::Increase, &Vw, CONTROL_MAX},          {33, KeyOp::Decrease, &Tw, CONTROL_MAX},
    {34, KeyOp::Increase, &Tw, CONTROL_MAX},          {37, KeyOp::StepDown, &incr_step, INT_MAX},
    {38, KeyOp::StepUp, &incr_step, INT_MAX},
};

// Stores `result` when it is an int; a step that would leave the int range changes nothing.
inline void Assign(int& value, int64_t result)
{
    if (result >= INT_MIN && result <= INT_MAX) value = static_cast<int>(result);
}

// `value` + `step`, stopped at `max`; a value already above it (from the parameter file) stays.
inline int64_t Raised(int64_t value, int64_t step, int64_t max)
{
    int64_t sum = value + step;
    if (sum <= max) return sum;
    return value > max ? value : max;
}

// Carries out the value change of a key code; codes without one change nothing.
inline void ApplyValueKey(int code)
{
    for (const KeyAction& action : KEY_ACTIONS) {
        if (action.code != code) continue;
        int& v = *action.value;
        const int64_t step = incr_step;
        switch (action.op) {
        case KeyOp::Decrease:
            if (v - step >= 0) Assign(v, v - step);
            break;
        case KeyOp::Increase:
            Assign(v, Raised(v, step, action.max));
            break;
        case KeyOp::TowardZero:
            if (v >= 0 && v - step >= 0)
                Assign(v, v - step);
            else if (v < 0 && v + step <= 0)
                Assign(v, v + step);
            break;
        case KeyOp::AwayFromZero:
            if (v >= 0)
                Assign(v, Raised(v, step, action.max));
            else
                Assign(v, -Raised(-static_cast<int64_t>(v), step, action.max));
            break;
        case KeyOp::ToggleSign:
            Assign(v, -static_cast<int64_t>(v));
            break;
        case KeyOp::StepDown:
            if (v > 0) v = v - 1;
            break;
        case KeyOp::StepUp:
            if (v < action.max) v = v + 1;
            break;
        }
        return;
    }
}

// The values of a parameter file in its order, as "%d\n" reads them: each value
// is white space, a sign and digits; the first one that cannot be read leaves it
// and all later ones as they are. A number beyond the int range saturates.
inline int ReadParameters(std::string_view text)
{
    size_t pos = 0;
    int count = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (; count < PARAMETER_COUNT; ++count) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        bool negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') break;
        int64_t value = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            value = value * 10 + (text[pos] - '0');
            if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
        }
        if (negative) value = -value;
        if (value > INT_MAX) value = INT_MAX;
        *PARAMETER_ORDER[count] = static_cast<int>(value);
    }
    return count;
}

// The ten values, each followed by a line feed.
inline std::string FormatParameters()
{
    std::string text;
    for (int* value : PARAMETER_ORDER) text += std::to_string(*value) + "\n";
    return text;
}

// A time in the standard asctime form, with its own line feed.
inline std::string AscTime(const struct tm& when)
{
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &when);
    return std::string(text, n);
}

// One run's block of the log.
inline std::string FormatLogBlock(const struct tm& start, const struct tm& end)
{
    static constexpr const char* STARS = "*********************************";
    char values[200];
    std::snprintf(values, sizeof values,
                  "(straight proportional) Vv = %3d\n"
                  "(straight integral    ) Tv=  %3d\n"
                  "(turning  proportioanl) Vw = %3d\n"
                  "(turning  integral    ) Tw = %3d\n",
                  Vv, Tv, Vw, Tw);
    return std::string(STARS) + "\n" + "from " + AscTime(start) + "to   " + AscTime(end) + "\n" + "Final parameters\n" +
           values + STARS + "\n\n\n";
}

namespace drivetune_detail {
// Writes all of `text` to `descriptor`; false on any failure.
inline bool WriteAll(int descriptor, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
}  // namespace drivetune_detail

// Appends `text` to the file at `path` (created if missing). An empty string on
// success, else the reason.
inline std::string AppendFile(const std::string& path, std::string_view text)
{
    int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::strerror(errno);
    bool ok = drivetune_detail::WriteAll(descriptor, text);
    int error = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = errno;
    }
    return ok ? std::string() : std::strerror(error);
}

// Replaces the file at `path` with `text` so that a failure at any point
// leaves the old file whole: a temporary file in the same folder, synced, then
// renamed over it. An empty string on success, else the reason.
inline std::string ReplaceFile(const std::string& path, std::string_view text)
{
    std::string temp = path + ".XXXXXX";
    int descriptor = ::mkostemp(temp.data(), O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);

    // The new file keeps the old one's permissions, or gets those a plain create would.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    bool ok =
        ::fchmod(descriptor, mode) == 0 && drivetune_detail::WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
    int error = errno;
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok ? std::string() : std::strerror(error);
}
