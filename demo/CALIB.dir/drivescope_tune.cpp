// drivescope_tune.cpp - the model fit, the SIMC rule and the tuning sequence
// (drivescope_tune.h). The fit simulates the board's sampled PI controller
// against the model at 1 ms and moves the model's four numbers (Nelder-Mead,
// from the best points of a coarse grid) until the simulated readings match
// the recorded ones; with a coarse encoder the model has its edges and the
// board's measurement from them (EdgeMeter).
// Depends on: drivescope_figures.h and the C++ standard library.
#include "drivescope_tune.h"

#include <algorithm>  // Required for: std::clamp, std::min, std::max, std::sort
#include <array>      // Required for: std::array
#include <cmath>      // Required for: std::exp, std::log, std::lround, std::fabs
#include <limits>     // Required for: std::numeric_limits

namespace drivescope {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTick = 0.001;       // s: the model's integration step
constexpr double kSlowWindowS = 0.2;  // s: the board measures a slow wheel from its last two edges of this
constexpr double kMaxDeadTime = 0.3;
constexpr double kMinTau = 0.005, kMaxTau = 5;
constexpr double kMinMoved = 0.1;      // of the step: a record that moved less cannot be fitted
constexpr double kTightenShare = 0.5;  // a failed check halves what the rule allows on the model
constexpr double kLoosenShare = 1.5;   // a met one lets the refined model come this much closer to the limit
constexpr double kLeastLimit = 0.5;    // %
constexpr int kFitIterations = 400;
constexpr double kFrictionEvidence = 1.3;  // friction must cut the fit's mean square error this much
constexpr int kEdgeGains = 13;             // the grid's K with the edges: 5 to 1400, 1.6 x apart
constexpr size_t kEdgeStarts = 5;          // searches from the grid's best points, with the encoder's edges
constexpr double kCoarseClicks = 2;        // in the speed window: fewer, and the model has the encoder's edges
// tau_c is tried from 5 ms to about 3 s, 12 % apart.
constexpr double kTauCFirst = 0.005, kTauCRatio = 1.12;
constexpr int kTauCSteps = 57;
constexpr double kPoorFit = 8;  // % rms: readings the model does not follow
constexpr int kMaxProbes = 1;   // tests made again with other gains, per loop
constexpr int kSoftenP = 3, kSoftenI = 6;
constexpr double kSwingOvershoot = 20;  // %: readings that swing this far call for softer gains

double Sgn(double v)
{
    return v < 0 ? -1.0 : 1.0;
}

// The board's speed measurement from encoder edges (docs/boardsim.md): the
// clicks between the first and the last edge of the speed window over the time
// between them; with fewer, from the last two edges of kSlowWindowS; never more
// than one click over the time since the last edge. Positions and speeds in the
// loop's unit; each edge is seen `delay` after the wheel passes it.
struct EdgeMeter {
    struct Edge {
        double time;
        long count;
    };
    double click = 1, delay = 0;
    long count = 0;
    std::vector<Edge> edges;
    size_t begin = 0;  // the first edge still within kSlowWindowS

