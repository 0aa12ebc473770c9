// The step-response figures against responses whose figures theory gives:
// first order (rise tau ln 9, settling tau ln 50, integral tau), second order
// (overshoot exp(-zeta pi / sqrt(1 - zeta^2)); crossings found on the formula
// itself by bisection), and against records that must give no number: noise
// beyond the band, an oscillation that never dies, a robot that never moves,
// records too short to say anything, a target equal to the start.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "drivescope_figures.h"

using namespace drivescope;

namespace {

constexpr double PERIOD = 0.0035;  // s: about one board exchange, the real sampling

template <typename F>
std::vector<Point> Sample(F response, double duration, double period = PERIOD)
{
    std::vector<Point> points;
    for (int i = 0; i * period <= duration; ++i) points.push_back({i * period, response(i * period)});
    return points;
}

// Unit step response of a second-order system with damping zeta < 1 and natural frequency wn.
struct SecondOrder {
    double zeta, wn;
    double operator()(double t) const
    {
        const double wd = wn * std::sqrt(1 - zeta * zeta);
        const double phi = std::acos(zeta);
        return 1 - std::exp(-zeta * wn * t) / std::sqrt(1 - zeta * zeta) * std::sin(wd * t + phi);
    }
};

// The time in [a, b] where g crosses `level` (g(a) and g(b) on either side).
template <typename G>
double Bisect(G g, double level, double a, double b)
{
    const bool rising = g(a) < level;
    for (int i = 0; i < 200; ++i) {
        const double m = (a + b) / 2;
        ((g(m) < level) == rising ? a : b) = m;
    }
    return (a + b) / 2;
}

}  // namespace

TEST(DrivescopeFigures, FirstOrderResponse)
{
    // A speed step 0 -> 200 mm/s through a first-order lag, for several time constants.
    for (double tau : {0.05, 0.12, 0.4}) {
        SCOPED_TRACE(tau);
        const double target = 200, duration = 10 * tau;
        auto y = [&](double t) { return target * (1 - std::exp(-t / tau)); };
        StepFigures f = ComputeStepFigures(Sample(y, duration), 0, target);
        ASSERT_EQ(f.verdict, StepVerdict::Ok);
        ASSERT_TRUE(f.rise_time && f.settling_time);
        // Linear interpolation on a 3.5-ms grid: the crossings are off by far less than a period.
        EXPECT_NEAR(*f.rise_time, tau * std::log(9.0), PERIOD / 10);
        EXPECT_NEAR(*f.settling_time, tau * std::log(50.0), PERIOD / 10);
        EXPECT_EQ(*f.overshoot, 0.0);
        // The last fifth lies 8 to 10 time constants out: under 0.04 % of the step short.
        EXPECT_NEAR(*f.steady_state_error, 0, target * 4e-4);
        EXPECT_GT(*f.steady_state_error, 0);
        // The integral of target x exp(-t / tau) over the record; the trapezoids overestimate by
        // about period^2 / (12 tau) of it.
        EXPECT_NEAR(*f.iae, target * tau * (1 - std::exp(-10.0)), target * tau * PERIOD * PERIOD / tau / tau / 6);
    }
}

TEST(DrivescopeFigures, SecondOrderResponse)
{
    for (double zeta : {0.2, 0.45, 0.7}) {
        SCOPED_TRACE(zeta);
        const SecondOrder g{zeta, 20.0};
        const double target = 90;  // degrees/s
        auto y = [&](double t) { return target * g(t); };
        const double duration = 12 / (zeta * g.wn);
        StepFigures f = ComputeStepFigures(Sample(y, duration), 0, target);
        ASSERT_EQ(f.verdict, StepVerdict::Ok);

        const double expected_overshoot = 100 * std::exp(-zeta * M_PI / std::sqrt(1 - zeta * zeta));
        // The sampled peak lies within half a period of the true one, where the curve is flat.
        EXPECT_NEAR(*f.overshoot, expected_overshoot, 0.05);

        // The crossings of 10 % and 90 % before the first peak, on the formula.
        const double t_peak = M_PI / (g.wn * std::sqrt(1 - zeta * zeta));
        const double rise = Bisect(g, 0.9, 0, t_peak) - Bisect(g, 0.1, 0, t_peak);
        ASSERT_TRUE(f.rise_time);
        EXPECT_NEAR(*f.rise_time, rise, PERIOD / 10);

        // The last time |g - 1| leaves 2 %: walk the formula's half-periods backwards.
        const double half = t_peak;
        double settle = 0;
        for (double t = duration; t > 0; t -= half / 200) {
            if (std::fabs(g(t) - 1) > 0.02) {
                const double edge = g(t) > 1 ? 1.02 : 0.98;
                settle = Bisect(g, edge, t, t + half / 200);
                break;
            }
        }
        ASSERT_TRUE(f.settling_time);
        EXPECT_NEAR(*f.settling_time, settle, PERIOD / 5);
        EXPECT_NEAR(*f.steady_state_error, 0, target * 1e-3);
    }
}

