// wire_range_internal.h - internal: the request fields of the board's frames
// and the values that fit them, written once.
//
// A value that does not fit the field it becomes is refused before anything
// goes out, never cut to its low bits: a distance of 40000 mm cut to 16 bits
// would drive backwards. The drive, the sensors and the Python module take
// their ranges, their checks and their messages from here; the angle
// conversion lives here too, since an angle's range at the interface follows
// from it. Not part of the public API. Depends on: message_internal.h.
#pragma once

#include <cstdio>  // Required for: snprintf
#include <string>  // Required for: std::string

#include "message_internal.h"

namespace talvik {

// Degrees to the board's hundredths of a radian and back, truncating toward
// zero. The product is formed in 64 bits, so that no int argument overflows.
constexpr long long ToBoardAngle(long long degrees)
{
    return degrees * 314 / 180;
}
constexpr int FromBoardAngle(int board)
{
    return board * 180 / 314;
}

// A request field, and how a value at the library's interface becomes it.
struct WireField {
    int bits;          // 8 or 16
    bool isSigned;     // two's complement on the wire
    bool angle;        // degrees at the interface, hundredths of a radian on the wire
    const char* unit;  // the interface unit, for messages ("" for a plain number)

    constexpr long long WireMin() const { return isSigned ? -(1LL << (bits - 1)) : 0; }
    constexpr long long WireMax() const { return isSigned ? (1LL << (bits - 1)) - 1 : (1LL << bits) - 1; }
    // The interface values that fit: for an angle, the degrees whose conversion fits.
    constexpr long long Min() const { return angle ? -DegreesWithin(-WireMin()) : WireMin(); }
    constexpr long long Max() const { return angle ? DegreesWithin(WireMax()) : WireMax(); }
    // The value as it goes out (an angle converted); only for values that fit.
    constexpr int Wire(long long value) const { return static_cast<int>(angle ? ToBoardAngle(value) : value); }

  private:
    // The most degrees d whose |d| x 314 / 180, truncated, is at most `limit`.
    static constexpr long long DegreesWithin(long long limit) { return ((limit + 1) * 180 - 1) / 314; }
};

inline constexpr WireField kWireMillimetres{16, true, false, "mm"};
inline constexpr WireField kWireSpeed{16, true, false, "mm/s"};
inline constexpr WireField kWireDegrees{16, true, true, "degrees"};
inline constexpr WireField kWireDegreesPerSecond{16, true, true, "degrees/s"};
inline constexpr WireField kWireHundredths{16, true, false, "hundredths of a radian"};
inline constexpr WireField kWireWord{16, false, false, ""};  // the drive set-up values: the board reads them unsigned
inline constexpr WireField kWireByte{8, false, false, ""};   // controller gains, sensor numbers

static_assert(kWireDegrees.Max() == 18784 && kWireDegrees.Min() == -18784);
static_assert(ToBoardAngle(18784) == 32767 && ToBoardAngle(18785) > 32767);
static_assert(ToBoardAngle(-18784) >= -32768 && ToBoardAngle(-18785) < -32768);
static_assert(kWireWord.Max() == 65535 && kWireByte.Max() == 255 && kWireSpeed.Min() == -32768);

inline bool WireFitsValue(double value, const WireField& field)
{
    // Written so that NaN does not fit.
    return value >= static_cast<double>(field.Min()) && value <= static_cast<double>(field.Max());
}

// "" when `value` fits `field`; otherwise "<name> <value> out of range <min>..<max> <unit>".
inline std::string WireRangeError(const char* name, double value, const WireField& field)
{
    if (WireFitsValue(value, field)) return {};
    char text[160];
    std::snprintf(text, sizeof text, "%s %.0f out of range %lld..%lld%s%s", name, value, field.Min(), field.Max(),
                  *field.unit != '\0' ? " " : "", field.unit);
    return text;
}

// The values refused so far in this process: a caller whose call failed tells
// a refusal from a board that did not answer by it.
inline unsigned& WireRefusals()
{
    static unsigned count = 0;
    return count;
}

// True when `value` fits; otherwise writes "<who> <error>, nothing sent" as a
// message line and returns false.
inline bool WireFits(const char* who, const char* name, double value, const WireField& field)
{
    const std::string error = WireRangeError(name, value, field);
    if (error.empty()) return true;
    ++WireRefusals();
    TalvikMessagef(kMessageFault, "%s %s, nothing sent\n", who, error.c_str());
    return false;
}

}  // namespace talvik
