// bench_view.cpp - what boardsim's view costs the board: bench_board's
// exchange (probe, 0xF0 and the sensor number, prompt, four digits up to the
// closing '>') against two boards in the same run, both driving the robot
// round a circle, one with its view open on a private X server and one
// headless. Blocks of readings alternate between the two, so that the
// machine's load falls on both alike. Also reported: the view's frame rate
// while the robot moves, the CPU that the board with its view uses then, and
// the CPU it uses once nothing moves (clock ticks of 10 ms over 5 s), next to
// the headless board's.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "board_internal.h"
#include "bench_reading.h"
#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"

namespace {

constexpr uint8_t SET_SPEED = 0xF8;
constexpr uint8_t STRAIGHT = 0xF9;
constexpr int BLOCKS = 20;      // per board
constexpr int PER_BLOCK = 100;  // readings in a block
constexpr int CIRCLE_V = 200;   // mm/s
constexpr int IDLE_S = 5;       // seconds the idle boards are watched
constexpr int CIRCLE_W = 50;    // hundredths of a radian per second: a circle of 400 mm radius

struct Board {
    testkit::TempRoot root;
    std::unique_ptr<testkit::BoardSim> sim;
};

// The library talks to this board from now on.
bool Use(Board& b)
{
    setenv("TALVIK_ROOT", b.root.Dir().c_str(), 1);
    SERClose(talvik::kBoardInterface);
    SERPathInit = 0;
    return SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) == 0;
}

bool Drive(int v, int w)
{
    return talvik::BOARDProbe() == 0 && talvik::BOARDSend(SET_SPEED, {{v, 16}, {w, 16}}) == 0;
}

long ViewFrames(testkit::BoardSim& sim)
{
    std::istringstream in(sim.Control("get view"));
    std::string ok, open;
    double scale = 0, x0 = 0, y0 = 0;
    long frames = -1;
    in >> ok >> open >> scale >> x0 >> y0 >> frames;
    return open == "open" ? frames : -1;
}

// CPU seconds (user and system) the process has used.
double CpuSeconds(pid_t pid)
{
    std::string text = testkit::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (text.rfind(')') == std::string::npos) return 0;
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoul(field);
        if (i == 15) stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_ViewCost(benchmark::State& state)
{
    testkit::XServer x;
    Board headless;
    Board viewed;
    testkit::BoardSim::Options options;
    headless.sim = std::make_unique<testkit::BoardSim>(headless.root, options);
    options.args = {"--view"};
    viewed.sim = std::make_unique<testkit::BoardSim>(viewed.root, options);
    Board* boards[2] = {&headless, &viewed};
    for (Board* b : boards) {
        if (!bench::SetReading(*b->sim) || !Use(*b) || !bench::Reading() || !Drive(CIRCLE_V, CIRCLE_W)) {
            state.SkipWithError("boardsim did not start");
            return;
        }
    }
    double seconds[2] = {0, 0};
    int64_t failures = 0;
    long framesBefore = ViewFrames(*viewed.sim);
    const double cpuBefore = CpuSeconds(viewed.sim->Process().Pid());
    for (auto _ : state) {
        for (int block = 0; block < BLOCKS; ++block) {
            for (int i = 0; i < 2; ++i) {
                Use(*boards[i]);
                auto start = std::chrono::steady_clock::now();
                for (int n = 0; n < PER_BLOCK; ++n)
                    if (!bench::Reading()) ++failures;
                double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                seconds[i] += s;
            }
        }
    }
    // The view draws all the while, also while the other board is in use.
    long framesAfter = ViewFrames(*viewed.sim);
    const double cpuMoving = CpuSeconds(viewed.sim->Process().Pid()) - cpuBefore;
    const double readings = static_cast<double>(state.iterations()) * BLOCKS * PER_BLOCK;
    state.counters["us_headless"] = seconds[0] / readings * 1e6;
    state.counters["us_view"] = seconds[1] / readings * 1e6;
    state.counters["view_vs_headless"] = seconds[1] / seconds[0];
    state.counters["fps"] = static_cast<double>(framesAfter - framesBefore) / (seconds[0] + seconds[1]);
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["moving_cpu_percent"] = cpuMoving / (seconds[0] + seconds[1]) * 100;

    // Idle: both robots stopped; once nothing moves the board and its view should sleep.
    // The headless board is the same-work reference (its drive settles alike).
    for (Board* b : boards) {
        Use(*b);
        // A speed of 0 and a straight of no length, as drivetune stops: the manoeuvre ends.
        if (!Drive(0, 0) || talvik::BOARDProbe() != 0 || talvik::BOARDSend(STRAIGHT, {{0, 16}, {0, 16}}) != 0)
            state.SkipWithError("no stop");
    }
    SERClose(talvik::kBoardInterface);
    // The wheels run down on their time constant; idle begins when the view stops drawing.
    auto settle = std::chrono::steady_clock::now();
    for (long last = -1; std::chrono::steady_clock::now() - settle < std::chrono::seconds(10);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long now = ViewFrames(*viewed.sim);
        if (now == last) break;
        last = now;
    }
    state.counters["settle_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - settle).count();
    long idleFrames = ViewFrames(*viewed.sim);
    double cpu0[2] = {CpuSeconds(headless.sim->Process().Pid()), CpuSeconds(viewed.sim->Process().Pid())};
    std::this_thread::sleep_for(std::chrono::seconds(IDLE_S));
    double cpu1[2] = {CpuSeconds(headless.sim->Process().Pid()), CpuSeconds(viewed.sim->Process().Pid())};
    state.counters["idle_cpu_percent_headless"] = (cpu1[0] - cpu0[0]) / IDLE_S * 100;
    state.counters["idle_cpu_percent_view"] = (cpu1[1] - cpu0[1]) / IDLE_S * 100;
    state.counters["idle_frames"] = static_cast<double>(ViewFrames(*viewed.sim) - idleFrames);
}

}  // namespace

BENCHMARK(BM_ViewCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
