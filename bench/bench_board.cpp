// bench_board.cpp - one board exchange over a pseudo-terminal against boardsim:
// probe, sensor command (0xF0 and the sensor number), prompt, four digits up to
// the closing '>', as a distance reading does. Reported next to the floor that
// the exchange's own pauses set (the probe's 10 us and the flush's 3000 us), plus, with
// the board's pacing on, the line time of the bytes the board sends (87 us each
// at 115200 baud), and next to a same-work reference measured in the same run:
// the same pauses and line time slept, with no I/O. BM_ExchangeCamera times the
// same exchange while boardsim's camera streams 320 x 240 at 30 frames a second
// to a reader, against the same board with no reader (nothing rendered), in
// alternating blocks of the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
    if (!bench::SetReading(board)) {
        state.SkipWithError("boardsim did not start");
        return;
    }
    if (!bench::StartReading()) {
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

// A reader of the camera's stream on a thread of its own: takes every byte as it comes.
class StreamReader {
  public:
    explicit StreamReader(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        thread_ = std::thread([this] {
            std::vector<char> buf(1 << 16);
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                ssize_t n = read(fd_, buf.data(), buf.size());
                if (n <= 0) break;
                bytes_ += n;
            }
        });
    }
    ~StreamReader()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;
    // Waits (at most 2 s) until a whole frame has come.
    bool Streaming() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (bytes_ < 320 * 240 * 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return bytes_ >= 320 * 240 * 3;
    }
    long long Bytes() const { return bytes_; }

  private:
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> bytes_{0};
};

// Paced exchanges with and without a camera reader, in blocks of 40 that take turns.
void BM_ExchangeCamera(benchmark::State& state)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options options;
    options.args = {"--camera", "320x240"};
    testkit::BoardSim board(root, options);
    std::vector<long> camera = testkit::Numbers(board.Control("get camera"));
    if (camera.size() != 6 || !bench::SetReading(board)) {
        state.SkipWithError("boardsim did not start with its camera");
        return;
    }
    if (!bench::StartReading()) {
        state.SkipWithError("no reading from boardsim");
        return;
    }
    constexpr int kBlock = 40;
    double us[2] = {0, 0};  // without, with the stream
    long n[2] = {0, 0};
    long long streamed = 0;
    int64_t failures = 0;
    std::unique_ptr<StreamReader> reader;
    int i = 0;
    for (auto _ : state) {
        const int phase = (i / kBlock) % 2;
        if (i % kBlock == 0) {
            state.PauseTiming();
            if (reader) streamed += reader->Bytes();
            reader.reset();
            if (phase == 1) {
                reader = std::make_unique<StreamReader>(static_cast<int>(camera[0]));
                if (!reader->Streaming()) state.SkipWithError("the camera does not stream");
            }
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (!bench::Reading()) ++failures;
        us[phase] += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ++n[phase];
        ++i;
    }
    if (reader) streamed += reader->Bytes();
    reader.reset();
    const double without = n[0] > 0 ? us[0] / static_cast<double>(n[0]) : 0;
    const double with = n[1] > 0 ? us[1] / static_cast<double>(n[1]) : 0;
    state.counters["without_us"] = without;
    state.counters["with_camera_us"] = with;
    state.counters["camera_ratio"] = without > 0 ? with / without : 0;
    state.counters["frames_read"] = static_cast<double>(streamed) / (320.0 * 240 * 3);
    state.counters["failures"] = static_cast<double>(failures);
    SERClose(talvik::kBoardInterface);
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
BENCHMARK(BM_ExchangeCamera)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(4.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
