// bench_camera.cpp - the camera: camview's path (capture, one operation,
// LCDImage, XSync) on a live 640 x 480 test pattern at 30 frames a second
// against the source's rate, with the latency from each frame's timestamp to
// the picture taken by the X server, next to the display's own cost; the
// process's CPU time per captured frame against OpenCV's VideoCapture on the
// same GStreamer pipeline; and unpaced captures (a source that is not live)
// against a memcpy of the frame's bytes.
// Depends on: camera, improc and lcd of the library, lcd_testing.h (the
// robot's display), OpenCV's videoio with its GStreamer backend (optional).
#include "lcd_testing.h"  // first: it brings gtest, whose names X11's macros would change

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera.h"
#include "improc.h"
#include "lcd.h"

#ifdef TALVIK_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#endif

namespace {

constexpr int W = 640;
constexpr int H = 480;
constexpr double kRate = 30.0;
constexpr int kLiveFrames = 300;  // ten seconds of the live source
// The source as the camera module takes it, and the same pipeline as OpenCV's
// backend needs it written out (it has no conversion of its own; BGR is its format).
constexpr const char* kLive = "videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=30/1";
constexpr const char* kLiveOpenCv = "videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=30/1 ! "
                                    "videoconvert ! videoscale ! video/x-raw,format=BGR,width=640,height=480 ! "
                                    "appsink max-buffers=1 drop=true sync=false";
// Not live: the appsink follows the clock, which at 10000 frames a second never holds a frame.
constexpr const char* kUnpaced = "videotestsrc ! video/x-raw,width=640,height=480,framerate=10000/1";

long long NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Quantile(std::vector<long long> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))]);
}

struct Stage {
    lcdtest::Robot robot;
    bool ready = false;
    Stage()
    {
        ready = LCDInit() == 0 && gLCDHandle->width >= W && gLCDHandle->height >= H;
        IPSetSize(2);
        LCDImageSize(2);
    }
};

Stage& TheStage()
{
    static Stage stage;
    return stage;
}

double gDisplayUs = 0;     // the display's own cost of one grey frame, median
double gOpenCvCpuMs = 0;   // OpenCV's CPU time per frame
double gCaptureCpuMs = 0;  // the camera module's

bool Open(benchmark::State& state, const char* source)
{
    if (CAMOpen(source, W, H) != 0) {
        state.SkipWithError(CAMError());
        return false;
    }
    return true;
}

// The display alone: one grey frame (its Sobel image) put and synced.
void BM_DisplayOnly(benchmark::State& state)
{
    if (!TheStage().ready) return state.SkipWithError("no display");
    std::vector<unsigned char> grey(static_cast<size_t>(W) * H), edges(grey.size());
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i * 7);
    IPSobel(grey.data(), edges.data());
    std::vector<long long> times;
    for (auto _ : state) {
        const long long t0 = NowUs();
        LCDImageGray(edges.data());
        XSync(gLCDHandle->display, False);
        times.push_back(NowUs() - t0);
    }
    gDisplayUs = Quantile(times, 0.5);
    state.counters["median_ms"] = gDisplayUs / 1000.0;
}

// camview's path on the live source: shown frames per second against 30,
// latency from the frame's timestamp to XSync's return.
void BM_CamviewPath(benchmark::State& state)
{
    if (!TheStage().ready) return state.SkipWithError("no display");
    if (!Open(state, kLive)) return;
    std::vector<unsigned char> grey(static_cast<size_t>(W) * H), edges(grey.size());
    std::vector<long long> latency;
    long long first = 0, last = 0, previous = 0;
    int skipped = 0;
    for (auto _ : state) {
        if (CAMGetGray(grey.data()) != 0) {
            state.SkipWithError(CAMError());
            break;
        }
        IPSobel(grey.data(), edges.data());
        LCDImageGray(edges.data());
        XSync(gLCDHandle->display, False);
        const long long now = NowUs();
        latency.push_back(now - CAMFrameTime);
        if (first == 0) first = now;
        last = now;
        if (previous != 0 && CAMFrameTime - previous > static_cast<long long>(1.5e6 / kRate)) ++skipped;
        previous = CAMFrameTime;
    }
    CAMRelease();
    const double seconds = static_cast<double>(last - first) / 1e6;
    const double fps = seconds > 0 ? static_cast<double>(latency.size() - 1) / seconds : 0;
    state.counters["fps"] = fps;
    state.counters["vs_source"] = fps / kRate;
    state.counters["skipped"] = skipped;
    state.counters["latency_med_ms"] = Quantile(latency, 0.5) / 1000.0;
    state.counters["latency_p99_ms"] = Quantile(latency, 0.99) / 1000.0;
    state.counters["display_ms"] = gDisplayUs / 1000.0;
    state.counters["over_display_ms"] = (Quantile(latency, 0.5) - gDisplayUs) / 1000.0;
}

#ifdef TALVIK_HAVE_OPENCV
// OpenCV's VideoCapture on the same live pipeline: process CPU time per frame.
void BM_CaptureCpu_OpenCV(benchmark::State& state)
{
    cv::VideoCapture cap(kLiveOpenCv, cv::CAP_GSTREAMER);
    if (!cap.isOpened()) return state.SkipWithError("OpenCV cannot open the pipeline (no GStreamer backend?)");
    cv::Mat frame;
    cap.read(frame);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        if (!cap.read(frame) || frame.cols != W) return state.SkipWithError("OpenCV read failed");
    gOpenCvCpuMs = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_frame"] = gOpenCvCpuMs;
}
#endif

// The camera module on the same live pipeline: process CPU time per frame, colour.
void BM_CaptureCpu_Talvik(benchmark::State& state)
{
    if (!Open(state, kLive)) return;
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        if (CAMGet(rgb.data()) != 0) return state.SkipWithError(CAMError());
    gCaptureCpuMs = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    CAMRelease();
    state.counters["cpu_ms_per_frame"] = gCaptureCpuMs;
    if (gOpenCvCpuMs > 0) state.counters["vs_opencv"] = gCaptureCpuMs / gOpenCvCpuMs;
}

double gMemcpyUs = 0;

// The floor of an unpaced capture: copying the frame's bytes once.
void BM_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> from(static_cast<size_t>(W) * H * 3, 7), to(from.size());
    const long long t0 = NowUs();
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    gMemcpyUs = static_cast<double>(NowUs() - t0) / static_cast<double>(state.iterations());
    state.counters["fps"] = 1e6 / gMemcpyUs;
}

// Captures of a source that is not live, as fast as they come.
void BM_CaptureUnpaced(benchmark::State& state)
{
    if (!Open(state, kUnpaced)) return;
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    const long long t0 = NowUs();
    const double cpu0 = ProcessCpuMs();
    for (auto _ : state)
        if (CAMGet(rgb.data()) != 0) return state.SkipWithError(CAMError());
    const double us = static_cast<double>(NowUs() - t0) / static_cast<double>(state.iterations());
    const double cpu = (ProcessCpuMs() - cpu0) / static_cast<double>(state.iterations());
    CAMRelease();
    state.counters["fps"] = 1e6 / us;
    state.counters["cpu_ms_per_frame"] = cpu;
    if (gMemcpyUs > 0) state.counters["vs_memcpy"] = (1e6 / us) / (1e6 / gMemcpyUs);
}

}  // namespace

BENCHMARK(BM_DisplayOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CamviewPath)->Iterations(kLiveFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef TALVIK_HAVE_OPENCV
BENCHMARK(BM_CaptureCpu_OpenCV)->Iterations(kLiveFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_CaptureCpu_Talvik)->Iterations(kLiveFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureUnpaced)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
