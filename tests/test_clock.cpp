// test_clock.cpp - the library's one clock: against the simulated board it
// follows the board's time, so a closed loop ends where it ends at any time
// scale and a seeded run stepped in lock with the program repeats byte for
// byte; without a board's clock it is the system's.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "lcd_testing.h"
#include "clock_internal.h"
#include "psd_sensors.h"
#include "system.h"
#include "testkit.h"
#include "vomega.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\n";
constexpr int kSpeed = 100;   // mm/s
constexpr int kPauseMs = 20;  // the loop's pause between readings
constexpr int kTarget = 300;  // mm: stop once the front sensor sees the wall this near
constexpr int kFrontPsd = 2;
constexpr int kControlPeriodMs = 20;  // the board's: a new target takes effect at its next control period

struct LoopEnd {
    long distance = -1;  // mm from the front sensor to the wall, the robot at rest
    // ms of the library's time from before the last reading that missed the wall
    // to a reply after the stop (so the board has taken the stop by then).
    long long lag = 0;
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
    long long missed = OSGetTime();  // before the last reading that did not see the wall
    // Bounded: 1700 mm at 100 mm/s is 17 s of the board's time, well under 3000 rounds.
    for (int round = 0; round < 3000; ++round) {
        const long long before = OSGetTime();
        if (PSDGetRaw(kFrontPsd) >= threshold) break;
        missed = before;
        EXPECT_EQ(OSWait(kPauseMs), 0);
    }
    EXPECT_EQ(VWSetSpeed(0, 0), 0);
    int x = 0, y = 0, phi = 0;
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);  // answered once the board has read the stop before it
    end.lag = OSGetTime() - missed;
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
            std::printf("%ld %lld\n", e.distance, e.lag);
            std::fflush(nullptr);
            if (testing::Test::HasFailure()) _exit(1);
        },
        60s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    LoopEnd e;
    if (std::sscanf(r.out.c_str(), "%ld %lld", &e.distance, &e.lag) != 2) ADD_FAILURE() << r.out << r.err;
    return e;
}

TEST(ClockFollowsTheBoard, ClosedLoopEndsAlikeAtEveryTimeScale)
{
    const LoopEnd base = DriveToWallInChild("1", true);
    std::printf("time scale 1: %ld mm, stop lag %lld ms\n", base.distance, base.lag);
    for (const char* scale : {"10", "100"}) {
        const LoopEnd e = DriveToWallInChild(scale, true);
        std::printf("time scale %s: %ld mm, stop lag %lld ms\n", scale, e.distance, e.lag);
        // The wall is crossed after the last reading that missed it began, and the
        // stop acts by the next control period after the board has taken it: each
        // run drives on for between 0 and speed x (its lag + a control period)
        // past the crossing, and brakes alike from there. Two runs thus end within
        // speed x (the larger lag + a control period) of each other, plus 1 mm as
        // each distance is whole millimetres. The ideal board measures afresh at
        // every reading: no sensor period adds to the lag.
        const double lag = static_cast<double>(std::max(base.lag, e.lag) + kControlPeriodMs);
        const double tolerance = kSpeed * lag / 1000.0 + 1;
        EXPECT_NEAR(static_cast<double>(e.distance), static_cast<double>(base.distance), tolerance)
            << "time scale " << scale;
    }
}

// Steps a board whose clock stands still for one program thread: each pause
// that thread announces is stepped by its span once the thread sleeps in it.
// The pause has then taken its end from the clock before the step, so the
// program goes on at exactly that end of the board's time, however the two
// threads are scheduled; a step sent before it, the pause would end a span
// later.
class LockStep {
  public:
    explicit LockStep(testkit::BoardSim& board) : board_(board), program_(gettid()), thread_([this] { Serve(); }) {}
    ~LockStep()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    LockStep(const LockStep&) = delete;
    LockStep& operator=(const LockStep&) = delete;

    // The program thread, right before its pause of `ms`.
    void Pausing(int ms)
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            spans_.push_back(ms);
        }
        wake_.notify_all();
    }

  private:
    void Serve()
    {
        for (;;) {
            int ms = 0;
            {
                std::unique_lock<std::mutex> hold(lock_);
                wake_.wait(hold, [this] { return quit_ || !spans_.empty(); });
                if (quit_) return;
                ms = spans_.front();
                spans_.erase(spans_.begin());
            }
            // Bounded: the program is in its pause within microseconds (10 s: under a slow wrapper too).
            const auto end = std::chrono::steady_clock::now() + 10s * testkit::Slowdown();
            bool asleep = testkit::ThreadSleeping(program_);
            while (!asleep && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(50us);
                asleep = testkit::ThreadSleeping(program_);
            }
            EXPECT_TRUE(asleep) << "the program did not sleep in its pause";
            EXPECT_EQ(board_.Control("step " + std::to_string(ms)), "ok");
        }
    }

    testkit::BoardSim& board_;
    const pid_t program_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<int> spans_;
    bool quit_ = false;
    std::thread thread_;
};

