// bench_lcd.cpp - the display and the touch keys against raw Xlib.
//
// Each drawing benchmark has a raw Xlib reference that draws the same pixels
// with its fonts already loaded and only the pixel reads that transparent text
// needs; both run in the same process on the same private Xvfb, and both end
// with a round trip so that the server has drawn everything. Also: the time
// from an XTest press to the key code from KEYGet, and the CPU time of a
// program that waits 10 s in KEYGet (run as a child: `--idle-child`).
// Depends on: lcd.h, key.h, lcd_testing.h (the robot's display), Xlib, XTest.
#include "lcd_testing.h"  // first: it brings gtest, whose names X11's macros would change

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "key.h"
#include "lcd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMenuFont = "-adobe-courier-bold-r-normal--17-120-100-100-m-100-iso8859-1";
constexpr const char* kRows[5] = {"Calibrate PSD Front", "Distance: 300 mm", "Raw value: 1234", "Table index: 37",
                                  "Touch a key to go on"};
constexpr const char* kLabels[4] = {"Left (1)", "Front (2)", "Right (3)", "EXIT"};

// Raw Xlib: the same window, its own GC and fonts, loaded once.
struct Raw {
    Display* d = nullptr;
    Window w = 0;
    GC gc = nullptr;
    XFontStruct* text = nullptr;
    XFontStruct* menu = nullptr;
    unsigned long black = 0, white = 0, keys[4] = {};
    int W = 0, H = 0, ox = 10, oy = 0;

    void Open()
    {
        const LCDHandle* h = gLCDHandle;
        d = XOpenDisplay(nullptr);
        w = h->window;
        gc = XCreateGC(d, w, 0, nullptr);
        text = XLoadQueryFont(d, FONTDEFAULT);
        menu = XLoadQueryFont(d, kMenuFont);
        black = h->menu[0].fgColor.pixel;
        white = LCDGetColorFromName("white").pixel;
        for (int k = 0; k < 4; ++k) keys[k] = h->menu[k].bgColor.pixel;
        W = h->width;
        H = h->height;
        oy = h->textOriginY;
    }
    void Close()
    {
        XFreeFont(d, text);
        XFreeFont(d, menu);
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }
    unsigned long PixelAt(int x, int y) const
    {
        XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return p;
    }
    void Text(XFontStruct* f, int row, int col, const char* s, unsigned long fg, unsigned long bg) const
    {
        const int ch = f->max_bounds.ascent + f->max_bounds.descent;
        const int cw = XTextWidth(f, "a", 1);
        XSetFont(d, gc, f->fid);
        XSetForeground(d, gc, fg);
        XSetBackground(d, gc, bg);
        XDrawImageString(d, w, gc, ox + col * cw, oy + row * ch, s, static_cast<int>(std::strlen(s)));
    }
    void Menu() const
    {
        const int h = menu->max_bounds.ascent + menu->max_bounds.descent;
        const int cw = XTextWidth(menu, "a", 1);
        const int K = W / 4, T = static_cast<int>(H - 2.2 * h), fill = static_cast<int>(H - 2.2 * h + 1.0);
        const int P = (W / cw) / 4;
        int row = H / h - 1;
        while (oy + row * h + menu->max_bounds.descent > H) --row;
        for (int k = 0; k < 4; ++k) {
            XSetForeground(d, gc, keys[k]);
            XFillRectangle(d, w, gc, K * k + 1, fill, static_cast<unsigned>(K - 2),
                           static_cast<unsigned>(H - 1 - fill));
            XSetForeground(d, gc, black);
            XDrawRectangle(d, w, gc, K * k, T, static_cast<unsigned>(K - 1), static_cast<unsigned>(H - 1 - T));
            const int x = ox + (P * k + 1) * cw, y = oy + row * h;
            unsigned long under = PixelAt(x, y);
            XSetFont(d, gc, menu->fid);
            XSetForeground(d, gc, black);
            XSetBackground(d, gc, under);
            XDrawImageString(d, w, gc, x, y, kLabels[k], static_cast<int>(std::strlen(kLabels[k])));
        }
        XSetFont(d, gc, text->fid);
    }
};

Raw gRaw;

void TypicalScreen(benchmark::State& state)
{
    for (auto _ : state) {
        LCDClear();
        for (int r = 0; r < 5; ++r) LCDSetPrintf(r, 0, "%s", kRows[r]);
        LCDMenu(kLabels[0], kLabels[1], kLabels[2], kLabels[3]);
        XSync(gLCDHandle->display, False);
    }
}
BENCHMARK(TypicalScreen)->Unit(benchmark::kMicrosecond);