    // The wheel moved from `before` to `after` during the tick from `t`.
    void Advance(double before, double after, double t)
    {
        const long to = static_cast<long>(std::floor(after / click));
        while (count != to) {
            const bool up = to > count;
            const double at = static_cast<double>(up ? count + 1 : count) * click;
            const double frac = after != before ? std::clamp((at - before) / (after - before), 0.0, 1.0) : 0.0;
            count += up ? 1 : -1;
            edges.push_back({t + frac * kTick + delay, count});
        }
    }
    // A wheel that has moved at `v0` for ever, half a click past its last edge at
    // t = 0; a standing one on a click edge (the latest its first edge can come).
    void History(double v0, double* position)
    {
        *position = v0 == 0 ? 0 : 0.5 * click;
        if (v0 == 0) return;
        std::vector<Edge> back;
        for (long k = 0;; ++k) {
            const double at = v0 > 0 ? -static_cast<double>(k) * click : static_cast<double>(k + 1) * click;
            const double time = (at - *position) / v0;
            if (time < -kSlowWindowS - kSpeedWindowS) break;
            back.push_back({time + delay, v0 > 0 ? -k : k});
        }
        edges.assign(back.rbegin(), back.rend());
    }
    double Measure(double now)
    {
        size_t last = begin;
        while (last < edges.size() && edges[last].time <= now) ++last;
        while (begin < last && edges[begin].time <= now - kSlowWindowS) ++begin;
        if (last - begin < 2) return 0;
        size_t first = last;
        while (first > begin && edges[first - 1].time > now - kSpeedWindowS) --first;
        const Edge* a = &edges[last - 2];
        const Edge& b = edges[last - 1];
        if (last - first >= 2) a = &edges[first];
        if (b.count == a->count || b.time <= a->time) return 0;
        double v = static_cast<double>(std::labs(b.count - a->count)) * click / (b.time - a->time);
        if (now > b.time) v = std::min(v, click / (now - b.time));
        return b.count > a->count ? v : -v;
    }
};

// A speed as the board replies and the library decodes it: mm/s whole, a turn in
// hundredths of a radian per second truncated to whole degrees (x 180 / 314).
// `exact` false: the mean of that (for the fit, which must not see steps).
double Reported(Loop loop, double value, bool exact)
{
    if (loop == Loop::Linear) return exact ? static_cast<double>(std::lround(value)) : value;
    const double hundredths = value * kPi / 180 * 100;
    if (exact) {
        const long degrees = std::lround(hundredths) * 180 / 314;  // the library's whole degrees
        return static_cast<double>(degrees);
    }
    const double degrees = hundredths * 180 / 314;
    return degrees - 0.5 * Sgn(degrees) * std::min(1.0, std::fabs(degrees));
}

// The board's loop against the model, from `v0` (the measured speed when the
// step comes; a standing robot for 0) to the target; `out` gets the readings
// at `times` (the measured speed of the last control period, as the board
// replies; whole units when `exact`, else their mean).
void Simulate(const LoopModel& m, Loop loop, PiGains g, double start, double target, double v0,
              std::span<const double> times, std::vector<double>& out, bool exact = false, double phase = 0)
{
    out.assign(times.size(), v0);
    if (times.empty()) return;
    const double kp = g.p * VoltsPerP(loop), ki = g.i * VoltsPerI(loop);
    const double a = std::exp(-kTick / m.tau);
    const int delayTicks = static_cast<int>(m.deadTime / kTick);
    const double delayFrac = m.deadTime / kTick - delayTicks;
    const int periodTicks = static_cast<int>(std::lround(kControlPeriodS / kTick));
    const int windowTicks = std::max(1, static_cast<int>(std::lround(kSpeedWindowS / kTick)));
    const double end = times.back();
    const int ticks = static_cast<int>(end / kTick) + 2;
    const bool edges = m.click > 0;
    std::vector<double> history;  // the true speed at each tick (the mean over the window)
    // Each wheel's encoder. Turning from rest, the wheel that runs backwards
    // stands on the edge it leaves at once, so it reads a click before the other.
    EdgeMeter meters[2];
    double positions[2] = {0, 0};
    const int wheels = edges && loop == Loop::Angular && v0 == 0 ? 2 : 1;
    if (edges) {
        for (int w = 0; w < wheels; ++w) {
            meters[w].click = m.click;
            meters[w].delay = m.deadTime;
            meters[w].History(v0, &positions[w]);
            if (w == 1) positions[w] = m.click * (1 - 1e-9);
            meters[w].count = static_cast<long>(std::floor(positions[w] / m.click));
        }
    } else {
        history.assign(static_cast<size_t>(ticks) + 1, v0);
    }
    double v = v0;
    // In motion the controller holds the voltage that keeps the speed it has.
    double integral = v0 == 0 ? 0 : v0 / m.gain + m.friction * Sgn(v0) - kp * (start - v0);
    const int phaseTicks = static_cast<int>(std::lround(phase / kTick)) % periodTicks;
    double u = v0 == 0 ? 0 : std::clamp(kp * (start - v0) + integral, -kVoltageLimit, kVoltageLimit);
    double measured = v0;
    size_t next = 0;
    for (int k = 0; k <= ticks && next < times.size(); ++k) {
        const double t = k * kTick;
        // With the edges: a reading shows the board's last measurement before it.
        while (edges && next < times.size() && times[next] <= t + 1e-9) out[next++] = Reported(loop, measured, exact);
        if ((k - phaseTicks) % periodTicks == 0) {
            if (edges) {
                measured = 0;
                for (int w = 0; w < wheels; ++w) measured += meters[w].Measure(t) / wheels;
            } else {
                // What the encoders show now: the mean speed over the board's speed window, theta ago.
                double sum = 0;
                for (int j = 0; j < windowTicks; ++j) {
                    const int back = k - delayTicks - j;
                    const double y0 = back >= 0 ? history[static_cast<size_t>(back)] : v0;
                    const double y1 = back - 1 >= 0 ? history[static_cast<size_t>(back - 1)] : v0;
                    sum += y0 + (y1 - y0) * delayFrac;
                }
                measured = sum / windowTicks;
            }
            const double e = target - measured;
            const double p = kp * e;
            const bool saturated = std::fabs(p + integral) > kVoltageLimit;
            if (!saturated || e * (p + integral) < 0)
                integral = std::clamp(integral + ki * e * kControlPeriodS, -kVoltageLimit, kVoltageLimit);
            u = std::clamp(p + integral, -kVoltageLimit, kVoltageLimit);
        }
        while (!edges && next < times.size() && times[next] < t + kTick) out[next++] = measured;
        // One tick of the motor, exact for a constant voltage; friction holds a standing wheel.
        if (!(v == 0 && std::fabs(u) <= m.friction)) {
            const double sense = v != 0 ? Sgn(v) : Sgn(u);
            const double steady = m.gain * (u - m.friction * sense);
            double nextV = steady + (v - steady) * a;
            double travel = steady * kTick + (v - steady) * m.tau * (1 - a);
            if (m.friction > 0 && nextV * sense < 0) {
                nextV = 0;
                if (travel * sense < 0) travel = 0;
            }
            v = nextV;
            if (edges) {
                for (int w = 0; w < wheels; ++w) {
                    meters[w].Advance(positions[w], positions[w] + travel, t);
                    positions[w] += travel;
                }
            }
        }
        if (!edges) history[static_cast<size_t>(k)] = v;
    }
    const double reading = edges ? Reported(loop, measured, exact) : measured;
    for (; next < times.size(); ++next) out[next] = reading;
}

// The recorded step's times and values from t = 0 on.
struct Prepared {
    const StepSeries* series;
    std::vector<double> times, values;
    double v0 = 0;
    double phase = 0;  // s: when the board's controller runs, after t = 0 (modulo its period)
};

// When the board's controller runs, from the readings: they change only when it
// has measured, so each change puts a control tick between the reading before
// and the one that changed; the phase (whole ms) that agrees with the most of
// them, the middle of the widest such run.
double ControlPhase(const std::vector<double>& times, const std::vector<double>& values)
{
    const int period = static_cast<int>(std::lround(kControlPeriodS / kTick));
    std::vector<int> agree(static_cast<size_t>(period), 0);
    for (size_t i = 1; i < times.size(); ++i) {
        if (values[i] == values[i - 1]) continue;
        const int from = static_cast<int>(std::ceil(times[i - 1] / kTick - 1e-6));
        const int to = static_cast<int>(std::ceil(times[i] / kTick - 1e-6));  // a tick in [from, to)
        for (int k = from; k < to && k < from + period; ++k)
            ++agree[static_cast<size_t>(((k % period) + period) % period)];
    }
    const int most = *std::max_element(agree.begin(), agree.end());
    if (most == 0) return 0;
    int bestStart = 0, bestLength = 0;
    for (int s = 0; s < period; ++s) {
        if (agree[static_cast<size_t>(s)] != most || agree[static_cast<size_t>((s + period - 1) % period)] == most)
            continue;
        int length = 0;
        while (length < period && agree[static_cast<size_t>((s + length) % period)] == most) ++length;
        if (length > bestLength) {
            bestLength = length;
            bestStart = s;
        }
    }
    if (bestLength == 0) bestLength = period;  // every phase agrees
    return ((bestStart + (bestLength - 1) / 2) % period) * kTick;
}

std::vector<Prepared> Prepare(std::span<const StepSeries> steps)
{
    std::vector<Prepared> out;
    for (const StepSeries& s : steps) {
        Prepared p{&s, {}, {}, 0};
        double moved = 0;
        for (const Point& pt : s.points) {
            if (pt.t < 0) continue;
            if (p.times.empty()) p.v0 = s.start == 0 ? 0 : pt.value;
            p.times.push_back(pt.t);
            p.values.push_back(pt.value);
            moved = std::max(moved, (pt.value - s.start) / (s.target - s.start));
        }
        if (p.times.size() >= kMinPoints && s.target != s.start && moved >= kMinMoved) out.push_back(std::move(p));
    }
    return out;
}

// The model's numbers as the search moves them: log K, log tau, theta, f.
using Params = std::array<double, 4>;

LoopModel ModelOf(const Params& x, double click)
{
    LoopModel m;
    m.click = click;
    m.gain = std::exp(x[0]);
    m.tau = std::clamp(std::exp(x[1]), kMinTau, kMaxTau);
    m.deadTime = std::clamp(x[2], 0.0, kMaxDeadTime);
    m.friction = std::clamp(x[3], 0.0, kVoltageLimit / 2);
    return m;
}

// Mean square error of the simulated readings, each step's in shares of its size.
double Cost(const Params& x, const std::vector<Prepared>& data, Loop loop, double click)
{
    const LoopModel m = ModelOf(x, click);
    // Outside the allowed ranges: the edge's cost and a penalty that leads back.
    double penalty = 0;
    penalty += std::max(0.0, -x[2]) + std::max(0.0, x[2] - kMaxDeadTime) + std::max(0.0, -x[3]);
    penalty += std::max(0.0, std::log(kMinTau) - x[1]) + std::max(0.0, x[1] - std::log(kMaxTau));
    double total = 0;
    std::vector<double> sim;
    for (const Prepared& p : data) {
        Simulate(m, loop, p.series->gains, p.series->start, p.series->target, p.v0, p.times, sim, false, p.phase);
        const double step = p.series->target - p.series->start;
        double sum = 0;
        for (size_t i = 0; i < sim.size(); ++i) {
            const double e = (sim[i] - p.values[i]) / step;
            sum += e * e;
        }
        total += sum / static_cast<double>(sim.size());
    }
    return total / static_cast<double>(data.size()) + penalty;
}

// Nelder-Mead from `x0` with the given first steps.
Params Minimise(Params x0, const Params& steps, const std::vector<Prepared>& data, Loop loop, double click,
                double* best)
{
    std::array<Params, 5> p{};
    std::array<double, 5> f{};
    p[0] = x0;
    for (size_t i = 0; i < 4; ++i) {
        p[i + 1] = x0;
        p[i + 1][i] += steps[i];
    }
    for (size_t i = 0; i < 5; ++i) f[i] = Cost(p[i], data, loop, click);
    for (int it = 0; it < kFitIterations; ++it) {
        std::array<size_t, 5> order{0, 1, 2, 3, 4};
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return f[a] < f[b]; });
        const size_t lo = order[0], hi = order[4], second = order[3];
        if (f[hi] - f[lo] <= 1e-10 * (1 + f[lo])) break;
        Params centre{};
        for (size_t i : order)
            if (i != hi)
                for (size_t d = 0; d < 4; ++d) centre[d] += p[i][d] / 4;
        auto along = [&](double s) {
            Params q{};
            for (size_t d = 0; d < 4; ++d) q[d] = centre[d] + s * (p[hi][d] - centre[d]);
            return q;
        };
        const Params r = along(-1);
        const double fr = Cost(r, data, loop, click);
        if (fr < f[lo]) {
            const Params e = along(-2);
            const double fe = Cost(e, data, loop, click);
            if (fe < fr) {
                p[hi] = e;
                f[hi] = fe;
            } else {
                p[hi] = r;
                f[hi] = fr;
            }
        } else if (fr < f[second]) {
            p[hi] = r;
            f[hi] = fr;
        } else {
            const Params c = along(fr < f[hi] ? -0.5 : 0.5);
            const double fc = Cost(c, data, loop, click);
            if (fc < std::min(fr, f[hi])) {
                p[hi] = c;
                f[hi] = fc;
            } else {
                for (size_t i = 0; i < 5; ++i) {
                    if (i == lo) continue;
                    for (size_t d = 0; d < 4; ++d) p[i][d] = p[lo][d] + 0.5 * (p[i][d] - p[lo][d]);
                    f[i] = Cost(p[i], data, loop, click);
                }
            }
        }
    }
    size_t bestAt = 0;
    for (size_t i = 1; i < 5; ++i)
        if (f[i] < f[bestAt]) bestAt = i;
    *best = f[bestAt];
    return p[bestAt];
}