// The default curve's raw reading at 300 mm (docs/boardsim.md: 254.5 / (d + 11.4)
// + 0.096 V read at 3.3 V full scale by 12 bits), noise left out.
constexpr int kRaw300 = 1133;

// "Drive until the front sensor reads 300 mm, then stop" on the realistic board
// (sensor noise held for its period, friction, encoder jitter and start phase,
// all from `seed`, under the board's speed controllers), stepped in lock with
// the program. The record: every time
// stamp, reading, position and measured speed the program saw, the frames the
// board received (probes left out: how often a probe is repeated is the line's
// real time) and the board's trace.
std::string SteppedRun(const std::string& seed)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options o = testkit::Still({"--seed", seed, "--trace", root.Path("/trace.csv")});
    o.hdtExtra = std::string(ROBOT) + "VOMEGA 75 65 45 10\n";  // the board's speed controllers on: jitter steers too
    o.ideal = false;
    testkit::BoardSim board(root, o);
    EXPECT_TRUE(board.Ready());
    talvik::ClockReattach();
    EXPECT_TRUE(talvik::ClockSimulated());
    EXPECT_EQ(board.Control("place 1300 1000 0"), "ok");  // the front sensor 610 mm from the wall

    std::string record;
    char line[160];
    LockStep stepper(board);
    // Every command is followed by a query before the next step, so the board
    // has taken it at this time of its clock, not after the step.
    EXPECT_EQ(VWSetSpeed(kSpeed, 0), 0);
    bool reached = false;
    // Bounded: 310 mm at 100 mm/s is about 3.3 s of the board's time, 165 rounds.
    for (int round = 0; round < 1000 && !reached; ++round) {
        int raw[4] = {};
        for (int n = 1; n <= 3; ++n) raw[n] = PSDGetRaw(n);
        reached = raw[kFrontPsd] >= kRaw300;
        if (reached) {
            EXPECT_EQ(VWSetSpeed(0, 0), 0);
        }
        int x = 0, y = 0, phi = 0, v = 0, w = 0;
        EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);
        EXPECT_EQ(VWGetSpeed(&v, &w), 0);
        std::snprintf(line, sizeof line, "%lld psd %d %d %d pos %d %d %d speed %d %d\n", OSGetTime(), raw[1], raw[2],
                      raw[3], x, y, phi, v, w);
        record += line;
        const int pause = reached ? 1000 : kPauseMs;  // at the end: the drive comes to rest
        stepper.Pausing(pause);
        EXPECT_EQ(OSWait(pause), 0);
    }
    EXPECT_TRUE(reached);
    int x = 0, y = 0, phi = 0;
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);
    std::snprintf(line, sizeof line, "%lld rest %d %d %d pose %s\n", OSGetTime(), x, y, phi,
                  board.Control("get pose").c_str());
    record += line;
    for (const std::string& frame : board.Frames()) record += frame + "\n";
    return record + testkit::ReadFile(root.Path("/trace.csv"));  // Frames() went through the control line: flushed
}

// The run in a child process of its own, with its own board.
std::string SteppedRunInChild(const std::string& seed)
{
    const lcdtest::ChildResult r = lcdtest::RunInChild(
        [&] {
            const std::string record = SteppedRun(seed);
            if (testing::Test::HasFailure()) _exit(1);
            std::fputs(record.c_str(), stdout);
        },
        60s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r.out;
}

// The first line where two records differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b)
{
    size_t start = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i]) break;
        if (a[i] == '\n') start = i + 1;
    }
    auto lineAt = [start](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "\n  first: " + lineAt(a) + "\n  then:  " + lineAt(b);
}

TEST(ClockFollowsTheBoard, SeededSteppedRunRepeatsByteForByte)
{
    const std::string first = SteppedRunInChild("7");
    const std::string again = SteppedRunInChild("7");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == again) << "the same seed gave another run:" << FirstDifference(first, again);
    // The counter-check: the record does depend on the seed.
    const std::string other = SteppedRunInChild("8");
    EXPECT_FALSE(first == other) << "another seed gave the same run";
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
