// The colour follower (examples/colour_follower) end to end against boardsim
// with its camera on, in sim/worlds/redbox.world: from three start poses (the
// box ahead, off to one side, behind) it stops in front of the red box,
// facing it, within 30 s; in a room with no red box it turns on the spot to
// search and never drives into anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPi = 3.141592653589793;
// The red box of redbox.world.
constexpr double kBoxX1 = 1900, kBoxY1 = 900, kBoxX2 = 2000, kBoxY2 = 1100;

struct Start {
    const char* name;
    int x, y, heading;
};
void PrintTo(const Start& s, std::ostream* os)
{
    *os << s.name << " (" << s.x << ", " << s.y << ", " << s.heading << " degrees)";
}

// boardsim with the world and its camera, a ready root (--sysroot: the PSD tables, the VIDEO line).
testkit::BoardSim::Options Options(const testkit::TempRoot& root, const std::string& world)
{
    testkit::BoardSim::Options o;
    o.writeHdt = false;
    o.args = {"--world", world, "--camera", "320x240", "--sysroot", root.Dir()};
    return o;
}

std::vector<long> Pose(testkit::BoardSim& sim)
{
    return testkit::Numbers(sim.Control("get pose"));
}

}  // namespace

class ColourFollower : public testing::TestWithParam<Start> {};

TEST_P(ColourFollower, StopsInFrontOfTheRedBoxFacingIt)
{
    const Start s = GetParam();
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Options(root, testkit::SourcePath("sim/worlds/redbox.world")));
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("place " + std::to_string(s.x) + " " + std::to_string(s.y) + " " + std::to_string(s.heading)),
              "ok");
    const auto start = std::chrono::steady_clock::now();
    testkit::Child follower({testkit::BinPath("colour_follower"), "30"});
    int status = follower.Wait(40s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string output = follower.Output();
    EXPECT_EQ(status, 0) << output << follower.Stderr();
    std::vector<long> p = Pose(sim);
    ASSERT_EQ(p.size(), 3u);
    // The distance from the robot's centre to the box's nearest point, and the box's bearing.
    double nx = std::clamp(static_cast<double>(p[0]), kBoxX1, kBoxX2);
    double ny = std::clamp(static_cast<double>(p[1]), kBoxY1, kBoxY2);
    double distance = std::hypot(nx - static_cast<double>(p[0]), ny - static_cast<double>(p[1]));
    double toBox = std::atan2((kBoxY1 + kBoxY2) / 2 - static_cast<double>(p[1]),
                              (kBoxX1 + kBoxX2) / 2 - static_cast<double>(p[0])) *
                   180 / kPi;
    double off = std::remainder(toBox - static_cast<double>(p[2]), 360.0);
    std::printf("%s: stopped %.0f mm from the box, %.1f degrees off its centre, after %.1f s\n", s.name, distance, off,
                seconds);
    EXPECT_LE(distance, 150) << output;
    EXPECT_GT(distance, 90) << "the body touches the box";
    // Facing it: the line straight ahead of the robot meets the box, not far off its middle.
    const double h = static_cast<double>(p[2]) * kPi / 180;
    bool meets = false;
    for (double t = 0; t < 400 && !meets; t += 2) {
        double x = static_cast<double>(p[0]) + t * std::cos(h), y = static_cast<double>(p[1]) + t * std::sin(h);
        meets = x >= kBoxX1 && x <= kBoxX2 && y >= kBoxY1 && y <= kBoxY2;
    }
    EXPECT_TRUE(meets) << output;
    EXPECT_LE(std::fabs(off), 15) << output;
    EXPECT_LE(seconds, 30);
    EXPECT_NE(sim.Control("get status"), "ok 2") << "stalled against something";
}

INSTANTIATE_TEST_SUITE_P(ThreeStarts, ColourFollower,
                         testing::Values(Start{"ahead", 700, 1000, 0}, Start{"aside", 1300, 600, 90},
                                         Start{"behind", 1000, 1600, 180}),
                         [](const testing::TestParamInfo<Start>& i) { return std::string(i.param.name); });

TEST(ColourFollowerSearch, WithNoRedBoxItTurnsOnTheSpotAndNeverDrivesIntoAWall)
{
    testkit::TempRoot root;
    // The world's room and other boxes, the red one taken away; the robot near a wall.
    root.Write("/nored.world", "room 2500 2000\nbox 300 1500 500 1700 blue 300\nbox 900 300 1100 500\n"
                               "robot 2300 1000 0\n");
    testkit::BoardSim sim(root, Options(root, root.Path("/nored.world")));
    ASSERT_TRUE(sim.Ready());
    testkit::Child follower({testkit::BinPath("colour_follower"), "6"});
    std::vector<long> headings;
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (follower.Running() && std::chrono::steady_clock::now() < end) {
        std::vector<long> p = Pose(sim);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(p[0], 2300, 3);  // turning on the spot, never forward
        EXPECT_NEAR(p[1], 1000, 3);
        EXPECT_NE(sim.Control("get status"), "ok 2");
        headings.push_back(p[2]);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(follower.Wait(10s), 1) << follower.Output();
    EXPECT_NE(follower.Output().find("searching"), std::string::npos);
    // It turned: the heading went through more than half a turn's worth of values.
    long lo = *std::min_element(headings.begin(), headings.end());
    long hi = *std::max_element(headings.begin(), headings.end());
    EXPECT_GT(hi - lo, 180) << headings.size();
    // At the end the robot comes to a stand once its wheels have braked, and stays there.
    EXPECT_TRUE(testkit::WaitFor([&] { return sim.Control("get speed") == "ok 0 0"; }, 3s)) << sim.Control("get speed");
    // A stopped robot's controllers may still settle a millimetre or a degree, as on the spot above.
    std::vector<long> a = Pose(sim);
    std::this_thread::sleep_for(300ms);
    std::vector<long> b = Pose(sim);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(b[i], a[i], 3) << i;
}
