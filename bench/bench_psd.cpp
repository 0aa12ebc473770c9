// bench_psd.cpp - one Calibrate step of rangecal: seven raw readings of a
// sensor from the simulated board (paced as at 115200 baud), next to the
// floor that the protocol itself sets: seven probes' pauses (10 us after the
// carriage return, 3000 us before the flush) and nothing else.
// Depends on: psd_sensors (PSDGetRaw), testkit (TempRoot, BoardSim).
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "boardsim_child.h"
#include "psd_sensors.h"
#include "testkit.h"

namespace {

constexpr int kReadings = 7;

// One board for the whole run: the serial module keeps the device path it found first.
testkit::BoardSim& Board()
{
    static testkit::TempRoot root;
    static testkit::BoardSim board(root);
    return board;
}

void Pause(long microseconds)
{
    timespec ts{0, microseconds * 1000};
    nanosleep(&ts, nullptr);
}

// `pace`: microseconds between the bytes the board sends (87 is 115200 baud).
void SevenReadings(benchmark::State& state, int pace)
{
    testkit::BoardSim& board = Board();
    if (board.Control("psd 2 400") != "ok" || board.Control("pace " + std::to_string(pace)) != "ok" ||
        PSDGetRaw(2) != 400) {  // the first reading also sets the module up, outside the timing
        state.SkipWithError("the simulated board gave no reading");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kReadings; ++i) benchmark::DoNotOptimize(PSDGetRaw(2));
    }
    state.SetItemsProcessed(state.iterations() * kReadings);
}

void BM_CalibrateStep_Paced(benchmark::State& state)
{
    SevenReadings(state, 87);
}
void BM_CalibrateStep_Unpaced(benchmark::State& state)
{
    SevenReadings(state, 0);
}

void BM_SevenProbePauses(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kReadings; ++i) {
            Pause(10);
            Pause(3000);
        }
    }
    state.SetItemsProcessed(state.iterations() * kReadings);
}

}  // namespace

BENCHMARK(BM_SevenProbePauses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalibrateStep_Paced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalibrateStep_Unpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
