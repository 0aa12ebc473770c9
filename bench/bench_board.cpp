// bench_board.cpp - one board exchange over a pseudo-terminal against boardsim:
// probe, sensor command (0xF0 and the sensor number), prompt, four digits up to
// the closing '>', as a distance reading does. Reported next to the floor that
// the exchange's own pauses set (the probe's 10 us and the flush's 3000 us), plus, with
// the board's pacing on, the line time of the bytes the board sends (87 us each
// at 115200 baud), and next to a same-work reference measured in the same run:
// the same pauses and line time slept, with no I/O.
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "board_internal.h"
#include "bench_reading.h"
#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"

namespace {

constexpr double kProbePauseUs = 10;
constexpr double kFlushPauseUs = 3000;
constexpr double BYTE_US = 1e6 * 10 / 115200;  // start bit, 8 data bits, stop bit
// What the board sends in one reading of a four-digit value: the prompt that
// answers the probe, then ">1234>".
constexpr int BOARD_BYTES = 1 + 6;

double FloorUs(bool pacing)
{
    return kProbePauseUs + kFlushPauseUs + (pacing ? BOARD_BYTES * BYTE_US : 0);
}

void Sleep(double microseconds)
{
    timespec ts{0, static_cast<long>(microseconds * 1000)};
    nanosleep(&ts, nullptr);
}

void BM_Exchange(benchmark::State& state)
{
    const bool pacing = state.range(0) != 0;
    testkit::TempRoot root;
    testkit::BoardSim::Options options;
    options.pacing = pacing;
    testkit::BoardSim board(root, options);
    if (!board.Ready() || board.Control("psd " + std::to_string(bench::kSensor) + " 1234").rfind("ok", 0) != 0) {
        state.SkipWithError("boardsim did not start");
        return;
    }
    // Each run has a board of its own: scan its root afresh.
    SERPathInit = 0;
    if (SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) != 0 || !bench::Reading()) {
        state.SkipWithError("no reading from boardsim");
        return;
    }
    const size_t returnsBefore = board.ProbeReturns();
    int64_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!bench::Reading()) ++failures;
    const double totalUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const size_t returns = board.ProbeReturns() - returnsBefore;
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_us"] = FloorUs(pacing);
    state.counters["vs_floor"] = totalUs / n / FloorUs(pacing);
    state.counters["cr_per_probe"] = static_cast<double>(returns) / n;
    state.counters["failures"] = static_cast<double>(failures);
    state.SetLabel(pacing ? "paced" : "no pacing");
    SERClose(talvik::kBoardInterface);
}

// The same waits with no I/O: the floor as this machine's sleeps deliver it.
void BM_Reference(benchmark::State& state)
{
    const bool pacing = state.range(0) != 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Sleep(kProbePauseUs);
        Sleep(kFlushPauseUs);
        if (pacing) Sleep(BOARD_BYTES * BYTE_US);
    }
    const double totalUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    state.counters["floor_us"] = FloorUs(pacing);
    state.counters["vs_floor"] = totalUs / static_cast<double>(state.iterations()) / FloorUs(pacing);
    state.SetLabel(pacing ? "paced" : "no pacing");
}

// The exchange and its reference run alike: paced and not, five repetitions of a second or more.
void Runs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)
        ->Arg(0)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_Exchange)->Apply(Runs);
BENCHMARK(BM_Reference)->Apply(Runs);

BENCHMARK_MAIN();