int ClampGain(double value)
{
    if (!(value > 0)) return 0;
    return static_cast<int>(std::min<double>(kGainMax, std::lround(value)));
}

size_t LoopIndex(Loop loop)
{
    return loop == Loop::Linear ? 0 : 1;
}

PiGains& Candidate(TuneSession& s, Loop loop)
{
    return loop == Loop::Linear ? s.linear : s.angular;
}

PiGains SentFor(const TuneRequest& r, Loop loop)
{
    return loop == Loop::Linear ? r.linear : r.angular;
}

// Gains that move a robot the old ones did not (a push too weak for its
// friction): a stronger one and an integral part.
PiGains Harder(PiGains g)
{
    return {std::clamp(std::max(g.p * 4, 40), 0, kGainMax), std::clamp(std::max(g.i, 20), 0, kGainMax)};
}

// Gains that calm a loop whose readings swing too hard for a fit (the motors at
// their limit, a ringing that never settles).
PiGains Softer(PiGains g)
{
    return {std::max(1, g.p / kSoftenP), g.i / kSoftenI};
}

std::vector<TuneTest> TestsOf(Loop loop)
{
    if (loop == Loop::Linear) return {TuneTest::Rest, TuneTest::Moving};
    return {TuneTest::Turn};
}

// The loop's records made with `gains`.
std::vector<StepSeries> SeriesWith(const TuneSession& s, Loop loop, PiGains gains)
{
    std::vector<StepSeries> out;
    for (const TuneRecord& r : s.records)
        if (LoopOf(r.request.test) == loop && SentFor(r.request, loop) == gains) out.push_back(r.series);
    return out;
}

