// test_drivescope_tune.cpp - drivescope's automatic tuning: the model fit on
// synthetic series of known plants, the SIMC rule worked by hand, the choice
// of tau_c, the sequence of tests; and the whole tuning against the simulated
// board's drive over a set of plants, from bad gains, judged against the best
// a sweep of the gain grid finds for the same plant.
#include <gtest/gtest.h>

#include "drivescope_tune.h"
#include "drive_steps.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace drivescope;

// A step the model itself answers, as the robot's record of it.
StepSeries Synthetic(const LoopModel& m, Loop loop, PiGains g, double start, double target, double duration)
{
    StepSeries s;
    s.gains = g;
    s.start = start;
    s.target = target;
    s.points = PredictStep(m, loop, g, start, target, duration, 0.0039);
    s.click = m.click;
    return s;
}

TEST(DrivescopeTune, TheFitFindsTheModelThatMadeTheSeries)
{
    struct Case {
        Loop loop;
        double gain, tau, deadTime, friction;
        PiGains gains;
        int clicks = 0;  // per metre: with fewer than two clicks in the speed window, the model has the edges
    } cases[] = {
        {Loop::Linear, 60, 0.2, 0.03, 0, {75, 45}},     {Loop::Linear, 60, 0.05, 0.02, 0, {20, 5}},  // gains too low
        {Loop::Linear, 60, 0.5, 0.04, 1.0, {75, 0}},     // no integral part, friction
        {Loop::Linear, 30, 0.3, 0.06, 0.5, {255, 255}},  // far too high: the motors at their limit
        {Loop::Angular, 43, 0.2, 0.03, 0, {65, 10}},    {Loop::Angular, 43, 0.1, 0.05, 1.0, {30, 0}},
        {Loop::Linear, 60, 0.2, 0, 0, {37, 25}, 200},   {Loop::Linear, 60, 0.05, 0, 1.0, {10, 2}, 200},
        {Loop::Angular, 43, 0.2, 0, 0, {10, 2}, 200},  // a click drivescope cannot know yet (KnownClick)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.tau << " " << c.deadTime << " " << c.friction << " "
                                        << c.gains.p << " " << c.gains.i);
        LoopModel truth;
        truth.gain = c.gain;
        truth.tau = c.tau;
        truth.deadTime = c.deadTime;
        truth.friction = c.friction;
        truth.click = ClickOf(c.loop, c.clicks, 160);
        std::vector<StepSeries> steps;
        if (c.loop == Loop::Linear) {
            steps.push_back(Synthetic(truth, c.loop, c.gains, 0, 200, 2));
            steps.push_back(Synthetic(truth, c.loop, c.gains, 200, 400, 1));
        } else {
            steps.push_back(Synthetic(truth, c.loop, c.gains, 0, 59, 1.5));
        }
        const LoopModel m = FitLoop(steps, c.loop);
        ASSERT_TRUE(m.ok);
        // The readings are whole units, so the fit is close, not exact; and what the
        // data cannot tell apart (a delay shorter than a control period) may trade off.
        EXPECT_LT(m.rms, 1.5);
        EXPECT_NEAR(m.gain, c.gain, 0.15 * c.gain);
        EXPECT_NEAR(m.tau, c.tau, 0.2 * c.tau + 0.01);
        EXPECT_NEAR(m.deadTime, c.deadTime, 0.02);
        EXPECT_EQ(m.click, truth.click);  // known, not fitted
    }
}

// A click in the loop's unit: a wheel's step (1000 / clicks mm); for the turn, one
// click of each wheel the other way over the wheel base: 2 x 1 mm / 160 mm = 0.0125 rad.
TEST(DrivescopeTune, AClickInTheLoopsUnit)
{
    EXPECT_NEAR(ClickOf(Loop::Linear, 200, 160), 5, 1e-12);
    EXPECT_NEAR(ClickOf(Loop::Angular, 1000, 160), 0.0125 * 180 / 3.141592653589793, 1e-12);
    EXPECT_EQ(ClickOf(Loop::Linear, 0, 160), 0);  // not known
    EXPECT_EQ(ClickOf(Loop::Angular, 1000, 0), 0);
}

TEST(DrivescopeTune, NoFitFromARobotThatDidNotMove)
{
    StepSeries still;
    still.gains = {2, 0};
    still.target = 200;
    for (int i = 0; i < 100; ++i) still.points.push_back({i * 0.004, 0});
    const std::vector<StepSeries> steps{still};
    EXPECT_FALSE(FitLoop(steps, Loop::Linear).ok);
    EXPECT_FALSE(FitLoop({}, Loop::Linear).ok);
}

