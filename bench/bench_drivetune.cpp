// bench_drivetune.cpp - how long a touch takes to reach the board: from an
// XTest press on drivetune's window to the controller frame arriving at the
// simulated board (median and 99th percentile), next to the same exchange made
// directly (no X, no redraw) and the floor of the probe's own 3-ms pause.
// Depends on: testkit (X server, touches, children), boardsim, drivetune.
#include <benchmark/benchmark.h>

#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

size_t ControllerFrames(testkit::BoardSim& board)
{
    size_t n = 0;
    for (const std::string& frame : board.Frames()) n += frame.starts_with("C1 ");
    return n;
}

// Waits (bounded) for one more controller frame than `seen`; false on time-out.
bool WaitForFrame(testkit::BoardSim& board, size_t seen)
{
    auto limit = Clock::now() + 5s;
    while (Clock::now() < limit) {
        if (ControllerFrames(board) > seen) return true;
        struct timespec pause {
            0, 50'000
        };
        nanosleep(&pause, nullptr);
    }
    return false;
}

void Report(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// Times each iteration from `act` to the next controller frame the board takes.
template <class Act>
void TimeToControllerFrame(benchmark::State& state, testkit::BoardSim& board, const char* missing, Act act)
{
    std::vector<double> ms;
    for (auto _ : state) {
        size_t seen = ControllerFrames(board);
        auto start = Clock::now();
        act();
        if (!WaitForFrame(board, seen)) {
            state.SkipWithError(missing);
            break;
        }
        std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    Report(state, ms);
}

void MakeControlDir(const testkit::TempRoot& root)
{
    std::string path = root.Dir();
    for (const char* part : {"/home", "/pi", "/usr", "/software", "/control"}) {
        path += part;
        mkdir(path.c_str(), 0755);
    }
}

// A touch on a field that is no key (row 6): the program redraws and sends the controller.
void BM_TouchToControllerFrame(benchmark::State& state)
{
    testkit::TempRoot root;
    testkit::StubBin stubs;
    stubs.Add("fbset", "echo 'mode \"480x320\"'");
    testkit::XServer x;
    testkit::BoardSim board(root);
    MakeControlDir(root);
    testkit::Child program({testkit::BinPath("drivetune")});
    Window w = testkit::FindWindow(x.Conn(), "Talvik7");
    if (w == 0 || !WaitForFrame(board, 0)) {
        state.SkipWithError("drivetune did not start");
        return;
    }
    TimeToControllerFrame(state, board, "no controller frame after a touch",
                          [&] { testkit::Touch(x.Conn(), w, 50, 130); });
}
BENCHMARK(BM_TouchToControllerFrame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The same frame sent by the library directly: probe, flush pause, five bytes.
void BM_ControlDirect(benchmark::State& state)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    if (SERInit(1, 115200, 0) != 0) {
        state.SkipWithError("no board");
        return;
    }
    TimeToControllerFrame(state, board, "no controller frame", [] { VWControl(75, 45, 65, 10); });
}
BENCHMARK(BM_ControlDirect)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The floor: the 3-ms pause that every probe's flush makes.
void BM_ProbePauseFloor(benchmark::State& state)
{
    std::vector<double> ms;
    for (auto _ : state) {
        auto start = Clock::now();
        struct timespec pause {
            0, 3'000'000
        };
        nanosleep(&pause, nullptr);
        std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000);
    }
    Report(state, ms);
}
BENCHMARK(BM_ProbePauseFloor)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