// The steps the rule judges a loop on: those the robot was tested with, as long as they were recorded.
std::vector<StepSpec> SpecsOf(const std::vector<StepSeries>& series)
{
    std::vector<StepSpec> out;
    for (const StepSeries& r : series) {
        if (r.points.empty()) continue;
        const StepSpec spec{r.start, r.target, r.points.back().t};
        bool known = false;
        for (const StepSpec& o : out) known = known || (o.start == spec.start && o.target == spec.target);
        if (!known) out.push_back(spec);
    }
    return out;
}

int Budget(const TuneSession& s)
{
    return kMaxTuneTests - static_cast<int>(s.records.size()) - static_cast<int>(s.queue.size());
}

int TestCount(Loop loop)
{
    return static_cast<int>(TestsOf(loop).size());
}

void Queue(TuneSession& s, Loop loop)
{
    for (TuneTest t : TestsOf(loop)) s.queue.push_back({t, s.linear, s.angular});
}

// The worst of a loop's tests made with these gains: true when all met the target.
struct Measured {
    double overshoot = 0, settling = 0;
    bool met = true;
};
Measured Judge(const std::vector<StepSeries>& series)
{
    Measured m;
    for (const StepSeries& r : series) {
        const StepFigures f = SeriesFigures(r);
        m.overshoot = std::max(m.overshoot, f.overshoot.value_or(0));
        m.settling = std::max(m.settling, f.settling_time.value_or(0));
        m.met = m.met && MeetsTarget(r);
    }
    return m;
}

