// program_rig.cpp - testkit::ProgramRig: builds the robot for a touch
// program and drives the program through its window and its board.
// Depends on: testkit, BoardSim, Xlib (pixels read back).
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include "program_rig.h"

#include <X11/Xutil.h>  // Required for: XGetPixel, XDestroyImage

#include <algorithm>   // Required for: std::min
#include <filesystem>  // Required for: std::filesystem::create_directories

namespace testkit {

using namespace std::chrono_literals;

namespace {

// The window goes when the program ends: a pixel read then fails, it must not end the test.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The soft keys' colours, left to right.
constexpr unsigned long KEY_COLOURS[4] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF};

}  // namespace

ProgramRig::ProgramRig(const Options& options)
{
    // The LCD frame buffer that fbset reports decides the window size; none gives 640 x 480.
    stubs_.Add("fbset", options.lcd ? "echo 'mode \"480x320\"'" : "exit 0");
    BoardSim::Options o;
    o.hdtExtra = options.hdt;
    o.args = options.boardArgs;
    if (!options.trace.empty())
        o.args.insert(o.args.end(), {"--trace", root_.Path(options.trace), "--trace-period", "1"});
    board_.emplace(root_, o);
    std::filesystem::create_directories(root_.Path(WORK));
    if (options.controlDir) std::filesystem::create_directories(root_.Path(kControlDir));
    // The font folder the display adds to the X server's path.
    const std::string fonts = root_.Path("/usr/local/share/fonts/X11/100dpi");
    std::filesystem::create_directories(std::filesystem::path(fonts).parent_path());
    std::filesystem::create_directory_symlink("/usr/share/fonts/X11/100dpi", fonts);
}

bool ProgramRig::Start(const std::string& program)
{
    program_.reset();
    shown_ = Frames().size();
    Child::Options o;
    o.cwd = root_.Path(WORK);
    program_.emplace(std::vector<std::string>{BinPath(program)}, o);
    XSetErrorHandler(IgnoreXError);
    // Generous: a start-up is not what these tests time, and a loaded machine
    // under the sanitizers has taken over 10 s to show a window.
    window_ = FindWindow(x_.Conn(), "Talvik7", 30s);
    bool shown = window_ != 0;
    if (shown) {
        WindowSize(x_.Conn(), window_, &width_, &height_);
        shown = WaitFor([&] { return SoftKeysShown(); }, 30s);
    }
    if (!shown) {
        // Where a start that never shows its keys is stuck, for the failure's report.
        const std::string proc = "/proc/" + std::to_string(program_->Pid());
        ADD_FAILURE() << program << (window_ == 0 ? " showed no window" : " showed no soft keys")
                      << "; state: " << testkit::ReadFile(proc + "/stat")
                      << " wchan: " << testkit::ReadFile(proc + "/wchan")
                      << " syscall: " << testkit::ReadFile(proc + "/syscall");
    }
    return shown;
}

void ProgramRig::Touch(Point p)
{
    WaitIdle();
    TouchNow(p);
}

void ProgramRig::TouchNow(Point p)
{
    testkit::Touch(x_.Conn(), window_, p.x, p.y);
}

bool ProgramRig::WaitIdle()
{
    int calm = 0;
    return WaitFor(
        [&] {
            calm = ProcessInPoll(program_->Pid()) ? calm + 1 : 0;
            return calm >= 20 || !Running();
        },
        30s);
}

bool ProgramRig::SoftKeysShown()
{
    for (int k = 0; k < 4; ++k) {
        const unsigned long colour = KEY_COLOURS[k];
        if (!AnyPixel(k * width_ / 4 + 2, height_ - 3, 4, 1, [&](unsigned long p) { return p == colour; }))
            return false;
    }
    return true;
}

bool ProgramRig::AnyPixel(int x, int y, int w, int h, const std::function<bool(unsigned long)>& match)
{
    XImage* img =
        XGetImage(x_.Conn(), window_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    bool found = false;
    for (int j = 0; j < h && !found; ++j)
        for (int i = 0; i < w && !found; ++i) found = match(XGetPixel(img, i, j) & 0xFFFFFF);
    XDestroyImage(img);
    return found;
}

void ProgramRig::CloseWindow()
{
    testkit::CloseWindow(x_.Conn(), window_);
}

std::vector<std::string> ProgramRig::NewFrames(size_t count)
{
    WaitFor([&] { return Frames().size() >= shown_ + count; }, 15s);
    std::vector<std::string> all = Frames();
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(shown_, all.size())), all.end());
    shown_ = all.size();
    return fresh;
}

bool ProgramRig::WaitLine(bool up)
{
    return WaitFor(
        [&] {
            const bool down = Control("get pty") == "ok none";
            return down != up && (FileExists(board_->Device()) == up);
        },
        5s);
}

bool ProgramRig::StderrHas(const std::string& text)
{
    return WaitFor([&] { return Stderr().find(text) != std::string::npos; }, 15s);
}

bool ProgramRig::WaitWorkFile(const std::string& name, const std::string& needle)
{
    return WaitFor(
        [&] { return FileExists(WorkFile(name)) && ReadFile(WorkFile(name)).find(needle) != std::string::npos; }, 15s);
}

}  // namespace testkit
