// drivescope_figures.cpp - the step-response figures (drivescope_figures.h).
// Crossings are interpolated linearly between neighbouring points, so a figure
// is not tied to the sampling grid; the integral is exact for the straight
// lines between points, also where the error changes sign.
// Depends on the C++ standard library only.
#include "drivescope_figures.h"

#include <algorithm>  // Required for: std::clamp
#include <cmath>      // Required for: std::fabs
#include <cstdio>     // Required for: snprintf
#include <vector>     // Required for: std::vector

namespace drivescope {
namespace {

// A point of the step in its own units and as the share of the step it has made.
struct StepPoint {
    double t;
    double value;  // as given
    double share;  // 0 at the start, 1 at the target
};

// The time at which the straight line from (t0, f0) to (t1, f1) reaches `level`.
double Crossing(double t0, double f0, double t1, double f1, double level)
{
    if (f1 == f0) return t1;
    return t0 + (level - f0) * (t1 - t0) / (f1 - f0);
}

// True when the point has made at least `percent` of the step: decided on the
// products, exact for whole-unit values.
bool Reached(double value, double start, double target, int percent)
{
    const double step = target - start;
    const double made = step > 0 ? value - start : start - value;
    return 100 * made >= percent * std::fabs(step);
}

// The first time the record reaches `percent` of the step, searching from
// point `from`; -1 when it never does. `index` gets the point that reached it.
double FirstReach(const std::vector<StepPoint>& f, size_t from, double start, double target, int percent, size_t& index)
{
    const double level = percent / 100.0;
    for (size_t i = from; i < f.size(); ++i) {
        if (!Reached(f[i].value, start, target, percent)) continue;
        index = i;
        if (i == 0 || Reached(f[i - 1].value, start, target, percent)) return f[i].t;
        return Crossing(f[i - 1].t, f[i - 1].share, f[i].t, f[i].share, level);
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

bool InSettleBand(double value, double start, double target)
{
    return 100 * std::fabs(value - target) <= kSettleBandPercent * std::fabs(target - start);
}

StepFigures ComputeStepFigures(std::span<const Point> points, double start, double target)
{
    StepFigures out;
    const double step = target - start;
    if (step == 0) {
        out.verdict = StepVerdict::NoStep;
        return out;
    }
    std::vector<StepPoint> f;
    f.reserve(points.size());
    for (const Point& p : points)
        if (p.t >= 0) f.push_back({p.t, p.value, (p.value - start) / step});
    if (f.size() < kMinPoints || !(f.back().t > f.front().t)) {
        out.verdict = StepVerdict::TooShort;
        return out;
    }
    out.verdict = StepVerdict::Ok;

    size_t low = 0, high = 0;
    const double t_low = FirstReach(f, 0, start, target, kRiseLowPercent, low);
    if (t_low >= 0) {
        const double t_high = FirstReach(f, low, start, target, kRiseHighPercent, high);
        if (t_high >= 0) out.rise_time = t_high - t_low;
    }

    const StepPoint* peak = &f.front();
    for (const StepPoint& p : f)
        if (p.share > peak->share) peak = &p;
    out.overshoot = peak->share > 1 ? (peak->share - 1) * 100 : 0.0;
    if (peak->share > 1) out.peak_time = peak->t;

    // Settled: from the last time the band was left, if enough points follow inside it.
    size_t outside = f.size();  // the last point outside the band; f.size(): none
    for (size_t i = f.size(); i-- > 0;) {
        if (!InSettleBand(f[i].value, start, target)) {
            outside = i;
            break;
        }
    }
    if (outside == f.size()) {
        if (f.size() >= kSettledMinPoints) out.settling_time = f.front().t;
    } else if (f.size() - 1 - outside >= kSettledMinPoints) {
        const StepPoint& a = f[outside];
        const StepPoint& b = f[outside + 1];
        const double edge = a.share > 1 ? 1 + kSettleBand : 1 - kSettleBand;
        out.settling_time = std::clamp(Crossing(a.t, a.share, b.t, b.share, edge), a.t, b.t);
    }

    // The steady state: the mean over the last fifth of the record's time.
    const double from = f.back().t - kFinalShare * (f.back().t - f.front().t);
    double sum = 0;
    int n = 0;
    for (const StepPoint& p : f) {
        if (p.t >= from) {
            sum += p.value;
            ++n;
        }
    }
    out.steady_state_error = target - sum / n;  // n >= 1: the last point is always in

    double area = 0;
    for (size_t i = 1; i < f.size(); ++i) {
        const double dt = f[i].t - f[i - 1].t;
        if (dt > 0) area += AbsArea(1 - f[i - 1].share, 1 - f[i].share, dt);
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