// The model's worst overshoot and slowest settling (-1: one does not settle) over the steps.
Measured Predicted(const LoopModel& model, Loop loop, PiGains g, std::span<const StepSpec> steps)
{
    Measured out;
    for (const StepSpec& s : steps) {
        const std::vector<Point> pts = PredictStep(model, loop, g, s.start, s.target, std::max(s.duration, 0.5));
        const StepFigures f = ComputeStepFigures(pts, s.start, s.target);
        out.overshoot = std::max(out.overshoot, f.overshoot.value_or(0));
        if (f.settling_time && out.settling >= 0)
            out.settling = std::max(out.settling, *f.settling_time);
        else
            out.settling = -1;
    }
    out.met = out.settling >= 0;
    return out;
}

// Fits the loop's model from the tests made with its latest gains (earlier ones,
// made with gains that swung or crept, would only blur it) and takes the rule's gains.
LoopModel Tune(TuneSession& s, Loop loop)
{
    const size_t li = LoopIndex(loop);
    const std::vector<StepSeries> series = SeriesWith(s, loop, Candidate(s, loop));
    const LoopModel m = FitLoop(series, loop);
    if (!m.ok) return m;
    const TuneChoice choice = ChooseGains(m, loop, SpecsOf(series), s.modelLimit[li]);
    (loop == Loop::Linear ? s.linearModel : s.angularModel) = m;
    (loop == Loop::Linear ? s.linearChoice : s.angularChoice) = choice;
    Candidate(s, loop) = choice.gains;
    s.candidates[li].push_back(choice.gains);
    return m;
}

