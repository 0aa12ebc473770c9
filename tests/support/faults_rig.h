// faults_rig.h - one robot for the fault tests: a temporary root, the
// simulated board, a private X server with a 480 x 320 window, and rangecal
// or drivetune started against them; touches, the window manager's close,
// the board's frames and the program's descriptors.
// Depends on: testkit (TempRoot, StubBin, XServer, Child, Touch), BoardSim.
#pragma once

#include <gtest/gtest.h>  // first: X11's None macro would break it

#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "boardsim_child.h"
#include "testkit.h"

namespace faults {

using namespace std::chrono_literals;
using FrameList = std::vector<std::string>;

inline constexpr const char* ROBOT = "SOLVEN 0 14\nENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
inline constexpr const char* HDT_CONTROL = "C1 4B 2D 41 0A";  // VOMEGA above, also drivetune's defaults
inline constexpr const char* SETUP = "F7 0D AC 00 5A 02 58 02";
inline constexpr const char* STOP = "F9 00 00 00 00";
inline constexpr const char* CONTROL_DIR = "/home/pi/usr/software/control";
inline constexpr const char* PARAMETERS = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
inline constexpr const char* LOG = "/home/pi/usr/software/control/PID_tuning.log";
inline constexpr const char* WORK = "/work";  // rangecal's working folder under the root

struct Point {
    int x, y;
};
// drivetune's keys on the 480 x 320 window; soft keys serve rangecal too.
inline constexpr Point SOFT_KEY[4] = {{60, 312}, {180, 312}, {300, 312}, {420, 312}};
inline constexpr Point VV_PLUS{400, 170}, TW_MINUS{50, 230}, NOTHING{50, 130};

class Rig {
  public:
    struct Options {
        std::string hdt = ROBOT;         // HDT lines after "USB 1 Board"
        std::vector<std::string> board;  // further boardsim arguments
    };
    Rig() : Rig(Options{}) {}
    explicit Rig(const Options& options)
    {
        stubs_.Add("fbset", "echo 'mode \"480x320\"'");  // the robot's LCD: a 480 x 320 window
        testkit::BoardSim::Options o;
        o.hdtExtra = options.hdt;
        o.args = options.board;
        board_.emplace(root_, o);
        for (const char* dir : {CONTROL_DIR, WORK}) std::filesystem::create_directories(root_.Path(dir));
        // The font folder the display adds to the X server's path.
        const std::string fonts = root_.Path("/usr/local/share/fonts/X11/100dpi");
        std::filesystem::create_directories(std::filesystem::path(fonts).parent_path());
        std::filesystem::create_directory_symlink("/usr/share/fonts/X11/100dpi", fonts);
    }

    // Starts `program` ("rangecal" or "drivetune") in the work folder and waits for
    // its window and its soft keys.
    void Start(const std::string& program)
    {
        shown_ = Frames().size();
        testkit::Child::Options o;
        o.cwd = root_.Path(WORK);
        program_.emplace(std::vector<std::string>{testkit::BinPath(program)}, o);
        XSetErrorHandler(IgnoreXError);  // the window goes when the program ends
        window_ = testkit::FindWindow(x_.Conn(), "Talvik7", 10s);
        ASSERT_NE(window_, 0u) << program_->Stderr();
        ASSERT_TRUE(testkit::WaitFor(
            [&] {
                return testkit::Pixel(x_.Conn(), window_, 5, 317) == 0xFF0000 &&
                       testkit::Pixel(x_.Conn(), window_, 365, 317) == 0x0000FF;
            },
            10s))
            << "no soft keys";
    }

    // A touch once the program waits for one, so that two touches never fall
    // into the same drain of the event queue (the second would be lost).
    void Touch(Point p)
    {
        WaitIdle();
        testkit::Touch(x_.Conn(), window_, p.x, p.y);
    }
    void SoftKey(int k) { Touch(SOFT_KEY[k]); }

    // Bounded wait until the program has been waiting on its X connection for
    // 100 ms on end (a round trip to the server takes far less).
    bool WaitIdle()
    {
        int calm = 0;
        return testkit::WaitFor(
            [&] {
                calm = testkit::ProcessInPoll(program_->Pid()) ? calm + 1 : 0;
                return calm >= 20 || !Running();
            },
            20s);
    }

    // The window manager's close button: the WM_DELETE_WINDOW message.
    void CloseWindow() { testkit::CloseWindow(x_.Conn(), window_); }
    void StopX() { x_.Stop(); }

    // The board's frames without the probes' carriage returns.
    FrameList Frames() { return board_->Frames(); }
    // The frames since the last call, once at least `count` have come (bounded wait).
    FrameList NewFrames(size_t count)
    {
        testkit::WaitFor([&] { return Frames().size() >= shown_ + count; }, 15s);
        FrameList all = Frames();
        FrameList fresh(all.begin() + static_cast<long>(std::min(shown_, all.size())), all.end());
        shown_ = all.size();
        return fresh;
    }
    std::string Control(const std::string& line) { return board_->Control(line); }
    // The board's line is down (after a hang-up) or up again.
    bool WaitLine(bool up)
    {
        return testkit::WaitFor(
            [&] {
                const bool down = Control("get pty") == "ok none";
                return down != up && (testkit::FileExists(board_->Device()) == up);
            },
            5s);
    }

    testkit::Child& Program() { return *program_; }
    int Wait() { return program_->Wait(40s); }
    bool Running() { return program_->Running(); }
    int Descriptors() { return testkit::ProcessDescriptors(program_->Pid()); }
    std::string Stderr() const { return program_->Stderr(); }
    bool StderrHas(const std::string& text)
    {
        return testkit::WaitFor([&] { return Stderr().find(text) != std::string::npos; }, 15s);
    }
    // The program's standard output (a pipe, so it comes when the program flushes or ends).
    std::string Stdout() { return program_->Output(); }

    const testkit::TempRoot& Root() const { return root_; }
    std::string Path(const std::string& absolute) const { return root_.Path(absolute); }
    std::string File(const std::string& absolute) const { return testkit::ReadFile(root_.Path(absolute)); }
    void Write(const std::string& absolute, const std::string& text) const { root_.Write(absolute, text); }
    std::string WorkFile(const std::string& name) const { return root_.Path(WORK) + "/" + name; }
    // True once the work file is there and holds `needle` (what has been flushed).
    bool WaitWorkFile(const std::string& name, const std::string& needle = "")
    {
        return testkit::WaitFor(
            [&] {
                return testkit::FileExists(WorkFile(name)) &&
                       testkit::ReadFile(WorkFile(name)).find(needle) != std::string::npos;
            },
            15s);
    }

  private:
    static int IgnoreXError(Display*, XErrorEvent*) { return 0; }

    testkit::TempRoot root_;
    testkit::StubBin stubs_;
    testkit::XServer x_;
    std::optional<testkit::BoardSim> board_;
    std::optional<testkit::Child> program_;
    Window window_ = 0;
    size_t shown_ = 0;
};

}  // namespace faults
