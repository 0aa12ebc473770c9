// boardsim_child.h - testkit::BoardSim: the simulated I/O board for one test.
//
// Starts build/bin/boardsim for a TempRoot with the link <root>/dev/ttyBOARD,
// the clock file <root>/boardsim.clock (TALVIK_SIM_CLOCK set to it)
// and the log <root>/boardsim.log, waits (bounded) for "ready", writes the
// root's usbSearch stand-in and, unless told not to, an HDT file with
// "USB 1 Board" plus the test's extra lines. The library then finds the
// board as it would on the robot. The process is ended by its id when the
// object goes. The command line and control lines: docs/boardsim.md.
#pragma once

#include <chrono>   // Required for: std::chrono::milliseconds
#include <cstdint>  // Required for: uint8_t
#include <memory>   // Required for: std::unique_ptr
#include <string>   // Required for: std::string
#include <vector>   // Required for: std::vector

#include "testkit.h"

namespace testkit {

// The HDT line that makes interface 1 the simulated board, and the line the
// usbSearch stand-in prints for it.
inline constexpr const char* BOARD_HDT_LINE = "USB 1 Board\n";
inline constexpr const char* BOARD_BY_ID = "usb-Talvik_Sim_Board-if00";

// One frame of the board's log.
struct BoardFrame {
    double time = 0;             // seconds since the board started
    std::vector<uint8_t> bytes;  // the frame as received
    std::string hex;             // "F9 00 32 00 C8"
};

class BoardSim {
  public:
    struct Options {
        bool writeHdt = true;           // write the HDT file ("USB 1 Board\n" + hdtExtra)
        std::string hdtExtra;           // further HDT lines, each ended by "\n"
        bool pacing = true;             // false: --no-pacing
        bool ideal = true;              // --ideal: exact sensors and encoders (false: the realistic defaults)
        std::vector<std::string> args;  // further boardsim arguments (e.g. "--room", "1000x800")
        bool followClock = true;        // --clock <root>/boardsim.clock, and TALVIK_SIM_CLOCK set to it
    };
    explicit BoardSim(const TempRoot& root);
    BoardSim(const TempRoot& root, const Options& options);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // True once the board printed "ready".
    bool Ready() const { return ready_; }
    // One control line; its reply line ("ok ..." or "error ..."), or "" on time-out.
    std::string Control(const std::string& line, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // The logged frames as hex ("F9 00 32 00 C8"), oldest first; the probes'
    // carriage returns ("0D") only when asked for. Everything the board has read
    // before this call is in it.
    std::vector<std::string> Frames(bool withProbes = false);
    // The whole log with times and bytes.
    std::vector<BoardFrame> Log(bool withProbes = true);
    // The carriage returns the board has read (one per probe try).
    size_t ProbeReturns();
    // Waits until at least `count` frames (carriage returns not counted) are logged.
    bool WaitForFrames(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    const std::string& Device() const { return device_; }    // <root>/dev/ttyBOARD
    const std::string& Pty() const { return pty_; }          // the pty at start, /dev/pts/N
    const std::string& LogPath() const { return log_; }      // <root>/boardsim.log
    const std::string& ClockPath() const { return clock_; }  // <root>/boardsim.clock ("" when not followed)
    Child& Process() { return *child_; }

  private:
    std::string device_;
    std::string log_;
    std::string pty_;
    std::string clock_;
    bool ready_ = false;
    std::unique_ptr<Child> child_;
};

// Options of a board whose world stands still unless stepped ("--time-scale 0"),
// with further arguments.
BoardSim::Options Still(const std::vector<std::string>& more = {});

// The numbers of a control reply: "ok 1500 1000 0" gives 1500, 1000, 0;
// RealNumbers keeps fractions ("ok 0.250000" gives 0.25).
std::vector<long> Numbers(const std::string& reply);
std::vector<double> RealNumbers(const std::string& reply);

}  // namespace testkit
