// drivescope's step plan and its bound: how long a test may hold its target and
// when the target must drop so that the fall stays inside the line distance
// (or the quarter turn), and the target the figures are measured against.
#include <gtest/gtest.h>

#include "drivescope_step.h"

using namespace drivescope;

TEST(DrivescopeStep, PlansFromDrivetunesSettings)
{
    struct Case {
        StepKind kind;
        int lin_speed, ang_speed, lin_dist;
        int start, target;
        double limit, upMax, downMax;
        int distance;  // of the board's manoeuvre
    } cases[] = {
        {StepKind::Linear, 50, 50, 20, 0, 50, 200, 4, 3, 200},                   // 200 mm at 50 mm/s
        {StepKind::Linear, 200, 50, 50, 0, 200, 500, 2.5, 2.5, 500},             // the fall as long as the rise phase
        {StepKind::Linear, 10, 50, 500, 0, 10, 5000, 6, 3, 60},                  // 6 s at most: 60 mm, not 5 m
        {StepKind::Linear, 3000, 50, 20, 0, 3000, 200, 200.0 / 3000, 0.5, 200},  // at least half a second of fall
        {StepKind::Angular, 50, 60, 20, 0, 59, 90, 90.0 / 59, 90.0 / 59, 90},    // 60 deg/s go out as 104: 59
        {StepKind::Angular, 50, 50, 20, 0, 49, 90, 90.0 / 49, 90.0 / 49, 90},    // 50 as 87: 49
        {StepKind::Moving, 100, 50, 30, 100, 200, 300, 1, 1, 300},               // a second's run-up, 200 mm of step
        {StepKind::Moving, 10, 50, 500, 10, 20, 5000, 6, 3, 140},                // 2 s at 10, 6 s at 20
        {StepKind::Linear, 0, 50, 20, 0, 0, 200, 0, 0.5, 0},                     // nothing to drive
        {StepKind::Moving, 16384, 50, 20, 0, 0, 200, 0, 0.5, 0},                 // twice it does not fit 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " " << c.lin_speed);
        const StepPlan p = PlanStep(c.kind, c.lin_speed, c.ang_speed, c.lin_dist);
        EXPECT_EQ(p.start, c.start);
        EXPECT_EQ(p.target, c.target);
        EXPECT_DOUBLE_EQ(p.limit, c.limit);
        EXPECT_DOUBLE_EQ(p.upMax, c.upMax);
        EXPECT_DOUBLE_EQ(p.downMax, c.downMax);
        EXPECT_EQ(p.distance, c.distance);
        EXPECT_LE(p.distance, p.limit);
    }
}

TEST(DrivescopeStep, TheTargetDropsBeforeTheFallOrTheBoardsBrakingWouldPassTheBound)
{
    const StepPlan p = PlanStep(StepKind::Linear, 100, 50, 30);  // 300 mm, at most 3 s; braking from 100: 10 mm
    struct Case {
        double elapsed, travelled, speed, rise63;
        bool drop;
    } cases[] = {
        {0.5, 40, 100, 0.1, false},                             // 40 + 100 x 0.15 + 10 = 65 mm of 300
        {2.7, 274, 100, 0.1, false},                            // 274 + 15 + 10 = 299
        {2.8, 276, 100, 0.1, true},                             // 301: the fall would pass the bound
        {3.0, 100, 10, 0.1, true},                              // the time at the target is up
        {1.0, 50, 60, 0.1, false},    {0.4, 5, 20, -1, false},  // not yet at 63 %: the fall judged from the time so far
        {2.0, 250, 40, -1, true},                               // 250 + 40 x 2 x 1.5 = 370
        {1.0, -290, -100, 0.1, true},                           // backwards counts the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.travelled);
        EXPECT_EQ(StepDownNow(p, c.elapsed, c.travelled, c.speed, c.rise63), c.drop);
    }
}

TEST(DrivescopeStep, AKilledTestsManoeuvreEndsWithinItsBound)
{
    // The board drives the manoeuvre out at its slower speed and brakes: that is the bound.
    EXPECT_DOUBLE_EQ(MotionBoundS(PlanStep(StepKind::Linear, 100, 50, 30)), 300.0 / 100 + 100.0 / 500);
    EXPECT_DOUBLE_EQ(MotionBoundS(PlanStep(StepKind::Linear, 10, 50, 500)), 60.0 / 10 + 10.0 / 500);
    EXPECT_DOUBLE_EQ(MotionBoundS(PlanStep(StepKind::Angular, 100, 50, 30)), 90.0 / 50 + 50.0 / 360);
    EXPECT_DOUBLE_EQ(MotionBoundS(PlanStep(StepKind::Moving, 100, 50, 30)), 300.0 / 100 + 100.0 / 500);
    EXPECT_DOUBLE_EQ(MotionBoundS(PlanStep(StepKind::Linear, 0, 50, 30)), 0);
}

TEST(DrivescopeStep, FiguresAreMeasuredAgainstTheTargetSent)
{
    EXPECT_EQ(SentAngularSpeed(50), 49);  // 50 deg/s go out as 87, which is 49 as the readings come back
    EXPECT_EQ(SentAngularSpeed(90), 90);  // 157
    EXPECT_EQ(SentAngularSpeed(-50), -49);
    // A turn record at the target sent settles; the setting (50) would leave a 2 % error.
    StepRecord r;
    r.plan = PlanStep(StepKind::Angular, 50, 50, 20);
    for (int i = 0; i < 100; ++i) r.samples.push_back({i * 0.01, 0, r.plan.target, 0, i < 5 ? i * 10 : 49});
    r.downAt = 2;
    const StepFigures f = FiguresOf(r);
    ASSERT_TRUE(f.settling_time);
    EXPECT_NEAR(*f.steady_state_error, 0, 1e-9);

    // A moving step: from the line speed to twice it, the run-up (times before 0) left out.
    StepRecord m;
    m.plan = PlanStep(StepKind::Moving, 100, 50, 30);
    for (int i = -20; i < 0; ++i) m.samples.push_back({i * 0.01, 100, 0, 100, 0});
    for (int i = 0; i < 100; ++i) m.samples.push_back({i * 0.01, 200, 0, i < 10 ? 100 + i * 12 : 200, 0});
    m.downAt = 1;
    const StepFigures g = FiguresOf(m);
    ASSERT_EQ(g.verdict, StepVerdict::Ok);
    ASSERT_TRUE(g.rise_time && g.overshoot);
    EXPECT_NEAR(*g.overshoot, 8, 1e-9);  // 108 + 100 = 208 at the top: 8 % of the 100 mm/s step
    EXPECT_NEAR(*g.rise_time, (90 - 10) / 1200.0, 1e-9);
}