// The tuner's candidate that did best on the robot: met the target and settled
// fastest; else the least overshoot.
void TakeBest(TuneSession& s, Loop loop)
{
    const size_t li = LoopIndex(loop);
    bool any = false;
    Measured best;
    for (const PiGains& g : s.candidates[li]) {
        const std::vector<StepSeries> series = SeriesWith(s, loop, g);
        if (static_cast<int>(series.size()) < TestCount(loop)) continue;
        const Measured m = Judge(series);
        const bool better = !any || (m.met && !best.met) ||
                            (m.met == best.met && (m.met ? m.settling < best.settling : m.overshoot < best.overshoot));
        if (better) {
            any = true;
            best = m;
            Candidate(s, loop) = g;
        }
    }
    s.verified[li] = any && best.met;
}

// The bounded correction after a candidate's tests: the model fitted again
// to them (they saw gains near the result) asks for less overshoot when the candidate overshot or did not settle, for
// as much as the limit allows when it met; its fastest gains not yet tried
// are queued. False when it has none.
bool Correct(TuneSession& s, Loop loop)
{
    const size_t li = LoopIndex(loop);
    const PiGains tried = Candidate(s, loop);
    const Measured m = Judge(SeriesWith(s, loop, tried));
    const std::vector<StepSeries> series = SeriesWith(s, loop, tried);
    LoopModel model = FitLoop(series, loop);
    if (!model.ok) model = loop == Loop::Linear ? s.linearModel : s.angularModel;
    TuneChoice choice;
    if (m.met) {
        // Met: the fastest gains not yet tried, allowed closer to the limit.
        s.modelLimit[li] = std::min(kOvershootLimit, s.modelLimit[li] * kLoosenShare);
        choice = ChooseGains(model, loop, SpecsOf(series), s.modelLimit[li], s.candidates[li]);
    } else {
        // Not met: less overshoot asked of the model until its gains are new.
        const auto known = [&](PiGains g) {
            return std::find(s.candidates[li].begin(), s.candidates[li].end(), g) != s.candidates[li].end();
        };
        do {
            s.modelLimit[li] = std::max(kLeastLimit, s.modelLimit[li] * kTightenShare);
            choice = ChooseGains(model, loop, SpecsOf(series), s.modelLimit[li]);
        } while (known(choice.gains) && s.modelLimit[li] > kLeastLimit);
        if (known(choice.gains)) return false;
    }
    if (choice.gains.p == 0) return false;
    (loop == Loop::Linear ? s.linearModel : s.angularModel) = model;
    (loop == Loop::Linear ? s.linearChoice : s.angularChoice) = choice;
    Candidate(s, loop) = choice.gains;
    s.candidates[li].push_back(choice.gains);
    Queue(s, loop);
    return true;
}

// Every queued test has run: fit, check, or finish.
void Plan(TuneSession& s)
{
    for (Loop loop : {Loop::Linear, Loop::Angular}) {
        const size_t li = LoopIndex(loop);
        if (s.verified[li] || !s.failure[li].empty()) continue;
        const int need = TestCount(loop);
        if (s.fitted[li]) {
            // The candidate has been tried on the robot: the next one, while the budget lasts.
            if (Budget(s) < need) {
                s.verified[li] = true;  // TakeBest says whether any met
                continue;
            }
            if (!Correct(s, loop)) s.verified[li] = true;
            continue;
        }
        // Identification: the tests made with the loop's gains so far.
        if (Budget(s) < need) continue;
        const PiGains used = Candidate(s, loop);
        const std::vector<StepSeries> series = SeriesWith(s, loop, used);
        const LoopModel m = Tune(s, loop);
        const bool again = Budget(s) >= 2 * need && s.probes[li] < kMaxProbes;
        if (m.ok && (m.rms <= kPoorFit || !again)) {
            s.fitted[li] = true;
            Queue(s, loop);
            continue;
        }
        if (!again) {
            s.failure[li] = loop == Loop::Linear ? "the straight runs moved too little to fit a model"
                                                 : "the turns moved too little to fit a model";
            Candidate(s, loop) = loop == Loop::Linear ? s.oldLinear : s.oldAngular;
            continue;
        }
        // Readings no model of this kind matches: once more with gains that move
        // the robot (when it hardly moved) or calm it (when it swung).
        ++s.probes[li];
        if (m.ok) s.candidates[li].pop_back();  // the poor model's gains are not tried
        Candidate(s, loop) = Judge(series).overshoot > kSwingOvershoot ? Softer(used) : Harder(used);
        Queue(s, loop);
    }
    // Every queued test carries the candidates of both loops as they are now.
    for (TuneRequest& r : s.queue) {
        r.linear = s.linear;
        r.angular = s.angular;
    }
    s.done = s.queue.empty();
    if (s.done)
        for (Loop loop : {Loop::Linear, Loop::Angular})
            if (s.failure[LoopIndex(loop)].empty()) TakeBest(s, loop);
}

}  // namespace

