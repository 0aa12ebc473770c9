// scripts/run.sh as a user runs it, against this build (--no-build) under a
// private X server: the world and the trace reach the board, --lcd gives the
// robot's 480 x 320 window, and the terminal's Ctrl-C (SIGINT to the whole
// foreground process group) ends drivetune first, which stops the robot, and
// only then the board: its frame log ends on the stop.
#include <gtest/gtest.h>

#include <signal.h>  // Required for: kill

#include <filesystem>
#include <sstream>
#include <thread>

#include "testkit.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* STOP = "F9 00 00 00 00";
constexpr int STRAIGHT_X = 60, STRAIGHT_Y = 300;  // drivetune's STRAIGHT key on the 480 x 320 window

// The frames of a boardsim log (`<seconds> <hex bytes>`), probes left out;
// the time of the last in `last`.
std::vector<std::string> LoggedFrames(const std::string& path, double* last = nullptr)
{
    std::vector<std::string> frames;
    std::istringstream in(testkit::ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string hex = line.substr(blank + 1);
        if (hex == "0D") continue;
        frames.push_back(hex);
        if (last != nullptr) *last = std::stod(line.substr(0, blank));
    }
    return frames;
}

bool Logged(const std::string& path, const std::string& prefix)
{
    for (const std::string& f : LoggedFrames(path))
        if (f.rfind(prefix, 0) == 0) return true;
    return false;
}

// The fields of a CSV line.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

}  // namespace

TEST(RunScript, CtrlCEndsTheProgramBeforeTheBoard)
{
    testkit::XServer x(1280, 1024);
    testkit::TempRoot temp;
    const std::string session = temp.Path("/session");
    const std::string trace = temp.Path("/trace.csv");
    const std::string build = std::filesystem::path(testkit::BinPath("boardsim")).parent_path().parent_path();
    testkit::Child::Options o;
    o.env = {"TALVIK_BUILD_DIR=" + build, "TALVIK_SESSION_ROOT=" + session};
    // Its own process group (the test kit's children are), as a terminal's foreground job.
    testkit::Child script({"/bin/sh", testkit::SourcePath("scripts/run.sh"), "--no-build", "--lcd", "--world",
                           testkit::SourcePath("sim/worlds/corridor.world"), "--trace", trace, "drivetune"},
                          o);
    Window w = testkit::FindWindow(x.Conn(), "Talvik7", 30000ms);
    ASSERT_NE(w, 0u) << script.Output() << script.Stderr();
    int width = 0, height = 0;
    testkit::WindowSize(x.Conn(), w, &width, &height);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, 320);

    const std::string log = session + "/boardsim.log";
    ASSERT_TRUE(testkit::WaitFor([&] { return Logged(log, "C1"); }, 10s)) << "drivetune's first controller frame";
    // STRAIGHT: 200 mm at 50 mm/s, four seconds of driving.
    ASSERT_TRUE(testkit::WaitFor(
        [&] {
            if (Logged(log, "F9")) return true;
            testkit::Touch(x.Conn(), w, STRAIGHT_X, STRAIGHT_Y);
            return testkit::WaitFor([&] { return Logged(log, "F9"); }, 1000ms);
        },
        10s));
    std::this_thread::sleep_for(500ms);  // well under way
    ASSERT_EQ(kill(-script.Pid(), SIGINT), 0);
    EXPECT_EQ(script.Wait(30000ms), 130) << script.Output() << script.Stderr();

    double stopped = 0;
    std::vector<std::string> frames = LoggedFrames(log, &stopped);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), STOP) << "the board was there for the stop";
    const std::string said = script.Output() + script.Stderr();
    EXPECT_EQ(said.find("may still be moving"), std::string::npos) << said;
    EXPECT_NE(said.find("drivetune ended"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::is_symlink(session + "/dev/ttyBOARD")) << "the board ended in order, after";

    // The trace: the corridor's start pose, the drive, and no target speed once
    // the board has taken the stop (at its next 20 ms control period; the
    // board may be ended before a row of that comes).
    std::istringstream rows(testkit::ReadFile(trace));
    std::string header, first, line;
    std::getline(rows, header);
    std::getline(rows, first);
    bool drove = false;
    while (std::getline(rows, line)) {
        std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 13u) << line;
        if (std::stod(f[1]) > 0) drove = true;
        if (std::stod(f[0]) > stopped + 0.03) {
            EXPECT_EQ(std::stod(f[1]), 0) << line;
        }
    }
    ASSERT_EQ(header, "time,v_target,omega_target,v,omega,v_measured,omega_measured,left_volts,right_volts,status,x,y,"
                      "heading");
    std::vector<std::string> start = Fields(first);
    ASSERT_EQ(start.size(), 13u) << first;
    EXPECT_EQ(std::stod(start[10]), 300);  // corridor.world: robot 300 500 0
    EXPECT_EQ(std::stod(start[11]), 500);
    EXPECT_TRUE(drove);
}
