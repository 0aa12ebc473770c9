// camview.cpp - the camera's live picture on the touch screen with one image
// operation, its frame rate and its latency.
//
//   camview [-s SOURCE]
//
// The picture is 320 x 240 at the window's top-left corner; the figures stand
// to its right. Soft keys: the first shows the operation on show and switches
// to the next (Colour, Grey, Sobel, Laplace, Hue: the pixels of one hue marked
// on the grey picture), the second switches the hue to mark (red, yellow,
// green, blue), the third saves the picture on show as a Netpbm file in the
// working folder (camview-NNN.ppm or .pgm, the next free number), EXIT ends. The camera is the named
// source (TALVIK_CAMERA_SOURCE, the HDT file's VIDEO line, the robot's own
// camera) unless -s names one. A camera that fails or cannot be opened is
// shown as a message and opened again every second.
//
// Latency is the time from the frame's timestamp to the moment the X server
// has taken the picture (after LCDSync), the median of the last second's frames.
//
// Depends on: camera.h (frames), improc.h (grey, edges, hue, files), lcd.h
// and key.h (the window, text, soft keys), lcd_grid_internal.h (the text grid,
// the wait for the server).
#include <time.h>  // Required for: clock_gettime

#include <algorithm>  // Required for: std::nth_element
#include <array>      // Required for: std::array
#include <cstdio>     // Required for: fprintf, snprintf
#include <cstdlib>    // Required for: abs
#include <cstring>    // Required for: strcmp
#include <deque>      // Required for: the last second's frames
#include <string>     // Required for: std::string
#include <thread>     // Required for: sleep_for
#include <unistd.h>   // Required for: access
#include <vector>     // Required for: the image buffers

#include "lcd_grid_internal.h"
#include "talvik.h"

