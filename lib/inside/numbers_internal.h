// numbers_internal.h - internal: the number conversions that several readers
// of the library and its programs share, each written once: the saturating
// decimal parse (HDT fields, the drive set-up, parameter files) and the
// truncating double-to-int conversion (the drive's curve, drivetune's angles).
// Depends on the C++ standard library only. Not part of the public API.
#pragma once

#include <climits>      // Required for: INT_MAX, INT_MIN
#include <cstddef>      // Required for: size_t
#include <string_view>  // Required for: std::string_view

namespace talvik {

// The leading optional sign and decimal digits of a text.
struct Decimal {
    int value = 0;      // saturated at the int range; 0 without digits
    size_t length = 0;  // characters read: the sign and the digits
    bool digits = false;
};

// Reads a sign and digits from the start of `text`: no digits give 0 (leading
// zeros do not mean octal), characters after the digits are left, and a number
// beyond the int range saturates instead of overflowing.
constexpr Decimal ReadDecimal(std::string_view text)
{
    constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t first = i;
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    Decimal d;
    d.digits = i > first;
    d.length = d.digits ? i : 0;
    if (negative) value = -value;
    d.value = static_cast<int>(value > INT_MAX ? INT_MAX : value);
    return d;
}

// A double as int, truncated toward zero; saturated outside the int range and 0
// for NaN, so that a nearly straight curve or a huge factor stays defined.
constexpr int TruncToInt(double value)
{
    if (value != value) return 0;  // NaN
    if (value >= 2147483648.0) return INT_MAX;
    if (value <= -2147483649.0) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace talvik
