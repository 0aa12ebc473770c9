// bench_drivescope.cpp - how fast drivescope samples a step test: readings per
// second of the real program (touched in a private X server, the board
// simulated with its line paced as at 115200 baud), against the ceiling that
// one board exchange sets: the probe's pauses (10 us after the carriage return,
// 3 ms before its flush) plus the six bytes the board sends for a reading (the
// probe's ">", the query's ">", four reply bytes) at 86.8 us each. A reference
// sleeps exactly those pauses and byte times in the same run, to show what this
// machine's sleeps deliver, and the library's own VWGetSpeed in a bare loop
// what the exchange costs here now. Every reading the board answered must be in the
// CSV, in order.
// Depends on: testkit (X server, touches, children), boardsim, drivescope.
#include <benchmark/benchmark.h>

#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

#include <time.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double PROBE_PAUSES_S = 10e-6 + 3000e-6;
constexpr double BYTE_S = 10 / 115200.0;  // 86.8 us: start bit, 8 data bits, stop bit
constexpr int BYTES_PER_READING = 6;
constexpr double CEILING_PER_S = 1 / (PROBE_PAUSES_S + BYTES_PER_READING * BYTE_S);
constexpr const char* CSV = "/home/pi/usr/software/control/drivescope.csv";
constexpr const char* PARAMETERS = "/home/pi/usr/software/control/PID_tuning.parameters.txt";

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One linear step test of the program per iteration (the robot driven back between them).
void BM_StepTestSampling(benchmark::State& state)
{
    testkit::TempRoot root;
    testkit::StubBin stubs;
    stubs.Add("fbset", "echo 'mode \"480x320\"'");
    testkit::XServer x;
    testkit::BoardSim::Options options;
    options.hdtExtra = "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
    testkit::BoardSim board(root, options);
    root.Write(PARAMETERS, "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n");
    testkit::Child program({testkit::BinPath("drivescope")});
    Window w = testkit::FindWindow(x.Conn(), "Talvik7");
    if (w == 0) {
        state.SkipWithError("drivescope did not start");
        return;
    }
    size_t tests = 0, readings = 0, lost = 0, misordered = 0;
    double sampled = 0;
    for (auto _ : state) {
        // The program waits for a touch (at the start, and once the robot is back).
        int calm = 0;
        testkit::WaitFor(
            [&] {
                calm = testkit::ProcessInPoll(program.Pid()) ? calm + 1 : 0;
                return calm >= 20;
            },
            30s);
        size_t queriesBefore = 0;
        for (const std::string& f : board.Frames()) queriesBefore += f == "D8";
        const auto start = Clock::now();
        testkit::Touch(x.Conn(), w, 60, 300);
        if (!testkit::WaitFor([&] { return Count(program.Output(), " step to ") > tests; }, 60s)) {
            state.SkipWithError("no test result");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        ++tests;
        // The test's rows: the CSV's last block of one start time.
        std::stringstream in(testkit::ReadFile(root.Path(CSV)));
        std::string line, started;
        std::vector<double> times;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::string stamp = line.substr(0, line.find(','));
            if (stamp != started) times.clear();
            started = stamp;
            const size_t t = line.find(',', line.find(',') + 1) + 1;
            times.push_back(std::stod(line.substr(t)));
        }
        size_t queries = 0;
        for (const std::string& f : board.Frames()) queries += f == "D8";
        queries -= queriesBefore;
        lost += queries > times.size() ? queries - times.size() : times.size() - queries;
        for (size_t i = 1; i < times.size(); ++i) misordered += times[i] <= times[i - 1];
        if (times.size() >= 2) {
            readings += times.size() - 1;
            sampled += times.back() - times.front();
        }
    }
    const double rate = sampled > 0 ? readings / sampled : 0;
    state.counters["samples_per_s"] = rate;
    state.counters["ceiling_per_s"] = CEILING_PER_S;
    state.counters["vs_ceiling"] = rate / CEILING_PER_S;
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["misordered"] = static_cast<double>(misordered);
}
BENCHMARK(BM_StepTestSampling)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

// The same readings made by the library directly, in a loop with nothing else:
// what the exchange itself costs on this machine now.
void BM_GetSpeedDirect(benchmark::State& state)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    if (SERInit(1, 115200, 0) != 0) {
        state.SkipWithError("no board");
        return;
    }
    int v = 0, w = 0;
    VWGetSpeed(&v, &w);  // the drive set-up, outside the timing
    size_t n = 0, failed = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        failed += VWGetSpeed(&v, &w) != 0;
        ++n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["per_s"] = n / seconds;
    state.counters["vs_ceiling"] = n / seconds / CEILING_PER_S;
    state.counters["failed"] = static_cast<double>(failed);
}
BENCHMARK(BM_GetSpeedDirect)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The reference: the pauses and byte times of one exchange slept as they come, nothing else.
void BM_ExchangePausesAlone(benchmark::State& state)
{
    auto sleepFor = [](double seconds) {
        struct timespec pause {
            0, static_cast<long>(seconds * 1e9)
        };
        nanosleep(&pause, nullptr);
    };
    size_t n = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        sleepFor(10e-6);
        sleepFor(BYTE_S);  // the probe's ">"
        sleepFor(3000e-6);
        sleepFor((BYTES_PER_READING - 1) * BYTE_S);
        ++n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["per_s"] = n / seconds;
    state.counters["vs_ceiling"] = n / seconds / CEILING_PER_S;
}
BENCHMARK(BM_ExchangePausesAlone)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