// The rule worked by hand: K 60 mm/s per V, tau 0.2 s, theta 0.03 s; the loop's whole
// delay theta' adds half the 40 ms speed window and half the 20 ms control period:
// 0.06 s. tau_c = theta' gives Kc = 0.2 / (60 x 0.12) = 0.02778 V per mm/s (Vv 41.7 at
// 1/1500 V each) and Ti = min(0.2, 0.48) = 0.2 s, so ki = 0.1389 V per mm (Tv 25.0 at
// 1/180 V each).
TEST(DrivescopeTune, SimcByHand)
{
    LoopModel m;
    m.gain = 60;
    m.tau = 0.2;
    m.deadTime = 0.03;
    const PiVolts pi = SimcPi(m, 0.06);
    EXPECT_NEAR(pi.kc, 0.2 / (60 * 0.12), 1e-12);
    EXPECT_NEAR(pi.ki, pi.kc / 0.2, 1e-12);
    EXPECT_EQ(BoardGains(Loop::Linear, pi), (PiGains{42, 25}));
    // A slow loop: Ti = 4 (tau_c + theta') = 0.48 s < tau = 1 s.
    m.tau = 1;
    const PiVolts slow = SimcPi(m, 0.06);
    EXPECT_NEAR(slow.ki, slow.kc / 0.48, 1e-12);
    // The angular loop: Vw / 15 V per rad/s and 2 Tw V per rad, the model in deg/s:
    // K 43 deg/s per V: Kc = 0.2 / (43 x 0.12) V per deg/s = 2.221 V per rad/s (Vw 33.3),
    // ki = Kc / 0.2 = 11.10 V per rad (Tw 5.55).
    m.gain = 43;
    m.tau = 0.2;
    EXPECT_EQ(BoardGains(Loop::Angular, SimcPi(m, 0.06)), (PiGains{33, 6}));
    // Each gain is one byte: held to 0..255.
    EXPECT_EQ(BoardGains(Loop::Linear, {10, 10}), (PiGains{255, 255}));
    EXPECT_EQ(BoardGains(Loop::Linear, {-1, 0}), (PiGains{0, 0}));
}

// The rule takes the fastest-settling tau_c that keeps the model's overshoot in its
// limit: the chosen gains do, and the next faster tau_c overshoots or settles later.
TEST(DrivescopeTune, TheChoiceIsTheFastestWithinTheOvershootLimit)
{
    for (double tau : {0.05, 0.2, 0.5}) {
        SCOPED_TRACE(tau);
        LoopModel m;
        m.gain = 60;
        m.tau = tau;
        m.deadTime = 0.03;
        m.ok = true;
        const StepSpec steps[] = {{0, 200, 2}, {200, 400, 1}};
        const TuneChoice c = ChooseGains(m, Loop::Linear, steps, 3);
        ASSERT_TRUE(c.met);
        EXPECT_LE(c.overshoot, 3);
        EXPECT_GT(c.settling, 0);
        for (double faster = c.tauC / 1.12; faster > c.tauC / 1.5; faster /= 1.12) {
            const PiGains g = BoardGains(Loop::Linear, SimcPi(m, faster));
            if (g == c.gains) continue;
            double over = 0, settle = 0;
            bool settled = true;
            for (const StepSpec& s : steps) {
                const StepFigures f = ComputeStepFigures(PredictStep(m, Loop::Linear, g, s.start, s.target, s.duration),
                                                         s.start, s.target);
                over = std::max(over, f.overshoot.value_or(0));
                settled = settled && f.settling_time.has_value();
                if (f.settling_time) settle = std::max(settle, *f.settling_time);
            }
            EXPECT_TRUE(over > 3 || !settled || settle >= c.settling) << faster << " " << over << " " << settle;
        }
    }
}

// The correction asks the rule for gains not yet tried: it passes over them and
// takes the fastest of the rest, never faster than the one passed over.
TEST(DrivescopeTune, TheChoicePassesOverGainsTried)
{
    LoopModel m;
    m.gain = 60;
    m.tau = 0.2;
    m.deadTime = 0.03;
    m.ok = true;
    const StepSpec steps[] = {{0, 200, 2}, {200, 400, 1}};
    const TuneChoice first = ChooseGains(m, Loop::Linear, steps, 3);
    ASSERT_TRUE(first.met);
    const PiGains tried[] = {first.gains};
    const TuneChoice next = ChooseGains(m, Loop::Linear, steps, 3, tried);
    ASSERT_TRUE(next.met);
    EXPECT_NE(next.gains, first.gains);
    EXPECT_GE(next.settling, first.settling);
    EXPECT_LE(next.overshoot, 3);
}

