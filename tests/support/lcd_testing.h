// lcd_testing.h - what the display and key tests share: a robot set-up with
// its own X server, HDT file and stand-in shell commands; reading pixels of
// the library's window; touching it; and running a case in a child process.
#pragma once

#include <gtest/gtest.h>  // first: X11 defines names that gtest uses

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "key.h"
#include "lcd.h"
#include "testkit.h"

namespace lcdtest {

using namespace std::chrono_literals;

// What the stand-in fbset and xdpyinfo report.
struct ScreenSetup {
    std::string fbset;     // output of "fbset -fb /dev/fb1 | grep mode" (empty: no LCD)
    std::string xdpyinfo;  // the dimensions line
};

inline ScreenSetup Hdmi()
{
    return {"", "  dimensions:    1280x1024 pixels (433x347 millimeters)"};
}
inline ScreenSetup RobotLcd()
{
    return {"    mode \"480x320\"", "  dimensions:    480x320 pixels (86x56 millimeters)"};
}

// A robot: private X server, temporary root with an HDT file, stand-ins on PATH.
// The display opens on the first library call.
class Robot {
  public:
    explicit Robot(const std::string& hdt = "SOLVEN x 14\n", const ScreenSetup& screen = Hdmi(), int depth = 24)
        : x_(1280, 1024, depth)
    {
        if (!hdt.empty()) root_.WriteHdt(hdt);
        SetScreen(screen);
        stubs_.Add("xset", "echo \"$@\" >> '" + stubs_.Dir() + "/xset.log'");
    }
    void SetScreen(const ScreenSetup& screen) const
    {
        stubs_.Add("fbset", screen.fbset.empty() ? "exit 1" : "printf '%s\\n' '" + screen.fbset + "'");
        stubs_.Add("xdpyinfo", "printf '%s\\n' '" + screen.xdpyinfo + "'");
    }
    std::string XsetLog() const { return testkit::ReadFile(stubs_.Dir() + "/xset.log"); }
    const testkit::TempRoot& Root() const { return root_; }
    const testkit::StubBin& Stubs() const { return stubs_; }
    Display* Conn() { return x_.Conn(); }
    testkit::XServer& Server() { return x_; }

    // The library's window, once it is mapped.
    Window Win()
    {
        if (win_ == 0) {
            if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
            win_ = testkit::FindWindow(Conn(), "Talvik7");
        }
        return win_;
    }
    // The window's pixel after everything the library has buffered reached the server.
    unsigned long Pixel(int px, int py)
    {
        if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
        return testkit::Pixel(Conn(), Win(), px, py);
    }
    // Number of pixels of the colour 0xRRGGBB in the rectangle (24-bit window).
    int Count(int px, int py, int width, int height, unsigned long rgb)
    {
        if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
        XImage* img = XGetImage(Conn(), Win(), px, py, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                AllPlanes, ZPixmap);
        if (img == nullptr) return -1;
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += (XGetPixel(img, x, y) & 0xFFFFFF) == rgb ? 1 : 0;
        XDestroyImage(img);
        return n;
    }
    // Ink of a text cell (row, column) of the current font: pixels in `rgb`.
    int CellInk(int row, int column, unsigned long rgb = 0xFFFFFF)
    {
        const LCDHandle* h = gLCDHandle;
        int x = h->textOriginX + column * h->charWidth;
        int y = h->textOriginY + row * h->charHeight - h->font->max_bounds.ascent;
        return Count(x, y, h->charWidth, h->charHeight, rgb);
    }
    // A real touch; it is in the library's event queue when this returns.
    void Touch(int px, int py, unsigned button = 1)
    {
        testkit::Touch(Conn(), Win(), px, py, button);
        if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
    }
    // Saves the window for a look at a failed case; the path is in the test's output.
    void Save(const std::string& name)
    {
        std::string path = "/tmp/talvik-" + name + ".png";
        if (testkit::SavePNG(Conn(), Win(), path)) std::printf("window saved as %s\n", path.c_str());
    }
    // Saves the window under the running test's name when the test has failed.
    void SaveIfFailed()
    {
        if (testing::Test::HasFailure()) Save(testing::UnitTest::GetInstance()->current_test_info()->name());
    }

  private:
    testkit::TempRoot root_;
    testkit::StubBin stubs_;
    testkit::XServer x_;
    Window win_ = 0;
};

// Tests on a started display: the robot with the start-up font's HDT line on
// the given screen, LCDInit done, the window saved when a test fails.
class DisplayTest : public testing::Test {
  protected:
    explicit DisplayTest(const ScreenSetup& screen) : robot("SOLVEN x 14\n", screen) {}
    void SetUp() override
    {
        ASSERT_EQ(LCDInit(), 0);
        h = gLCDHandle;
    }
    void TearDown() override { robot.SaveIfFailed(); }
    Robot robot;
    LCDHandle* h = nullptr;
};

// The outcome of a case run in a child process.
struct ChildResult {
    int status = -1;  // exit status, -1 on time-out, 128 + signal
    std::string out;
    std::string err;
};

// A case run in a forked child whose stdout and stderr go to files; the child
// ends with status 0 when `body` returns. Fork before this process starts
// threads. Wait is bounded; an overrunning child is ended by its id.
class ChildCase {
  public:
    explicit ChildCase(const std::function<void()>& body)
    {
        outFd_ = mkstemp(outName_);
        errFd_ = mkstemp(errName_);
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(outFd_, 1);
            dup2(errFd_, 2);
            body();
            std::fflush(nullptr);
            _exit(0);
        }
    }
    ~ChildCase()
    {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(outFd_);
        close(errFd_);
        unlink(outName_);
        unlink(errName_);
    }
    ChildCase(const ChildCase&) = delete;
    ChildCase& operator=(const ChildCase&) = delete;

    ChildResult Wait(std::chrono::milliseconds limit = 10s)
    {
        ChildResult r;
        int st = 0;
        if (testkit::WaitFor([&] { return waitpid(pid_, &st, WNOHANG) == pid_; }, limit)) {
            r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        } else {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        reaped_ = true;
        r.out = testkit::ReadFile(outName_);
        r.err = testkit::ReadFile(errName_);
        return r;
    }

  private:
    char outName_[32] = "/tmp/talvik-out-XXXXXX";
    char errName_[32] = "/tmp/talvik-err-XXXXXX";
    int outFd_ = -1;
    int errFd_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
};

inline ChildResult RunInChild(const std::function<void()>& body, std::chrono::milliseconds limit = 10s)
{
    return ChildCase(body).Wait(limit);
}

// Colours as the 24-bit window shows them.
constexpr unsigned long kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kYellow = 0xFFFF00,
                        kBlue = 0x0000FF;

}  // namespace lcdtest