double VoltsPerP(Loop loop)
{
    return loop == Loop::Linear ? 1.0 / 1500 : (1.0 / 15) * kPi / 180;  // Vw / 15 V per rad/s, in deg/s
}

double VoltsPerI(Loop loop)
{
    return loop == Loop::Linear ? 1.0 / 180 : 2.0 * kPi / 180;  // 2 Tw V per rad, in degrees
}

namespace {

// The click the model's encoder has: the series' when the speed window holds
// fewer than kCoarseClicks of them at the slowest step's target (there the board
// measures from edges older than its window, which a mean over the window does
// not show); else none, the mean over the window being as good and smoother to fit.
double EdgeClick(const std::vector<Prepared>& data)
{
    const double click = data.front().series->click;
    if (!(click > 0)) return 0;
    double slowest = std::numeric_limits<double>::infinity();
    for (const Prepared& p : data) slowest = std::min(slowest, std::fabs(p.series->target));
    return slowest * kSpeedWindowS / click < kCoarseClicks ? click : 0;
}

// The model that fits best: the best points of a coarse grid, then the search
// from each. Without `friction` the model has none.
Params Search(const std::vector<Prepared>& data, Loop loop, double click, bool friction, double* bestCost)
{
    struct Start {
        Params x;
        double cost;
    };
    std::vector<Start> grid;
    auto add = [&](double k, double tau, double theta, double f) {
        const Params x{std::log(k), std::log(tau), theta, f};
        grid.push_back({x, Cost(x, data, loop, click)});
    };
    if (click > 0) {
        // The edges make the readings jump as a parameter moves: a finer grid, more starts.
        for (int n = 0; n < kEdgeGains; ++n)
            for (double tau : {0.02, 0.04, 0.08, 0.15, 0.3, 0.6, 1.2})
                for (double theta : {0.0, 0.02, 0.05})
                    for (double f : {0.0, 0.6})
                        if (friction || f == 0) add(5 * std::pow(1.6, n), tau, theta, f);
    } else {
        for (double k : {5.0, 15.0, 50.0, 150.0, 500.0, 1500.0})
            for (double tau : {0.03, 0.1, 0.3, 1.0})
                for (double theta : {0.02, 0.06}) add(k, tau, theta, 0);
    }
    std::sort(grid.begin(), grid.end(), [](const Start& a, const Start& b) { return a.cost < b.cost; });
    const size_t starts = click > 0 ? kEdgeStarts : 3;
    const double fStep = friction ? 0.3 : 0;
    Params best = grid.front().x;
    *bestCost = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < starts && i < grid.size(); ++i) {
        double cost = 0;
        const Params x = Minimise(grid[i].x, {0.5, 0.5, 0.02, fStep}, data, loop, click, &cost);
        if (cost < *bestCost) {
            *bestCost = cost;
            best = x;
        }
    }
    // Once more from the best, with small steps, to settle into its valley.
    double cost = 0;
    const Params x = Minimise(best, {0.1, 0.1, 0.005, fStep / 3}, data, loop, click, &cost);
    if (cost < *bestCost) {
        *bestCost = cost;
        best = x;
    }
    return best;
}

}  // namespace

double ClickOf(Loop loop, int clicks, double wheelBase)
{
    if (clicks <= 0 || (loop == Loop::Angular && !(wheelBase > 0))) return 0;
    const double step = 1000.0 / clicks;  // mm
    return loop == Loop::Linear ? step : 2 * step / wheelBase * 180 / kPi;
}

double KnownClick(Loop loop, int clicksPerMetre)
{
    return loop == Loop::Linear ? ClickOf(loop, clicksPerMetre, 0) : 0;
}