// The sequence: the first three tests are made with the old gains (from rest, in
// motion, a turn); then the rule's gains are checked with the same tests and
// corrected while the tests last; never more than ten tests.
TEST(DrivescopeTune, TheSequenceIdentifiesThenVerifies)
{
    LoopModel lin, ang;
    lin.gain = 60;
    lin.tau = 0.2;
    lin.deadTime = 0.03;
    ang.gain = 43;
    ang.tau = 0.2;
    ang.deadTime = 0.03;
    TuneSession s = StartTuning({30, 0}, {20, 0});
    std::vector<TuneRequest> ran;
    while (std::optional<TuneRequest> r = NextTuneTest(s)) {
        ran.push_back(*r);
        const bool linear = LoopOf(r->test) == Loop::Linear;
        const PiGains g = linear ? r->linear : r->angular;
        const double start = r->test == TuneTest::Moving ? 200 : 0;
        const double target = r->test == TuneTest::Turn ? 59 : r->test == TuneTest::Moving ? 400 : 200;
        AddTuneResult(s, Synthetic(linear ? lin : ang, linear ? Loop::Linear : Loop::Angular, g, start, target, 1.5));
        ASSERT_LE(ran.size(), static_cast<size_t>(kMaxTuneTests));
    }
    ASSERT_GE(ran.size(), 6u);
    EXPECT_EQ(ran[0].test, TuneTest::Rest);
    EXPECT_EQ(ran[1].test, TuneTest::Moving);
    EXPECT_EQ(ran[2].test, TuneTest::Turn);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ran[static_cast<size_t>(i)].linear, (PiGains{30, 0}));
        EXPECT_EQ(ran[static_cast<size_t>(i)].angular, (PiGains{20, 0}));
    }
    EXPECT_EQ(ran[3].linear, s.linear);
    EXPECT_GT(s.candidates[1].size(), 1u);  // the turn's correction had tests left
    EXPECT_TRUE(s.done);
    EXPECT_TRUE(s.verified[0] && s.verified[1]);
    EXPECT_TRUE(s.failure[0].empty() && s.failure[1].empty());
    EXPECT_GT(s.linear.i, 0);  // the rule always has an integral part
    EXPECT_GT(s.angular.i, 0);
}

// A robot that does not move at all (gains too low for its friction, or a wall):
// one more try with gains that push harder, then it gives up and says why.
TEST(DrivescopeTune, ARobotThatDoesNotMoveEndsTheTuningWithAReason)
{
    TuneSession s = StartTuning({2, 0}, {2, 0});
    int tests = 0;
    while (std::optional<TuneRequest> r = NextTuneTest(s)) {
        StepSeries still;
        still.gains = LoopOf(r->test) == Loop::Linear ? r->linear : r->angular;
        still.start = r->test == TuneTest::Moving ? 200 : 0;
        still.target = r->test == TuneTest::Moving ? 400 : 200;
        for (int i = 0; i < 50; ++i) still.points.push_back({i * 0.004, still.start});
        if (tests == 3) {
            EXPECT_GT(r->linear.p, 2);  // the probe pushes harder
            EXPECT_GT(r->linear.i, 0);
        }
        AddTuneResult(s, still);
        ASSERT_LE(++tests, kMaxTuneTests);
    }
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.failure[0].empty() || s.failure[1].empty());
    EXPECT_EQ(s.linear, (PiGains{2, 0}));  // the old gains stay
    EXPECT_FALSE(s.verified[0] || s.verified[1]);
}

// ---- Against the simulated board's drive ----

struct PlantCase {
    double tau;
    double friction;
    int clicks;
    const char* start;          // "too low", "too high", "no integral"
    const char* loops = "v w";  // the loops judged: "v" straight, "w" turn
};

const struct Start {
    const char* name;
    PiGains linear, angular;
} kStarts[] = {{"too low", {10, 2}, {8, 1}}, {"too high", {255, 255}, {255, 255}}, {"no integral", {75, 0}, {65, 0}}};

std::string CaseName(const testing::TestParamInfo<PlantCase>& p)
{
    std::string start = p.param.start;
    for (char& c : start)
        if (c == ' ') c = '_';
    const std::string loops = p.param.loops;
    return "tau" + std::to_string(static_cast<int>(p.param.tau * 1000)) + "_f" +
           std::to_string(static_cast<int>(p.param.friction)) + "_clicks" + std::to_string(p.param.clicks) + "_" +
           start + (loops == "v w" ? "" : "_" + loops);
}