TEST(DrivescopeFigures, NoiseWithinTheBandStillSettles)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    const double tau = 0.1, target = 100;
    for (double amplitude : {0.5, 1.0}) {  // % of the step, inside the 2 % band
        SCOPED_TRACE(amplitude);
        auto y = [&](double t) { return target * (1 - std::exp(-t / tau)) + amplitude * noise(random); };
        StepFigures f = ComputeStepFigures(Sample(y, 1.5), 0, target);
        ASSERT_TRUE(f.rise_time && f.settling_time);
        // Noise of a shifts a crossing by at most a / slope; the slowest slope is at 90 %.
        const double shift = amplitude / (target * 0.1 / tau);
        EXPECT_NEAR(*f.rise_time, tau * std::log(9.0), 2 * shift + PERIOD);
        // The band is left last where the curve meets 2 % minus the noise.
        EXPECT_GE(*f.settling_time, tau * std::log(100.0 / (2 + amplitude)) - PERIOD);
        EXPECT_LE(*f.settling_time, tau * std::log(100.0 / (2 - amplitude)) + PERIOD);
        EXPECT_LE(*f.overshoot, amplitude + 1e-9);
        EXPECT_NEAR(*f.steady_state_error, 0, amplitude / 5);
    }
}

TEST(DrivescopeFigures, NoiseBeyondTheBandDoesNotSettle)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-5, 5);
    auto y = [&](double t) { return 100 * (1 - std::exp(-t / 0.1)) + noise(random); };
    StepFigures f = ComputeStepFigures(Sample(y, 1.5), 0, 100);
    ASSERT_EQ(f.verdict, StepVerdict::Ok);
    EXPECT_FALSE(f.settling_time);
    EXPECT_EQ(FigureText(f, f.settling_time, 2, kTextNotSettled), "not settled");
    EXPECT_TRUE(f.rise_time);
    EXPECT_NEAR(*f.steady_state_error, 0, 1.0);  // the mean of the last fifth averages the noise away
}

TEST(DrivescopeFigures, AnOscillationThatNeverDies)
{
    // Gains far too high: the speed swings between 0 and twice the target for good.
    auto y = [](double t) { return 50 * (1 - std::cos(12 * t)); };
    const double duration = 3;
    StepFigures f = ComputeStepFigures(Sample(y, duration), 0, 50);
    ASSERT_EQ(f.verdict, StepVerdict::Ok);
    EXPECT_FALSE(f.settling_time);
    ASSERT_TRUE(f.rise_time);
    EXPECT_NEAR(*f.rise_time, (std::acos(0.1) - std::acos(0.9)) / 12, PERIOD / 10);
    EXPECT_NEAR(*f.overshoot, 100, 0.1);
    EXPECT_NEAR(*f.iae, 50 * 2 / M_PI * duration, 50 * 0.1);  // |50 cos| averages 100 / pi
}

TEST(DrivescopeFigures, ARobotThatNeverMoves)
{
    // All gains 0: the speed stays at 0 while 80 mm/s is commanded.
    auto y = [](double) { return 0.0; };
    StepFigures f = ComputeStepFigures(Sample(y, 2), 0, 80);
    ASSERT_EQ(f.verdict, StepVerdict::Ok);
    EXPECT_FALSE(f.rise_time);
    EXPECT_FALSE(f.settling_time);
    EXPECT_EQ(*f.overshoot, 0.0);
    EXPECT_DOUBLE_EQ(*f.steady_state_error, 80);
    EXPECT_NEAR(*f.iae, 80 * 2, 80 * PERIOD);
    EXPECT_EQ(FigureText(f, f.rise_time, 2, kTextNoRise), "no rise");
}

