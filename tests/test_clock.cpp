// test_clock.cpp - the library's one clock: against the simulated board it
// follows the board's time, so a closed loop ends where it ends at any time
// scale; without a board's clock it is the system's.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "lcd_testing.h"
#include "clock_internal.h"
#include "psd_sensors.h"
#include "system.h"
#include "testkit.h"
#include "vomega.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\n";
constexpr int kSpeed = 100;   // mm/s
constexpr int kPauseMs = 20;  // the loop's pause between readings
constexpr int kTarget = 300;  // mm: stop once the front sensor sees the wall this near
constexpr int kFrontPsd = 2;

struct LoopEnd {
    long distance = -1;    // mm from the front sensor to the wall, the robot at rest
    long long period = 0;  // the loop's longest round (the first not counted), ms of the library's time
};

// "Drive until the front sensor reads 300 mm", the reading taken as raw
// against the raw the board gives at 300 mm; the robot then stops and rests.
LoopEnd DriveToWall(const std::string& scale, bool follow)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options o;
    o.hdtExtra = ROBOT;
    o.followClock = follow;
    o.args = {"--time-scale", scale, "--room", "3000x1000", "--noise", "0"};
    if (!follow) unsetenv("TALVIK_SIM_CLOCK");
    testkit::BoardSim board(root, o);
    EXPECT_TRUE(board.Ready());
    talvik::ClockReattach();
    EXPECT_EQ(talvik::ClockSimulated(), follow);

    // The raw reading at 300 mm: the robot placed where its front sensor sees the wall that far.
    EXPECT_EQ(board.Control("place 2000 500 0"), "ok");
    const long at2000 = testkit::Numbers(board.Control("get psd 2")).at(1);
    EXPECT_EQ(board.Control("place " + std::to_string(2000 + at2000 - kTarget) + " 500 0"), "ok");
    const auto near = testkit::Numbers(board.Control("get psd 2"));
    EXPECT_EQ(near.at(1), kTarget);
    const long threshold = near.at(0);
    EXPECT_EQ(board.Control("place 1000 500 0"), "ok");

    LoopEnd end;
    EXPECT_EQ(VWSetSpeed(kSpeed, 0), 0);
    long long last = OSGetTime();
    // Bounded: 1700 mm at 100 mm/s is 17 s of the board's time, well under 3000 rounds.
    for (int round = 0; round < 3000; ++round) {
        const int raw = PSDGetRaw(kFrontPsd);
        const long long now = OSGetTime();
        if (round > 0) end.period = std::max(end.period, now - last);  // the first opens the port
        last = now;
        if (raw >= threshold) break;
        EXPECT_EQ(OSWait(kPauseMs), 0);
    }
    EXPECT_EQ(VWSetSpeed(0, 0), 0);
    EXPECT_EQ(OSWait(1000), 0);  // the drive has come to rest
    end.distance = testkit::Numbers(board.Control("get psd 2")).at(1);
    return end;
}

// One loop in a child process of its own (the library keeps its port and set-up for the process).
LoopEnd DriveToWallInChild(const std::string& scale, bool follow)
{
    const lcdtest::ChildResult r = lcdtest::RunInChild(
        [&] {
            const LoopEnd e = DriveToWall(scale, follow);
            std::printf("%ld %lld\n", e.distance, e.period);
            std::fflush(nullptr);
            if (testing::Test::HasFailure()) _exit(1);
        },
        60s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    LoopEnd e;
    if (std::sscanf(r.out.c_str(), "%ld %lld", &e.distance, &e.period) != 2) ADD_FAILURE() << r.out << r.err;
    return e;
}

TEST(ClockFollowsTheBoard, ClosedLoopEndsAlikeAtEveryTimeScale)
{
    const LoopEnd base = DriveToWallInChild("1", true);
    std::printf("time scale 1: %ld mm, longest round %lld ms\n", base.distance, base.period);
    for (const char* scale : {"10", "100"}) {
        const LoopEnd e = DriveToWallInChild(scale, true);
        std::printf("time scale %s: %ld mm, longest round %lld ms\n", scale, e.distance, e.period);
        // The wall is seen at most one round late, and the stop goes out within
        // that round: each run ends within speed x its longest round of the
        // crossing, so two runs within the sum of both (plus 1 mm of rounding).
        const double tolerance = kSpeed * static_cast<double>(base.period + e.period) / 1000.0 + 1;
        EXPECT_NEAR(static_cast<double>(e.distance), static_cast<double>(base.distance), tolerance)
            << "time scale " << scale;
    }
}

// Without a board's clock (no variable, or a file that is none) the clock is the system's.
TEST(ClockFallsBack, SystemClockWithoutABoardsClock)
{
    testkit::TempRoot root;
    root.Write("/short", "TVSIMCK1");
    root.Write("/wrong", std::string(40, 'x'));
    struct Case {
        const char* what;
        const char* value;  // nullptr: unset
        bool warned;
    } cases[] = {
        {"unset", nullptr, false},          {"empty", "", false},
        {"no such file", "/missing", true}, {"too short", "/short", true},
        {"not a clock", "/wrong", true},    {"a folder", "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value == nullptr)
            unsetenv("TALVIK_SIM_CLOCK");
        else
            setenv("TALVIK_SIM_CLOCK", *c.value == '\0' ? "" : root.Path(c.value).c_str(), 1);
        talvik::ClockReattach();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(talvik::ClockSimulated());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("is no simulated board's clock: the system clock is used") != std::string::npos, c.warned)
            << said;
        const auto steady =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        EXPECT_NEAR(static_cast<double>(OSGetTime()), static_cast<double>(steady), 5.0);
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(OSWait(30), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms);
    }
}

// A board whose clock stands still: a pause lasts until the board is stepped
// past it, however long that takes in real time.
TEST(ClockFollowsTheBoard, StillBoardPausesUntilStepped)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, testkit::Still());
    ASSERT_TRUE(board.Ready());
    talvik::ClockReattach();
    ASSERT_TRUE(talvik::ClockSimulated());
    const long long start = OSGetTime();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(OSGetTime(), start);  // real time passes, the board's does not
    std::thread stepper([&board] {
        std::this_thread::sleep_for(200ms);
        board.Control("step 40");
        std::this_thread::sleep_for(200ms);
        board.Control("step 40");
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(OSWait(50), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 350ms);  // the second step ended it
    stepper.join();
    EXPECT_EQ(OSGetTime(), start + 80);
}

}  // namespace