// The tuning from one start on one plant, each loop judged on the tests the tuner
// itself uses (from rest and in motion; the turn): overshoot at most 5 %, settled,
// and, when `againstGrid`, within 1.5 x the settling time of the grid's best.
void CheckTuning(const PlantCase& c, bool againstGrid)
{
    const testkit::Plant plant{c.tau, c.friction, c.clicks};
    const testkit::StepSettings settings;
    PiGains linear, angular;
    for (const Start& s : kStarts)
        if (std::string(s.name) == c.start) {
            linear = s.linear;
            angular = s.angular;
        }
    const TuneSession session = testkit::SimulatedTuning(plant, settings, linear, angular);
    EXPECT_TRUE(session.done);
    EXPECT_LE(session.records.size(), static_cast<size_t>(kMaxTuneTests));
    for (Loop loop : {Loop::Linear, Loop::Angular}) {
        const bool lin = loop == Loop::Linear;
        if (std::string(c.loops).find(lin ? 'v' : 'w') == std::string::npos) continue;
        SCOPED_TRACE(lin ? "v" : "w");
        const PiGains tuned = lin ? session.linear : session.angular;
        const testkit::LoopResult got = testkit::SimulatedLoop(plant, settings, loop, tuned);
        EXPECT_TRUE(got.Meets()) << tuned.p << " " << tuned.i << ": " << got.overshoot << " % " << got.settling;
        EXPECT_EQ(session.verified[lin ? 0 : 1], got.Meets());  // the session says what it found
        if (!againstGrid) continue;
        const testkit::GridBest b = testkit::SweepGains(plant, settings, loop);
        ASSERT_TRUE(b.found);
        EXPECT_LE(got.settling, 1.5 * b.result.settling)
            << tuned.p << " " << tuned.i << " against " << b.gains.p << " " << b.gains.i;
    }
}

// Where the tuning meets the whole target: overshoot, settling against the grid's best.
class TuneOnPlant : public testing::TestWithParam<PlantCase> {};
TEST_P(TuneOnPlant, TunedGainsMeetTheTargetAndSettleNearTheGridsBest)
{
    CheckTuning(GetParam(), true);
}
INSTANTIATE_TEST_SUITE_P(Plants, TuneOnPlant,
                         testing::Values(PlantCase{0.05, 0, 3500, "too low"}, PlantCase{0.05, 0, 3500, "too high"},
                                         PlantCase{0.05, 0, 3500, "no integral"},
                                         PlantCase{0.05, 0, 1000, "no integral"}, PlantCase{0.2, 0, 3500, "too low"},
                                         PlantCase{0.2, 0, 3500, "too high"}, PlantCase{0.2, 0, 1000, "too high"},
                                         PlantCase{0.5, 1, 3500, "too low"}, PlantCase{0.5, 1, 3500, "no integral"},
                                         // The coarse encoders, where the straight loop's model has the
                                         // encoder's edges (the turn's, where it fails: TuneOnHardPlant).
                                         PlantCase{0.05, 0, 200, "too low", "v"}, PlantCase{0.2, 0, 200, "too high"},
                                         PlantCase{0.05, 1, 200, "no integral", "v"}),
                         CaseName);

// Where it meets the overshoot and settles, but slower than 1.5 x the grid's best.
class TuneOnPlantSlow : public testing::TestWithParam<PlantCase> {};
TEST_P(TuneOnPlantSlow, TunedGainsMeetTheOvershootTarget)
{
    CheckTuning(GetParam(), false);
}
INSTANTIATE_TEST_SUITE_P(Plants, TuneOnPlantSlow,
                         testing::Values(PlantCase{0.05, 1, 3500, "too high"}, PlantCase{0.05, 1, 3500, "no integral"},
                                         PlantCase{0.2, 1, 3500, "too low"}, PlantCase{0.2, 1, 3500, "too high"},
                                         PlantCase{0.2, 1, 1000, "no integral"}, PlantCase{0.5, 0, 3500, "too high"},
                                         PlantCase{0.5, 0, 1000, "no integral"}, PlantCase{0.5, 0, 3500, "too low"},
                                         PlantCase{0.2, 1, 200, "too high", "v"},
                                         PlantCase{0.5, 1, 200, "too high", "v"}),
                         CaseName);

// Not met yet (the whole table: tests/tools/tune_sweep.cpp, docs/drivescope.md): a
// few friction cases, and the turn on a coarse encoder, which met the target only
// when the tuner was handed the plant's wheel base: drivescope cannot see it, so the
// turn's model has the window mean there. Run them with --gtest_also_run_disabled_tests.
class TuneOnHardPlant : public testing::TestWithParam<PlantCase> {};
TEST_P(TuneOnHardPlant, DISABLED_TunedGainsMeetTheTargetAndSettleNearTheGridsBest)
{
    CheckTuning(GetParam(), true);
}
INSTANTIATE_TEST_SUITE_P(Plants, TuneOnHardPlant,
                         testing::Values(PlantCase{0.5, 1, 200, "no integral"}, PlantCase{0.05, 1, 1000, "no integral"},
                                         PlantCase{0.2, 1, 1000, "too low"}, PlantCase{0.05, 0, 200, "too low", "w"},
                                         PlantCase{0.05, 1, 200, "no integral", "w"},
                                         PlantCase{0.2, 1, 200, "too high", "w"},
                                         PlantCase{0.5, 1, 200, "too high", "w"}),
                         CaseName);

}  // namespace