namespace {

constexpr int kSize = 1;  // 320 x 240
constexpr int kInfoX = 332;
constexpr int kMessageY = 252;
constexpr int kFontCourier = 2, kFontBold = 1;
constexpr int kSmallFont = 8, kLargeFont = 10;
constexpr int kLargeFromWidth = 640;
constexpr int kHueBand = 12;  // hue steps either side of the target (42 steps a sixth)
constexpr long long kRetryUs = 1000000;
constexpr const char* kUsage = "usage: camview [-s SOURCE]\n";

enum Op { COLOUR, GREY, SOBEL, LAPLACE, HUE, kOps };
constexpr const char* kOpNames[kOps] = {"Colour", "Grey", "Sobel", "Laplace", "Hue"};

struct Target {
    const char* name;
    unsigned char hue;
    int rgb;
};
constexpr Target kTargets[] = {
    {"red", 42, 0xFF0000}, {"yellow", 84, 0xFFFF00}, {"green", 126, 0x00FF00}, {"blue", 210, 0x0000FF}};

long long NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The view's state: what is shown and how it went.
struct View {
    Op op = COLOUR;
    size_t target = 0;
    bool open = false;
    long long retryAt = 0;
    std::string source;  // empty: the named source
    std::vector<unsigned char> rgb, grey, work, out, hue, sat, inten, mask;
    std::deque<long long> shown;      // display times of the last second's frames
    std::deque<long long> latencies;  // and their latencies
    int marked = 0;                   // per mille of pixels of the target hue
    int infoColumn = 0;
    int messageRow = 0;
};

// The window and its text grid now (the display is open while the program runs).
talvik::LCDGrid Grid()
{
    talvik::LCDGrid g;
    g.charWidth = 1;
    g.charHeight = 1;
    talvik::LCDCurrentGrid(&g);
    return g;
}

int Column(int x)
{
    const talvik::LCDGrid g = Grid();
    return (x - g.originX + g.charWidth - 1) / g.charWidth;
}

int Row(int y)
{
    const talvik::LCDGrid g = Grid();
    return (y - g.originY + g.charHeight - 1) / g.charHeight;
}

void Info(const View& v, int row, const std::string& text)
{
    const talvik::LCDGrid g = Grid();
    const int width = (g.width - kInfoX) / g.charWidth;
    LCDSetPrintf(row, v.infoColumn, "%-*.*s", width, width, text.c_str());
}

void Message(const View& v, const std::string& text)
{
    const talvik::LCDGrid g = Grid();
    const int width = g.width / g.charWidth - 1;
    LCDSetPrintf(v.messageRow, 0, "%-*.*s", width, width, text.c_str());
}

void Menu(const View& v)
{
    LCDMenu(kOpNames[v.op], kTargets[v.target].name, "Snap", "EXIT");
}

// The median of the last second's latencies, in milliseconds.
double MedianMs(const std::deque<long long>& values)
{
    if (values.empty()) return 0;
    std::vector<long long> v(values.begin(), values.end());
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return static_cast<double>(v[v.size() / 2]) / 1000.0;
}

void ShowFigures(View& v)
{
    char line[64];
    const double seconds = v.shown.size() > 1 ? static_cast<double>(v.shown.back() - v.shown.front()) / 1e6 : 0.0;
    std::snprintf(line, sizeof line, "fps %.1f", seconds > 0 ? static_cast<double>(v.shown.size() - 1) / seconds : 0.0);
    Info(v, 2, line);
    std::snprintf(line, sizeof line, "latency %.0f ms", MedianMs(v.latencies));
    Info(v, 3, line);
    if (v.op == HUE) {
        std::snprintf(line, sizeof line, "%s %d.%d %%", kTargets[v.target].name, v.marked / 10, v.marked % 10);
        Info(v, 4, line);
    } else {
        Info(v, 4, "");
    }
}

bool Open(View& v)
{
    const int r = v.source.empty() ? CAMInit(kSize) : CAMOpen(v.source.c_str(), 320, 240);
    v.open = r == 0;
    if (!v.open) {
        v.retryAt = NowUs() + kRetryUs;
        Message(v, std::string("camera: ") + CAMError());
    } else {
        Message(v, "");
    }
    return v.open;
}

// One frame through the operation on show onto the screen; false when the camera failed.
bool ShowFrame(View& v)
{
    const bool greyIn = v.op == GREY || v.op == SOBEL || v.op == LAPLACE;
    if ((greyIn ? CAMGetGray(v.grey.data()) : CAMGet(v.rgb.data())) != 0) {
        CAMRelease();
        v.open = false;
        v.retryAt = NowUs() + kRetryUs;
        Message(v, std::string("camera: ") + CAMError());
        return false;
    }
    const long long frameTime = CAMFrameTime;
    switch (v.op) {
    case COLOUR:
        LCDImage(v.rgb.data());
        break;
    case GREY:
        LCDImageGray(v.grey.data());
        break;
    case SOBEL:
        IPSobel(v.grey.data(), v.work.data());
        LCDImageGray(v.work.data());
        break;
    case LAPLACE:
        IPLaplace(v.grey.data(), v.work.data());  // the first and last rows stay 0
        LCDImageGray(v.work.data());
        break;
    case HUE: {
        IPCol2HSI(v.rgb.data(), v.hue.data(), v.sat.data(), v.inten.data());
        const int want = kTargets[v.target].hue;
        int count = 0;
        for (size_t i = 0; i < v.mask.size(); ++i) {
            int d = std::abs(static_cast<int>(v.hue[i]) - want);
            d = std::min(d, 252 - d);  // the hue circle
            v.mask[i] = v.hue[i] != 0 && d <= kHueBand ? 1 : 0;
            count += v.mask[i];
        }
        v.marked = static_cast<int>(static_cast<long long>(count) * 1000 / static_cast<long long>(v.mask.size()));
        IPOverlayGray(v.inten.data(), v.mask.data(), kTargets[v.target].rgb, v.out.data());
        LCDImage(v.out.data());
        break;
    }
    case kOps:
        break;
    }
    talvik::LCDSync();
    const long long now = NowUs();
    v.shown.push_back(now);
    v.latencies.push_back(frameTime > 0 ? now - frameTime : 0);
    while (!v.shown.empty() && now - v.shown.front() > 1000000) {
        v.shown.pop_front();
        v.latencies.pop_front();
    }
    return true;
}

// The picture on show as camview-NNN.ppm (colour) or .pgm (grey), the first free number.
void Snapshot(View& v)
{
    const bool colour = v.op == COLOUR || v.op == HUE;
    const unsigned char* image = v.op == COLOUR ? v.rgb.data()
                                 : v.op == HUE  ? v.out.data()
                                 : v.op == GREY ? v.grey.data()
                                                : v.work.data();
    // One numbering for both kinds: camview-001.pgm, then camview-002.ppm.
    char name[32], other[32];
    for (int n = 1; n < 1000; ++n) {
        std::snprintf(name, sizeof name, "camview-%03d.%s", n, colour ? "ppm" : "pgm");
        std::snprintf(other, sizeof other, "camview-%03d.%s", n, colour ? "pgm" : "ppm");
        if (access(name, F_OK) != 0 && access(other, F_OK) != 0) break;
    }
    IPSetSize(kSize);
    const int r = colour ? IPWriteFile(name, image) : IPWriteFileGray(name, image);
    Message(v, r == 0 ? std::string("saved ") + name : std::string("cannot write ") + name);
    if (r != 0) std::fprintf(stderr, "camview: cannot write %s\n", name);
}

}  // namespace

int main(int argc, char** argv)
{
    View v;
    if (argc == 3 && std::strcmp(argv[1], "-s") == 0) {
        v.source = argv[2];
    } else if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    IPSetSize(kSize);
    v.rgb.assign(static_cast<size_t>(IP_SIZE), 0);
    v.out.assign(static_cast<size_t>(IP_SIZE), 0);
    for (auto* plane : {&v.grey, &v.work, &v.hue, &v.sat, &v.inten, &v.mask})
        plane->assign(static_cast<size_t>(IP_PIXELS), 0);

    LCDInit();
    LCDSetFontSize(Grid().width >= kLargeFromWidth ? kLargeFont : kSmallFont);
    LCDSetFont(kFontCourier, kFontBold);
    LCDClear();
    LCDImageSize(kSize);  // at the window's top-left corner
    v.infoColumn = Column(kInfoX);
    v.messageRow = Row(kMessageY);
    Info(v, 0, "camview");
    Info(v, 1, std::string("op ") + kOpNames[v.op]);
    Menu(v);
    Open(v);

    for (;;) {
        if (v.open) {
            ShowFrame(v);
        } else if (NowUs() >= v.retryAt) {
            Open(v);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ShowFigures(v);
        const int key = KEYRead();
        if (key == KEY4) break;
        if (key == KEY1) {
            v.op = static_cast<Op>((v.op + 1) % kOps);
            Info(v, 1, std::string("op ") + kOpNames[v.op]);
            Menu(v);
        } else if (key == KEY2) {
            v.target = (v.target + 1) % std::size(kTargets);
            Menu(v);
        } else if (key == KEY3) {
            Snapshot(v);
        }
    }
    CAMRelease();
    LCDRelease();
    return 0;
}