void TypicalScreenRawXlib(benchmark::State& state)
{
    for (auto _ : state) {
        XSetForeground(gRaw.d, gRaw.gc, gRaw.black);
        XFillRectangle(gRaw.d, gRaw.w, gRaw.gc, 0, 0, static_cast<unsigned>(gRaw.W), static_cast<unsigned>(gRaw.H));
        for (int r = 0; r < 5; ++r) gRaw.Text(gRaw.text, r, 0, kRows[r], gRaw.white, gRaw.black);
        gRaw.Menu();
        XSync(gRaw.d, False);
    }
}
BENCHMARK(TypicalScreenRawXlib)->Unit(benchmark::kMicrosecond);

// drivetune's redraw: twenty outlined fields and eleven value rows.
void DrivetuneRedraw(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const int x = 10 + (i % 4) * 155, y = 10 + (i / 4) * 40;
            LCDArea(x, y, x + 140, y + 32, 0xFFFFFF, 0);
        }
        for (int r = 0; r < 11; ++r) LCDSetPrintf(r, 2, "Vv %6.3f  Tv %6.3f", 0.25 * r, 0.125 * r);
        XSync(gLCDHandle->display, False);
    }
}
BENCHMARK(DrivetuneRedraw)->Unit(benchmark::kMicrosecond);

// drivetune's redraw in raw Xlib; with `flushEach`, the refresh rule's work
// too: one flush and event check after each call.
void RawRedraw(benchmark::State& state, bool flushEach)
{
    char line[64];
    for (auto _ : state) {
        XSetForeground(gRaw.d, gRaw.gc, 0xFFFFFF);
        for (int i = 0; i < 20; ++i) {
            const int x = 10 + (i % 4) * 155, y = 10 + (i / 4) * 40;
            XDrawLine(gRaw.d, gRaw.w, gRaw.gc, x, y, x, y + 32);
            XDrawLine(gRaw.d, gRaw.w, gRaw.gc, x, y + 32, x + 140, y + 32);
            XDrawLine(gRaw.d, gRaw.w, gRaw.gc, x + 140, y + 32, x + 140, y);
            XDrawLine(gRaw.d, gRaw.w, gRaw.gc, x + 140, y, x, y);
            if (flushEach) XPending(gRaw.d);
        }
        for (int r = 0; r < 11; ++r) {
            std::snprintf(line, sizeof line, "Vv %6.3f  Tv %6.3f", 0.25 * r, 0.125 * r);
            gRaw.Text(gRaw.text, r, 2, line, gRaw.white, gRaw.black);
            if (flushEach) XPending(gRaw.d);
        }
        XSync(gRaw.d, False);
    }
}

void DrivetuneRedrawRawXlib(benchmark::State& state)
{
    RawRedraw(state, false);
}
BENCHMARK(DrivetuneRedrawRawXlib)->Unit(benchmark::kMicrosecond);

void DrivetuneRedrawRawXlibFlushEach(benchmark::State& state)
{
    RawRedraw(state, true);
}
BENCHMARK(DrivetuneRedrawRawXlibFlushEach)->Unit(benchmark::kMicrosecond);

void RefreshOnly(benchmark::State& state)
{
    for (auto _ : state) LCDRefresh3();
}
BENCHMARK(RefreshOnly)->Unit(benchmark::kMicrosecond);

void FlushOnly(benchmark::State& state)
{
    for (auto _ : state) {
        XDrawPoint(gRaw.d, gRaw.w, gRaw.gc, 1, 1);
        XFlush(gRaw.d);
    }
}
BENCHMARK(FlushOnly)->Unit(benchmark::kMicrosecond);

// The same redraw with AUTOREFRESH 0 (from the HDT LCD line) and one refresh at its end.
void DrivetuneRedrawOneRefresh(benchmark::State& state)
{
    AUTOREFRESH = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const int x = 10 + (i % 4) * 155, y = 10 + (i / 4) * 40;
            LCDArea(x, y, x + 140, y + 32, 0xFFFFFF, 0);
        }
        for (int r = 0; r < 11; ++r) LCDSetPrintf(r, 2, "Vv %6.3f  Tv %6.3f", 0.25 * r, 0.125 * r);
        LCDRefresh3();
        XSync(gLCDHandle->display, False);
    }
    AUTOREFRESH = 1;
}
BENCHMARK(DrivetuneRedrawOneRefresh)->Unit(benchmark::kMicrosecond);

// Font switches as the menu bar and the key map make them: by name and by family.
void FontSwitch(benchmark::State& state)
{
    for (auto _ : state) {
        LCDSetFontRaw(kMenuFont);
        LCDSetFont(2, 0);
        LCDSetFontSize(14);
    }
    XSync(gLCDHandle->display, False);
}
BENCHMARK(FontSwitch)->Unit(benchmark::kMicrosecond);

