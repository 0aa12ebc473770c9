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
        int target;
        double limit, upMax, downMax;
    } cases[] = {
        {StepKind::Linear, 50, 50, 20, 50, 200, 4, 3},                   // 200 mm at 50 mm/s
        {StepKind::Linear, 200, 50, 50, 200, 500, 2.5, 2.5},             // the fall recorded as long as the rise phase
        {StepKind::Linear, 10, 50, 500, 10, 5000, 6, 3},                 // never more than 6 s at the target
        {StepKind::Linear, 3000, 50, 20, 3000, 200, 200.0 / 3000, 0.5},  // at least half a second of fall
        {StepKind::Angular, 50, 60, 20, 60, 90, 1.5, 1.5},               // a quarter turn at 60 deg/s
        {StepKind::Linear, 0, 50, 20, 0, 200, 0, 0.5},                   // nothing to drive: no time at the target
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lin_speed);
        const StepPlan p = PlanStep(c.kind, c.lin_speed, c.ang_speed, c.lin_dist);
        EXPECT_EQ(p.target, c.target);
        EXPECT_DOUBLE_EQ(p.limit, c.limit);
        EXPECT_DOUBLE_EQ(p.upMax, c.upMax);
        EXPECT_DOUBLE_EQ(p.downMax, c.downMax);
    }
}

TEST(DrivescopeStep, TheTargetDropsBeforeTheFallWouldPassTheBound)
{
    const StepPlan p = PlanStep(StepKind::Linear, 100, 50, 30);  // 300 mm, at most 3 s
    struct Case {
        double elapsed, travelled, speed, rise63;
        bool drop;
    } cases[] = {
        {0.5, 40, 100, 0.1, false},                             // 40 + 100 x 0.15 = 55 mm of 300
        {2.8, 284, 100, 0.1, false},                            // 284 + 15 = 299
        {2.9, 286, 100, 0.1, true},                             // 286 + 15 = 301: the fall would pass the bound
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

TEST(DrivescopeStep, AngularFiguresUseTheTargetAsItReadsBack)
{
    StepRecord r;
    r.plan = PlanStep(StepKind::Angular, 50, 50, 20);
    EXPECT_EQ(ReadableTarget(r), 49);  // 50 deg/s go out as 87, which reads back as 49
    r.plan = PlanStep(StepKind::Angular, 50, 90, 20);
    EXPECT_EQ(ReadableTarget(r), 90);  // 157 reads back as 90
    r.plan = PlanStep(StepKind::Linear, 123, 50, 20);
    EXPECT_EQ(ReadableTarget(r), 123);
    // A record at the readable target settles; the commanded one would leave a 2 % error.
    r.plan = PlanStep(StepKind::Angular, 50, 50, 20);
    for (int i = 0; i < 100; ++i) r.samples.push_back({i * 0.01, 0, 50, 0, i < 5 ? i * 10 : 49});
    r.downAt = 2;
    const StepFigures f = FiguresOf(r);
    ASSERT_TRUE(f.settling_time);
    EXPECT_NEAR(*f.steady_state_error, 0, 1e-9);
}
