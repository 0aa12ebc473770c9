// boardsim_child.cpp - testkit::BoardSim: starts the simulated board for a test
// root, talks to its control interface and reads its frame log.
// Depends on: testkit (TempRoot, Child, files), GoogleTest for failures.
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include "boardsim_child.h"

#include <pthread.h>  // Required for: pthread_sigmask
#include <signal.h>   // Required for: sigtimedwait

#include <filesystem>  // Required for: create_directories
#include <cstdlib>     // Required for: setenv
#include <sstream>     // Required for: std::istringstream

namespace testkit {

namespace {

constexpr auto START_LIMIT = std::chrono::milliseconds(10000);

std::string UsbSearchScript(const std::string& device)
{
    // One line per device: "<by-id name> <kernel name>:<device path>".
    std::string line = std::string(BOARD_BY_ID) + " ttyBOARD:" + device;
    std::string quoted = "'";
    for (char c : line) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return "#!/bin/sh\nprintf '%s\\n' " + quoted + "\n";
}

bool ParseLogLine(const std::string& line, BoardFrame* frame)
{
    std::istringstream in(line);
    if (!(in >> frame->time)) return false;
    std::string byte;
    while (in >> byte) {
        frame->bytes.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
        if (!frame->hex.empty()) frame->hex += ' ';
        frame->hex += byte;
    }
    return !frame->bytes.empty();
}

bool IsProbe(const BoardFrame& f)
{
    return f.bytes.size() == 1 && f.bytes[0] == 0x0D;
}

}  // namespace

BoardSim::BoardSim(const TempRoot& root) : BoardSim(root, Options{}) {}

BoardSim::BoardSim(const TempRoot& root, const Options& options)
    : device_(root.Path("/dev/ttyBOARD")), log_(root.Path("/boardsim.log"))
{
    root.Write("/home/pi/talvik/bin/usbSearch", UsbSearchScript(device_), 0755);
    if (options.writeHdt) root.WriteHdt(std::string(BOARD_HDT_LINE) + options.hdtExtra);
    std::filesystem::create_directories(root.Path("/dev"));  // boardsim makes the link inside

    std::vector<std::string> argv = {BinPath("boardsim"), "--link", device_, "--log", log_};
    if (options.followClock) {
        // The library of this test and of the programs it starts follows the board's time.
        clock_ = root.Path("/boardsim.clock");
        argv.insert(argv.end(), {"--clock", clock_});
        setenv("TALVIK_SIM_CLOCK", clock_.c_str(), 1);
    }
    if (!options.pacing) argv.emplace_back("--no-pacing");
    if (options.ideal) argv.emplace_back("--ideal");
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    Child::Options co;
    co.pipeStdin = true;
    co.pipeStdout = true;
    child_ = std::make_unique<Child>(argv, co);

    auto end = std::chrono::steady_clock::now() + START_LIMIT;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        std::optional<std::string> line = child_->ReadLine(left);
        if (!line) break;
        if (line->rfind("pty ", 0) == 0) pty_ = line->substr(4);
        if (*line == "ready") {
            ready_ = true;
            break;
        }
    }
    if (!ready_) ADD_FAILURE() << "boardsim did not get ready; stderr: " << child_->Stderr();
}

BoardSim::~BoardSim() = default;  // the Child ends the process by its id

namespace {

// Writes to the board's stdin without letting a board that has ended (quit,
// crashed) kill the test with SIGPIPE: the signal is held and then dropped.
void SendQuietly(Child& child, const std::string& text)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    child.Send(text);
    timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

std::string BoardSim::Control(const std::string& line, std::chrono::milliseconds limit)
{
    if (!ready_) return "";
    SendQuietly(*child_, line + "\n");
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        std::optional<std::string> reply = child_->ReadLine(left);
        if (!reply) return "";
        if (reply->rfind("ok", 0) == 0 || reply->rfind("error", 0) == 0) return *reply;
    }
}

std::vector<BoardFrame> BoardSim::Log(bool withProbes)
{
    // A round trip through the control interface: the board reads the line
    // before its control input, so whatever was sent before now is logged.
    Control("frames");
    std::vector<BoardFrame> frames;
    std::istringstream in(ReadFile(log_));
    std::string line;
    while (std::getline(in, line)) {
        BoardFrame f;
        if (!ParseLogLine(line, &f)) continue;
        if (withProbes || !IsProbe(f)) frames.push_back(f);
    }
    return frames;
}

std::vector<std::string> BoardSim::Frames(bool withProbes)
{
    std::vector<std::string> hex;
    for (const BoardFrame& f : Log(withProbes)) hex.push_back(f.hex);
    return hex;
}

size_t BoardSim::ProbeReturns()
{
    size_t n = 0;
    for (const BoardFrame& frame : Log(true)) n += frame.hex == "0D";
    return n;
}

bool BoardSim::WaitForFrames(size_t count, std::chrono::milliseconds limit)
{
    return WaitFor(
        [&] {
            std::string reply = Control("frames");
            return reply.rfind("ok ", 0) == 0 && std::stoul(reply.substr(3)) >= count;
        },
        limit);
}

BoardSim::Options Still(const std::vector<std::string>& more)
{
    BoardSim::Options o;
    o.args = {"--time-scale", "0"};
    o.args.insert(o.args.end(), more.begin(), more.end());
    return o;
}

namespace {

template <typename T>
std::vector<T> NumbersAs(const std::string& reply)
{
    std::istringstream in(reply);
    std::string ok;
    in >> ok;
    std::vector<T> v;
    T x = 0;
    while (in >> x) v.push_back(x);
    return v;
}

}  // namespace

std::vector<long> Numbers(const std::string& reply)
{
    return NumbersAs<long>(reply);
}

std::vector<double> RealNumbers(const std::string& reply)
{
    return NumbersAs<double>(reply);
}

}  // namespace testkit