LoopModel FitLoop(std::span<const StepSeries> steps, Loop loop)
{
    std::vector<Prepared> data = Prepare(steps);
    LoopModel none;
    if (data.empty()) return none;
    const double click = EdgeClick(data);
    if (click > 0)
        for (Prepared& p : data) p.phase = ControlPhase(p.times, p.values);
    double cost = 0;
    Params best = Search(data, loop, click, true, &cost);
    if (click > 0) {
        // Friction only when the readings ask for it: a standing start and a
        // small push trade it against the gain, which it would otherwise blur.
        double still = 0;
        const Params x = Search(data, loop, click, false, &still);
        if (still <= cost * kFrictionEvidence) {
            best = x;
            cost = still;
        }
    }
    LoopModel m = ModelOf(best, click);
    m.rms = std::sqrt(cost) * 100;
    m.ok = true;
    return m;
}

std::vector<Point> PredictStep(const LoopModel& model, Loop loop, PiGains gains, double start, double target,
                               double duration, double dt)
{
    std::vector<double> times;
    const int count = dt > 0 ? static_cast<int>(std::floor(duration / dt + 1e-9)) : 0;
    for (int i = 1; i <= count; ++i) times.push_back(i * dt);
    std::vector<double> values;
    Simulate(model, loop, gains, start, target, start, times, values, true);
    std::vector<Point> out;
    out.reserve(times.size());
    for (size_t i = 0; i < times.size(); ++i) out.push_back({times[i], static_cast<double>(std::lround(values[i]))});
    return out;
}

PiVolts SimcPi(const LoopModel& model, double tauC)
{
    // The loop's whole delay: the model's, the mean age of a measured speed, the controller's hold.
    const double theta = model.deadTime + kSpeedWindowS / 2 + kControlPeriodS / 2;
    const double kc = model.tau / (model.gain * (tauC + theta));
    const double ti = std::min(model.tau, 4 * (tauC + theta));
    return {kc, kc / ti};
}

PiGains BoardGains(Loop loop, PiVolts pi)
{
    return {ClampGain(pi.kc / VoltsPerP(loop)), ClampGain(pi.ki / VoltsPerI(loop))};
}

TuneChoice ChooseGains(const LoopModel& model, Loop loop, std::span<const StepSpec> steps, double overshootLimit,
                       std::span<const PiGains> tried)
{
    TuneChoice best;
    best.overshoot = std::numeric_limits<double>::infinity();
    best.settling = -1;
    TuneChoice leastOvershoot = best;
    std::vector<PiGains> seen(tried.begin(), tried.end());
    for (int n = 0; n < kTauCSteps; ++n) {
        const double tauC = kTauCFirst * std::pow(kTauCRatio, n);
        const PiGains g = BoardGains(loop, SimcPi(model, tauC));
        if (g.p == 0 || std::find(seen.begin(), seen.end(), g) != seen.end())
            continue;  // tried, or the same once rounded
        seen.push_back(g);
        const Measured p = Predicted(model, loop, g, steps);
        const TuneChoice c{g, tauC, p.overshoot, p.settling, p.met && p.overshoot <= overshootLimit};
        if (c.met && (!best.met || c.settling < best.settling)) best = c;
        if (p.overshoot < leastOvershoot.overshoot) leastOvershoot = c;
    }
    return best.met ? best : leastOvershoot;
}

Loop LoopOf(TuneTest test)
{
    return test == TuneTest::Turn ? Loop::Angular : Loop::Linear;
}

StepFigures SeriesFigures(const StepSeries& series)
{
    return ComputeStepFigures(series.points, series.start, series.target);
}

bool MeetsTarget(const StepSeries& series)
{
    const StepFigures f = SeriesFigures(series);
    return f.verdict == StepVerdict::Ok && f.settling_time && f.overshoot.value_or(0) <= kOvershootLimit;
}

TuneSession StartTuning(PiGains linear, PiGains angular)
{
    TuneSession s;
    s.oldLinear = s.linear = linear;
    s.oldAngular = s.angular = angular;
    for (TuneTest t : {TuneTest::Rest, TuneTest::Moving, TuneTest::Turn}) s.queue.push_back({t, linear, angular});
    return s;
}

std::optional<TuneRequest> NextTuneTest(const TuneSession& session)
{
    if (session.done || session.queue.empty()) return std::nullopt;
    return session.queue.front();
}

void AddTuneResult(TuneSession& session, const StepSeries& series)
{
    if (session.queue.empty()) return;
    session.records.push_back({session.queue.front(), series});
    session.queue.erase(session.queue.begin());
    if (session.queue.empty()) Plan(session);
}

}  // namespace drivescope
