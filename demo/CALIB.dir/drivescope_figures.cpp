// drivescope_figures.cpp - the step-response figures (drivescope_figures.h).
// Crossings are interpolated linearly between neighbouring points, so a figure
// is not tied to the sampling grid; the integral is exact for the straight
// lines between points, also where the error changes sign.
// Depends on the C++ standard library only.
#include "drivescope_figures.h"

#include <cmath>   // Required for: std::fabs
#include <cstdio>  // Required for: snprintf
#include <vector>  // Required for: std::vector

namespace drivescope {
namespace {

// The time at which the straight line from (t0, f0) to (t1, f1) reaches `level`.
double Crossing(double t0, double f0, double t1, double f1, double level)
{
    if (f1 == f0) return t1;
    return t0 + (level - f0) * (t1 - t0) / (f1 - f0);
}

// The first time the fraction of the step reaches `level`, searching from
// point `from`; -1 when it never does. `index` gets the point that reached it.
double FirstReach(const std::vector<Point>& f, size_t from, double level, size_t& index)
{
    for (size_t i = from; i < f.size(); ++i) {
        if (f[i].value < level) continue;
        index = i;
        if (i == 0 || f[i - 1].value >= level) return f[i].t;
        return Crossing(f[i - 1].t, f[i - 1].value, f[i].t, f[i].value, level);
    }
    return -1;
}

// Integral of |e| over a straight piece from e0 to e1 lasting dt.
double AbsArea(double e0, double e1, double dt)
{
    if ((e0 >= 0) == (e1 >= 0)) return std::fabs(e0 + e1) * dt / 2;
    return dt * (e0 * e0 + e1 * e1) / (2 * (std::fabs(e0) + std::fabs(e1)));
}

}  // namespace

StepFigures ComputeStepFigures(std::span<const Point> points, double start, double target)
{
    StepFigures out;
    const double step = target - start;
    if (step == 0) {
        out.verdict = StepVerdict::NoStep;
        return out;
    }
    // The record as fractions of the step: 0 at the start, 1 at the target.
    std::vector<Point> f;
    f.reserve(points.size());
    for (const Point& p : points)
        if (p.t >= 0) f.push_back({p.t, (p.value - start) / step});
    if (f.size() < kMinPoints || !(f.back().t > f.front().t)) {
        out.verdict = StepVerdict::TooShort;
        return out;
    }
    out.verdict = StepVerdict::Ok;

    size_t low = 0, high = 0;
    const double t_low = FirstReach(f, 0, kRiseLow, low);
    if (t_low >= 0) {
        const double t_high = FirstReach(f, low, kRiseHigh, high);
        if (t_high >= 0) out.rise_time = t_high - t_low;
    }

    double peak = f.front().value;
    for (const Point& p : f)
        if (p.value > peak) peak = p.value;
    out.overshoot = peak > 1 ? (peak - 1) * 100 : 0.0;

    // Settled: from the last time the band was left, if enough points follow inside it.
    size_t outside = f.size();  // the last point outside the band; f.size(): none
    for (size_t i = f.size(); i-- > 0;) {
        if (std::fabs(f[i].value - 1) > kSettleBand) {
            outside = i;
            break;
        }
    }
    if (outside == f.size()) {
        if (f.size() >= kSettledMinPoints) out.settling_time = f.front().t;
    } else if (f.size() - 1 - outside >= kSettledMinPoints) {
        const Point& a = f[outside];
        const Point& b = f[outside + 1];
        const double edge = a.value > 1 ? 1 + kSettleBand : 1 - kSettleBand;
        out.settling_time = Crossing(a.t, a.value, b.t, b.value, edge);
    }

    // The steady state: the mean over the last fifth of the record's time.
    const double from = f.back().t - kFinalShare * (f.back().t - f.front().t);
    double sum = 0;
    int n = 0;
    for (const Point& p : points) {
        if (p.t >= 0 && p.t >= from) {
            sum += p.value;
            ++n;
        }
    }
    out.steady_state_error = target - sum / n;  // n >= 1: the last point is always in

    double area = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        const double dt = f[i].t - f[i - 1].t;
        if (dt > 0) area += AbsArea(1 - f[i - 1].value, 1 - f[i].value, dt);
    }
    out.iae = area * std::fabs(step);
    return out;
}

std::string FigureText(const StepFigures& f, const std::optional<double>& value, int decimals, const char* missing)
{
    if (f.verdict == StepVerdict::NoStep) return kTextNoStep;
    if (f.verdict == StepVerdict::TooShort) return kTextTooShort;
    if (!value) return missing;
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

}  // namespace drivescope
