// program_rig.h - testkit::ProgramRig: one robot for a touch program. A
// temporary root, the simulated board, a private X server with the fbset
// stand-in that sizes the window, the control and work folders, the font
// folder; rangecal or drivetune started against them, touched, closed, and
// its frames, files and descriptors read back.
// Depends on: testkit (TempRoot, StubBin, XServer, Child, Touch, Pixel), BoardSim.
#pragma once

#include <X11/Xlib.h>  // Required for: Display, Window

#include <chrono>      // Required for: std::chrono::milliseconds
#include <functional>  // Required for: std::function
#include <optional>    // Required for: std::optional
#include <string>      // Required for: std::string
#include <vector>      // Required for: std::vector

#include "boardsim_child.h"
#include "testkit.h"

namespace testkit {

// A place on the program's window.
struct Point {
    int x, y;
};

class ProgramRig {
  public:
    // drivetune's folder for its parameter file and log, and the folder rangecal
    // runs in (its table files land there), both under the root.
    static constexpr const char* kControlDir = "/home/pi/usr/software/control";
    static constexpr const char* WORK = "/work";

    struct Options {
        std::string hdt;                     // HDT lines after "USB 1 Board"
        std::vector<std::string> boardArgs;  // further boardsim arguments
        bool lcd = true;                     // fbset reports the 480 x 320 LCD; false: none, a 640 x 480 window
        bool controlDir = true;              // make kControlDir
        std::string trace;                   // a file under the root: boardsim's --trace, a row every ms
    };
    explicit ProgramRig(const Options& options);
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    // Starts `program` ("rangecal" or "drivetune") in the work folder; true once
    // its window is there and its soft-key bar drawn. A running one is ended first.
    bool Start(const std::string& program);

    // A touch once the program waits for one, so that two touches never fall
    // into the same drain of the event queue (the second would be lost).
    void Touch(Point p);
    // A touch at once, busy or not.
    void TouchNow(Point p);
    // Bounded wait until the program has been waiting on its X connection for
    // 100 ms on end (a round trip to the server takes far less), or has ended.
    bool WaitIdle();
    // True while the lowest pixels of every soft key show the key's colour.
    bool SoftKeysShown();
    // True when a pixel of the window's rectangle matches.
    bool AnyPixel(int x, int y, int w, int h, const std::function<bool(unsigned long)>& match);

    // The window manager's close button: the WM_DELETE_WINDOW message.
    void CloseWindow();
    void StopX() { x_.Stop(); }
    Display* Conn() { return x_.Conn(); }
    Window Win() const { return window_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The board's frames without the probes' carriage returns.
    std::vector<std::string> Frames() { return board_->Frames(); }
    // The frames since the last call (or the start), once at least `count` have come (bounded wait).
    std::vector<std::string> NewFrames(size_t count);
    std::string Control(const std::string& line) { return board_->Control(line); }
    BoardSim& Board() { return *board_; }
    // The board's line is down (after a hang-up) or up again.
    bool WaitLine(bool up);

    Child& Program() { return *program_; }
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) { return program_->Wait(limit); }
    bool Running() { return program_->Running(); }
    void Signal(int number) { program_->Kill(number); }
    int Descriptors() { return ProcessDescriptors(program_->Pid()); }
    std::string Stderr() const { return program_->Stderr(); }
    // True once the program's standard error holds `text` (bounded wait).
    bool StderrHas(const std::string& text);
    // The program's standard output (a pipe, so it comes when the program flushes or ends).
    std::string Stdout() { return program_->Output(); }

    const TempRoot& Root() const { return root_; }
    std::string Path(const std::string& absolute) const { return root_.Path(absolute); }
    std::string File(const std::string& absolute) const { return ReadFile(root_.Path(absolute)); }
    bool Exists(const std::string& absolute) const { return FileExists(root_.Path(absolute)); }
    void Write(const std::string& absolute, const std::string& text) const { root_.Write(absolute, text); }
    std::string WorkFile(const std::string& name) const { return root_.Path(WORK) + "/" + name; }
    // True once the work file is there and holds `needle` (what has been flushed).
    bool WaitWorkFile(const std::string& name, const std::string& needle = "");

  private:
    TempRoot root_;
    StubBin stubs_;
    XServer x_;
    std::optional<BoardSim> board_;
    std::optional<Child> program_;
    Window window_ = 0;
    int width_ = 0, height_ = 0;
    size_t shown_ = 0;
};

}  // namespace testkit
