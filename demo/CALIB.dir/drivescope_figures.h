// drivescope_figures.h - the figures of one step response, as a tuner reads
// them off the plot: rise time (10 to 90 % of the step), overshoot (% of the
// step), settling time (into the 2 % band for good), steady-state error and
// the integral of the absolute error.
//
// Every figure is measured against the commanded target, the same marks the
// plot draws: a response that settles short of the target shows its error and
// "no rise" or "not settled", never a rise time to a value it was not asked for.
// A pure function of the samples: no window, no board. Built as the library
// target drivescope_figures (drivescope_figures.cpp).
// Depends on the C++ standard library only.
#pragma once

#include <optional>  // Required for: std::optional
#include <span>      // Required for: std::span
#include <string>    // Required for: std::string

namespace drivescope {

// One measured point of a step: seconds since the step was commanded, and the speed.
struct Point {
    double t;
    double value;
};

enum class StepVerdict {
    Ok,        // figures below
    NoStep,    // target equal to the starting value: nothing to measure
    TooShort,  // fewer than kMinPoints points, or no time passes between them
};

inline constexpr int kMinPoints = 3;
// The marks as whole per cents of the step, so that a reading in whole units is
// judged in exact arithmetic: a reading exactly on a mark or on the band's edge
// counts as there (98 and 102 on a step of 100 are inside the band, 49 on 50 too).
inline constexpr int kRiseLowPercent = 10;
inline constexpr int kRiseHighPercent = 90;
inline constexpr int kSettleBandPercent = 2;  // either side of the target
inline constexpr double kRiseLow = kRiseLowPercent / 100.0;
inline constexpr double kRiseHigh = kRiseHighPercent / 100.0;
inline constexpr double kSettleBand = kSettleBandPercent / 100.0;
inline constexpr double kFinalShare = 0.20;  // the steady state: the last fifth of the record
inline constexpr int kSettledMinPoints = 3;  // points in the band at the end before it counts as settled

struct StepFigures {
    StepVerdict verdict = StepVerdict::TooShort;
    std::optional<double> rise_time;           // s; empty: "no rise" (90 % never reached)
    std::optional<double> overshoot;           // % of the step beyond the target (0 when it never passes it)
    std::optional<double> peak_time;           // s: the first highest reading, when it passes the target
    std::optional<double> settling_time;       // s from the step; empty: "not settled"
    std::optional<double> steady_state_error;  // target - mean of the last fifth, in the speed's unit
    std::optional<double> iae;                 // integral of |target - value| dt, speed unit x s
};

// The figures of a step from `start` to `target` commanded at t = 0. Points
// before t = 0 are not part of the step; points whose time does not increase
// add no time (they still count as readings for the band and the peak).
// Whether a point has reached a mark or lies in the band is decided on the
// values as given, multiplied out (100 x |value - target| <= 2 x |step|), never
// on a quotient: for whole-unit readings, as the board sends, that is exact.
StepFigures ComputeStepFigures(std::span<const Point> points, double start, double target);

// True when `value` lies in the band round `target` of a step from `start`, edge included.
bool InSettleBand(double value, double start, double target);

// The texts the screen and the CSV reader meet for figures that have no value.
inline constexpr const char* kTextNoRise = "no rise";
inline constexpr const char* kTextNotSettled = "not settled";
inline constexpr const char* kTextNoStep = "no step";
inline constexpr const char* kTextTooShort = "too short";

// One figure for the screen: the value with `decimals` decimals, or the text
// that says why there is none ("no rise", "not settled", "too short", ...).
// `missing` is the text for an empty value of an otherwise valid step.
std::string FigureText(const StepFigures& f, const std::optional<double>& value, int decimals, const char* missing);

}  // namespace drivescope