TEST(DrivescopeFigures, ASteadyStateShortOfTheTarget)
{
    // A proportional controller alone: the speed settles at 80 % of the target.
    const double tau = 0.08;
    auto y = [&](double t) { return 0.8 * 150 * (1 - std::exp(-t / tau)); };
    StepFigures f = ComputeStepFigures(Sample(y, 1.2), 0, 150);
    ASSERT_EQ(f.verdict, StepVerdict::Ok);
    EXPECT_NEAR(*f.steady_state_error, 30, 0.01);
    EXPECT_FALSE(f.rise_time);      // 90 % of the target is never reached
    EXPECT_FALSE(f.settling_time);  // nor the band round it
    EXPECT_EQ(*f.overshoot, 0.0);
}

TEST(DrivescopeFigures, StepsDownAndNegativeTargetsMirror)
{
    const double tau = 0.1;
    auto up = [&](double t) { return 120 * (1 - std::exp(-t / tau)); };
    StepFigures reference = ComputeStepFigures(Sample(up, 1.5), 0, 120);
    struct Case {
        double start, target;
    } cases[] = {{0, -120}, {120, 0}, {-40, -160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto y = [&](double t) { return c.start + (c.target - c.start) * (1 - std::exp(-t / tau)); };
        StepFigures f = ComputeStepFigures(Sample(y, 1.5), c.start, c.target);
        ASSERT_TRUE(f.rise_time && f.settling_time);
        EXPECT_NEAR(*f.rise_time, *reference.rise_time, 1e-9);
        EXPECT_NEAR(*f.settling_time, *reference.settling_time, 1e-9);
        EXPECT_NEAR(*f.iae, *reference.iae, 1e-6);
        EXPECT_EQ(*f.overshoot, 0.0);
        // The error keeps its sign convention: target - reading, so a step down that stops
        // short is negative.
        EXPECT_NEAR(*f.steady_state_error, 0, 0.01);
    }
}

TEST(DrivescopeFigures, RecordsTooShortOrWithoutAStep)
{
    struct Case {
        std::vector<Point> points;
        double start, target;
        StepVerdict verdict;
        const char* text;
    } cases[] = {
        {{}, 0, 100, StepVerdict::TooShort, "too short"},
        {{{0, 0}}, 0, 100, StepVerdict::TooShort, "too short"},
        {{{0, 0}, {0.01, 50}}, 0, 100, StepVerdict::TooShort, "too short"},
        {{{0.2, 10}, {0.2, 20}, {0.2, 30}}, 0, 100, StepVerdict::TooShort, "too short"},  // no time passes
        {{{-0.2, 0}, {-0.1, 0}, {0, 0}, {0.01, 5}, {0.02, 9}},
         0,
         100,
         StepVerdict::Ok,
         "0.00"},  // earlier points left out
        {{{-0.2, 0}, {-0.1, 0}, {0, 0}}, 0, 100, StepVerdict::TooShort, "too short"},
        {{{0, 50}, {0.1, 50}, {0.2, 50}}, 50, 50, StepVerdict::NoStep, "no step"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points.size());
        StepFigures f = ComputeStepFigures(c.points, c.start, c.target);
        EXPECT_EQ(f.verdict, c.verdict);
        EXPECT_EQ(FigureText(f, f.overshoot, 2, kTextNoRise), c.text);
        if (c.verdict != StepVerdict::Ok) {
            EXPECT_FALSE(f.rise_time || f.overshoot || f.settling_time || f.steady_state_error || f.iae);
        }
    }
}

TEST(DrivescopeFigures, AJumpWithinOneIntervalAndRepeatedTimes)
{
    // Sampling too slow for the response: 0 to the target between two points. Both
    // crossings lie in that interval, on the straight line between them.
    std::vector<Point> jump{{0, 0}, {0.1, 0}, {0.2, 100}, {0.3, 100}, {0.4, 100}, {0.5, 100}};
    StepFigures f = ComputeStepFigures(jump, 0, 100);
    ASSERT_TRUE(f.rise_time && f.settling_time);
    EXPECT_NEAR(*f.rise_time, 0.08, 1e-12);
    EXPECT_NEAR(*f.settling_time, 0.198, 1e-12);
    EXPECT_NEAR(*f.iae, 100 * 0.1 + 100 * 0.1 / 2, 1e-9);

    // A point repeated at the same time (a slow clock) adds no time and no division.
    std::vector<Point> repeated{{0, 0}, {0.1, 50}, {0.1, 50}, {0.2, 100}, {0.3, 100}, {0.4, 100}, {0.5, 100}};
    StepFigures g = ComputeStepFigures(repeated, 0, 100);
    ASSERT_TRUE(g.rise_time);
    EXPECT_NEAR(*g.rise_time, 0.16, 1e-12);
    EXPECT_TRUE(std::isfinite(*g.iae));
}

TEST(DrivescopeFigures, TheBandsEdgeIsInside)
{
    // A step of the simulated board to 50 mm/s with Vv 150, as drivescope recorded it
    // (whole mm/s; the readings where the value changes, which hold every crossing).
    // 49 is exactly 2 % off, inside the band as in stepinfo: settled at the 49 after the
    // last 48, 0.490 s. Judged as a quotient in floating point, 49 / 50 - 1 lies beyond
    // 2 % and the settling time would move to the first 50, 0.954 s.
    EXPECT_GT(std::fabs(49.0 / 50 - 1), 0.02);
    const std::vector<Point> points{
        {0.003821, 0},  {0.049614, 0},  {0.054362, 43}, {0.069882, 43}, {0.073545, 55}, {0.088835, 55}, {0.092678, 58},
        {0.110023, 58}, {0.113796, 54}, {0.128479, 54}, {0.132271, 46}, {0.14225, 46},  {0.150939, 44}, {0.189933, 44},
        {0.193567, 46}, {0.209385, 46}, {0.213167, 48}, {0.227376, 48}, {0.231091, 49}, {0.269487, 49}, {0.273225, 48},
        {0.486667, 48}, {0.490452, 49}, {0.950186, 49}, {0.954006, 50}, {5.944588, 50}};
    const StepFigures f = ComputeStepFigures(points, 0, 50);
    ASSERT_TRUE(f.settling_time && f.rise_time && f.overshoot);
    EXPECT_DOUBLE_EQ(*f.settling_time, 0.490452);
    EXPECT_NEAR(*f.overshoot, 16, 1e-9);
    EXPECT_NEAR(*f.rise_time,
                (0.069882 + 2.0 / 12 * (0.073545 - 0.069882)) - (0.049614 + 5.0 / 43 * (0.054362 - 0.049614)), 1e-9);

    struct Case {
        double value, start, target;
        bool inside;
    } cases[] = {
        {98, 0, 100, true},  {102, 0, 100, true},  {97, 0, 100, false},   {103, 0, 100, false},
        {49, 0, 50, true},   {51, 0, 50, true},    {48, 0, 50, false},    {49, 50, 0, false},
        {1, 50, 0, true},    {-1, 50, 0, true},    {198, 100, 200, true}, {197, 100, 200, false},
        {-49, 0, -50, true}, {-48, 0, -50, false}, {49, 0, 49, true},     {48, 0, 49, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " on " << c.start << " -> " << c.target);
        EXPECT_EQ(InSettleBand(c.value, c.start, c.target), c.inside);
    }

    // A reading exactly at 10 % or 90 % has reached it: the rise is timed from those readings.
    const std::vector<Point> marks{{0, 0}, {0.01, 5}, {0.02, 10}, {0.03, 50}, {0.04, 90}, {0.05, 100}, {0.06, 100}};
    const StepFigures r = ComputeStepFigures(marks, 0, 100);
    ASSERT_TRUE(r.rise_time);
    EXPECT_NEAR(*r.rise_time, 0.02, 1e-12);
}
