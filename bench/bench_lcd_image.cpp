// bench_lcd_image.cpp - one 640 x 480 colour frame into the display window:
// LCDImage through the connection and through shared memory, next to a raw
// XPutImage (and a raw XShmPutImage) of an image converted once beforehand.
// Every iteration ends with XSync, so each figure is a frame that has reached
// the server's screen.
// Depends on: lcd (LCDImage, LCDCreateImage), lcd_image_internal.h (the way taken),
// lcd_testing.h (the robot's display), Xlib, Xext.
#include "lcd_testing.h"  // first: it brings gtest, whose names X11's macros would change

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lcd.h"
#include "lcd_image_internal.h"

namespace {

constexpr int W = 640;
constexpr int H = 480;

// One private X server and one open display for the whole run.
struct Stage {
    lcdtest::Robot robot;
    std::vector<unsigned char> frame = std::vector<unsigned char>(static_cast<size_t>(W) * H * 3);
    bool ready = false;
    Stage()
    {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                unsigned char* p = &frame[static_cast<size_t>(y * W + x) * 3];
                p[0] = static_cast<unsigned char>(x);
                p[1] = static_cast<unsigned char>(y);
                p[2] = static_cast<unsigned char>(x ^ y);
            }
        ready = LCDInit() == 0 && gLCDHandle->width >= W && gLCDHandle->height >= H;
    }
};

Stage& TheStage()
{
    // Built on the first call, so the server starts with the first benchmark that runs and the
    // later ones share it.
    static Stage stage;
    return stage;
}

LCDHandle* Ready(benchmark::State& state)
{
    if (!TheStage().ready) {
        state.SkipWithError("no display");
        return nullptr;
    }
    return gLCDHandle;
}

void BM_RawXPutImage(benchmark::State& state)
{
    LCDHandle* h = Ready(state);
    if (h == nullptr) return;
    XImage* img = LCDCreateImage(h->display, h->screenNum, TheStage().frame.data(), W, H);
    for (auto _ : state) {
        XPutImage(h->display, h->window, h->gc, img, 0, 0, 0, 0, W, H);
        XSync(h->display, False);
    }
    XDestroyImage(img);
    state.SetItemsProcessed(state.iterations());
}

void BM_RawXShmPutImage(benchmark::State& state)
{
    LCDHandle* h = Ready(state);
    if (h == nullptr) return;
    Display* d = h->display;
    XShmSegmentInfo info{};
    // No pixel memory yet: the image is made first because its bytes_per_line gives the size of
    // the segment.
    XImage* img = XShmCreateImage(d, DefaultVisual(d, h->screenNum), 24, ZPixmap, nullptr, &info, W, H);
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * H, IPC_CREAT | 0600);
    info.shmaddr = img->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // Marked for removal at once, so the kernel frees the segment after the last detach even if
    // the run dies early; Linux still lets the server attach by id meanwhile.
    shmctl(info.shmid, IPC_RMID, nullptr);
    XImage* plain = LCDCreateImage(d, h->screenNum, TheStage().frame.data(), W, H);
    // A plain byte copy, which relies on both images having the same row length and pixel layout.
    std::memcpy(img->data, plain->data, static_cast<size_t>(img->bytes_per_line) * H);
    XDestroyImage(plain);
    XShmAttach(d, &info);
    for (auto _ : state) {
        XShmPutImage(d, h->window, h->gc, img, 0, 0, 0, 0, W, H, False);
        XSync(d, False);
    }
    XShmDetach(d, &info);
    // Waits until the server has handled the detach before the memory is unmapped here.
    XSync(d, False);
    shmdt(info.shmaddr);
    // These pointers lead to unmapped memory and to a local variable, so they are cleared before
    // the image is destroyed.
    img->data = nullptr;
    img->obdata = nullptr;
    XDestroyImage(img);
    state.SetItemsProcessed(state.iterations());
}

void LCDImageFrames(benchmark::State& state, bool shared)
{
    LCDHandle* h = Ready(state);
    if (h == nullptr) return;
    if (shared)
        unsetenv("TALVIK_NO_SHM");
    else
        setenv("TALVIK_NO_SHM", "1", 1);
    LCDImageSize(2);
    // An untimed first frame shows which path LCDImage takes, so that a fallback is not reported
    // under the wrong name.
    LCDImage(TheStage().frame.data());
    if (talvik::LCDImageLastShared() != shared) {
        state.SkipWithError(shared ? "no shared memory here" : "the plain path was not taken");
        return;
    }
    for (auto _ : state) {
        LCDImage(TheStage().frame.data());
        XSync(h->display, False);
    }
    unsetenv("TALVIK_NO_SHM");
    state.SetItemsProcessed(state.iterations());
}

void BM_LCDImage_Plain(benchmark::State& state)
{
    LCDImageFrames(state, false);
}
void BM_LCDImage_Shared(benchmark::State& state)
{
    LCDImageFrames(state, true);
}

}  // namespace

// Wall time is used because the server draws in another process, whose work this process's CPU
// time would miss.
BENCHMARK(BM_RawXPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LCDImage_Plain)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LCDImage_Shared)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawXShmPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
