// The simulated board's drive physics, stepped in-process: manoeuvres end where
// their distance and angle put them (true pose and estimate alike), a speed
// step settles, open loop runs at the free wheel's speed, a wall stalls the
// robot, and the model's constants are refused out of range.
#include <gtest/gtest.h>

#include "drive.h"
#include "sim_steps.h"

#include <cmath>
#include <string>

namespace {

using namespace boardsim;
using simsteps::Answer;
using simsteps::Control;
using simsteps::Started;
using simsteps::Step;

std::vector<uint8_t> Frame(uint8_t command, std::initializer_list<int> fields16)
{
    std::vector<uint8_t> f{command};
    for (int v : fields16) {
        f.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
        f.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
    }
    return f;
}

struct Manoeuvre {
    const char* name;
    std::vector<uint8_t> frame;
    double dx, dy, turnDeg;  // where it should end, from the middle of the room facing +x
};

TEST(SimDrive, ManoeuvresEndWhereTheirDistanceAndAnglePutThem)
{
    const double r = 400 / 1.57;  // the curve's radius: distance over angle
    const Manoeuvre cases[] = {
        {"straight 500 at 250", Frame(0xF9, {250, 500}), 500, 0, 0},
        {"straight back 300 at 200", Frame(0xF9, {200, -300}), -300, 0, 0},
        {"turn 90 deg at 90 deg/s", Frame(0xD9, {157, 157}), 0, 0, 89.95},
        {"turn -180 deg at 180 deg/s", Frame(0xD9, {314, -314}), 0, 0, -179.91},
        {"curve 400 mm through 90 deg", Frame(0xC3, {400, 157, 200}), r * std::sin(1.57), r * (1 - std::cos(1.57)),
         89.95},
    };
    for (const Manoeuvre& m : cases) {
        SCOPED_TRACE(m.name);
        Board b = Started();
        EXPECT_TRUE(Answer(b, m.frame).empty());  // a command without a reply is not acknowledged
        Step(b, 6000);
        EXPECT_EQ(DriveStatus(b.drive), 1);
        EXPECT_NEAR(b.world.pose.x, 1000 + m.dx, 2.5);
        EXPECT_NEAR(b.world.pose.y, 1000 + m.dy, 2.5);
        EXPECT_NEAR(std::remainder(Degrees(b.world.pose.heading) - m.turnDeg, 360), 0, 1);
        DrivePose estimate = DrivePosition(b.drive);
        EXPECT_NEAR(estimate.x, m.dx, 2.5);
        EXPECT_NEAR(estimate.y, m.dy, 2.5);
        EXPECT_NEAR(std::remainder(Degrees(estimate.heading) - m.turnDeg, 360), 0, 1);
    }
}

TEST(SimDrive, SpeedStepSettlesWithinTwoTenthsOfASecondWithTheDefaultGains)
{
    Board b = Started();
    Answer(b, Frame(0xF8, {100, 0}));
    double peak = 0;
    double lastOutside = 0;
    for (int ms = 1; ms <= 1000; ++ms) {
        Step(b, 1);
        double v = 0;
        double w = 0;
        DriveTrue(b.drive, &v, &w);
        peak = std::max(peak, v);
        if (std::fabs(v - 100) > 2) lastOutside = ms / 1000.0;
    }
    EXPECT_LT(peak, 102.5);  // about 1 % overshoot
    EXPECT_LT(lastOutside, 0.2);
    double vm = 0;
    double wm = 0;
    DriveMeasured(b.drive, &vm, &wm);  // the encoders read the same, quantised
    EXPECT_NEAR(vm, 100, 3);
    EXPECT_NEAR(wm, 0, 0.02);
}

TEST(SimDrive, OpenLoopRunsAtTheFreeWheelsSpeedAndProportionalOnlyFallsShort)
{
    Board open = Started();
    Answer(open, {0xD7});
    Answer(open, Frame(0xF8, {50, 0}));
    Step(open, 3000);
    double v = 0;
    double w = 0;
    DriveTrue(open.drive, &v, &w);
    EXPECT_NEAR(v, 50, 0.5);

    Board proportional = Started();
    Answer(proportional, {0xC1, 75, 0, 65, 10});  // Tv 0: settles at L / (1 + L) of the target, L = 3
    Answer(proportional, Frame(0xF8, {50, 0}));
    Step(proportional, 2000);
    DriveTrue(proportional.drive, &v, &w);
    EXPECT_NEAR(v, 37.5, 1.5);
}

TEST(SimDrive, WallStallsTheRobotWithItsRimAtTheWall)
{
    Board b = Started();
    ASSERT_EQ(Control(b, "place 1800 1000 0"), "ok");
    Answer(b, Frame(0xF9, {200, 500}));
    Step(b, 3000);
    EXPECT_EQ(DriveStatus(b.drive), 2);
    EXPECT_NEAR(b.world.pose.x, 2000 - kRobotRadius, 0.5);
    EXPECT_EQ(Answer(b, {0xDA}), (std::vector<uint8_t>{'>', 2}));
    Answer(b, Frame(0xF9, {200, -100}));  // a new manoeuvre clears the stall and drives away
    Step(b, 2000);
    EXPECT_EQ(DriveStatus(b.drive), 1);
    EXPECT_NEAR(b.world.pose.x, 2000 - kRobotRadius - 100, 2.5);
}

TEST(SimDrive, SameStepsGiveTheSameRunAndSlipParts)
{
    auto run = [](const char* slip) {
        Board b = Started();
        EXPECT_EQ(Control(b, std::string("set slip ") + slip), "ok");
        Answer(b, Frame(0xF9, {250, 400}));
        for (int i = 0; i < 300; ++i) Step(b, 7);
        return std::pair{b.world.pose, DrivePosition(b.drive).x};
    };
    EXPECT_EQ(run("0.2"), run("0.2"));
    auto [truth, estimate] = run("0.2");
    EXPECT_GT(estimate - (truth.x - 1000), 20);  // the encoders count the rims, the ground took less
}

}  // namespace