// The same switches with a fresh server lookup each time (no cache).
void FontSwitchUncachedReference(benchmark::State& state)
{
    char** names = nullptr;
    int count = 0;
    for (auto _ : state) {
        XFontStruct* a = XLoadQueryFont(gRaw.d, kMenuFont);
        names = XListFonts(gRaw.d, "-*-courier-medium-r-*-*-*-140-100-100-*-*-*", 100, &count);
        XFontStruct* b = XLoadQueryFont(gRaw.d, names[0]);
        XFreeFontNames(names);
        XFreeFont(gRaw.d, a);
        XFreeFont(gRaw.d, b);
    }
}
BENCHMARK(FontSwitchUncachedReference)->Unit(benchmark::kMicrosecond);

// A press on soft key 4 sent through XTest by another connection; the time until KEYGet returns.
void PressToKeyLatency(benchmark::State& state)
{
    std::mutex m;
    std::condition_variable cv;
    int go = 0;
    bool quit = false;
    std::atomic<long long> pressedAt{0};
    std::thread presser([&] {
        Display* d = XOpenDisplay(nullptr);
        const Window w = gRaw.w;
        int seen = 0;
        for (;;) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return go != seen || quit; });
            if (quit) break;
            seen = go;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let KEYGet block
            pressedAt = Clock::now().time_since_epoch().count();
            testkit::Touch(d, w, gRaw.W - 10, gRaw.H - 5);
        }
        XCloseDisplay(d);
    });
    for (auto _ : state) {
        {
            std::lock_guard lock(m);
            ++go;
        }
        cv.notify_one();
        const int code = KEYGet();
        const long long now = Clock::now().time_since_epoch().count();
        if (code != 8) state.SkipWithError("wrong key");
        state.SetIterationTime(static_cast<double>(now - pressedAt.load()) * 1e-9);
    }
    {
        std::lock_guard lock(m);
        quit = true;
    }
    cv.notify_one();
    presser.join();
}
BENCHMARK(PressToKeyLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

double CpuSeconds(const rusage& u)
{
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A child of this program that opens the display, reports its CPU time so far,
// then waits in KEYGet (or, with `spin`, polls KEYRead without pause as a
// reference) until a key comes.
int IdleChild(bool spin)
{
    LCDInit();
    KEYInit();
    LCDRefresh3();
    auto report = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("cpu %.6f\n", CpuSeconds(u));
        std::fflush(stdout);
    };
    report();
    if (spin)
        while (KEYRead() == 0) {
        }
    else
        KEYGet();
    report();
    return 0;
}

// CPU seconds that the child spent waiting `seconds` for a key.
double WaitingCpu(bool spin, int seconds)
{
    testkit::Child child(
        std::vector<std::string>{testkit::BinPath("bench_lcd"), spin ? "--spin-child" : "--idle-child"});
    auto cpuLine = [&child]() -> double {
        for (;;) {
            auto line = child.ReadLine(std::chrono::seconds(20));
            if (!line) return -1;
            if (line->rfind("cpu ", 0) == 0) return std::stod(line->substr(4));
        }
    };
    const double before = cpuLine();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    Display* d = XOpenDisplay(nullptr);
    Window w = testkit::FindWindow(d, "Talvik7", std::chrono::seconds(5));
    // The child's window lies on top of ours at the same place: the press goes to it.
    testkit::Touch(d, w, gRaw.W - 10, gRaw.H - 5);
    XCloseDisplay(d);
    const double after = cpuLine();
    child.Wait(std::chrono::seconds(10));
    return before < 0 || after < 0 ? -1 : after - before;
}

void IdleWaitInKEYGet(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) cpu = WaitingCpu(false, 10);
    state.counters["cpu_s_in_10s_wait"] = cpu;
}
BENCHMARK(IdleWaitInKEYGet)->Iterations(1)->Unit(benchmark::kSecond);

void SpinningPollReference(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) cpu = WaitingCpu(true, 2);
    state.counters["cpu_s_in_2s_wait"] = cpu;
}
BENCHMARK(SpinningPollReference)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--idle-child") == 0) return IdleChild(false);
    if (argc == 2 && std::strcmp(argv[1], "--spin-child") == 0) return IdleChild(true);

    lcdtest::Robot robot;
    if (LCDInit() != 0) return 1;
    KEYInit();
    LCDRefresh3();
    gRaw.Open();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gRaw.Close();
    LCDRelease();
    return 0;
}
