// Images on the display: size kinds, colour, grey and binary frames read back
// as screen units from a real Xvfb at depth 24 and 16, through shared memory
// and through the connection; clipping at the window's edges; the converted
// X image itself; the shared segment's life; a server that cannot attach it.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "improc.h"
#include "lcd_internal.h"

using namespace lcdtest;

namespace {

constexpr int kWinW = 640;  // the window on a screen without an LCD frame buffer
constexpr int kWinH = 480;

using Rgb = std::vector<unsigned char>;
using Units = std::vector<unsigned long>;

// A colour frame in which neighbouring pixels differ in every channel.
Rgb Pattern(int w, int h, int seed = 0)
{
    // The sizes are widened before they are multiplied, so the product is not formed in int.
    Rgb p(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* q = &p[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
            // The values wrap at 256: x = 40 gives 280, stored as 24. The seed shifts all three
            // channels, so a frame left over from an earlier call cannot pass for the new one.
            q[0] = static_cast<unsigned char>(x * 7 + seed);
            q[1] = static_cast<unsigned char>(y * 5 + x + seed * 3);
            q[2] = static_cast<unsigned char>((x ^ y) + seed * 5);
        }
    return p;
}

// The screen unit of a colour by the mask-scaling rule: each byte times
// mask / 255, fraction dropped, masked; cut to 16 bits below depth 24.
unsigned long Unit(Display* d, unsigned r, unsigned g, unsigned b)
{
    const Visual* v = DefaultVisual(d, DefaultScreen(d));
    const int depth = DefaultDepth(d, DefaultScreen(d));
    // At depth 16 a byte of 128 under the red mask 0xF800 scales to 31868, or 0x7C7C, and the mask
    // leaves 0x7800. Green gives 0x3E0 and blue 0xF, together the 0x7BEF that the grey test
    // expects.
    auto part = [depth](unsigned long mask, unsigned byte) {
        unsigned long p = static_cast<unsigned int>(byte * (static_cast<double>(mask) / 255.0)) & mask;
        return depth >= 24 ? p : p & 0xFFFF;
    };
    return part(v->red_mask, r) | part(v->green_mask, g) | part(v->blue_mask, b);
}

// Only the presence of the variable is switched. A test may call this between two puts, so the
// choice has to be made at each put and not once at start-up.
void SetPath(bool shared)
{
    if (shared)
        unsetenv("TALVIK_NO_SHM");
    else
        setenv("TALVIK_NO_SHM", "1", 1);
}

// Shared segments this process created that still exist.
int OwnSegments()
{
    // Linux lists the System V segments of the system here, one per line. The fifth column is the
    // process that created the segment, so segments of other programs are not counted.
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // header
    int n = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        f >> key >> id >> perms >> size >> cpid;
        n += cpid == getpid() ? 1 : 0;
    }
    return n;
}

// A window's units, row by row, as the server holds them.
Units SnapWindow(Display* conn, Window win, int x, int y, int w, int h)
{
    // The window is read over another connection, so whatever was drawn has to reach the server
    // before the picture is taken.
    if (gLCDHandle != nullptr) XSync(gLCDHandle->display, False);
    XImage* img = XGetImage(conn, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    Units out;
    if (img == nullptr) return out;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.push_back(XGetPixel(img, i, j));
    XDestroyImage(img);
    return out;
}

Units Snap(Robot& robot, int x = 0, int y = 0, int w = kWinW, int h = kWinH)
{
    return SnapWindow(robot.Conn(), robot.Win(), x, y, w, h);
}

// Number of units of a 160 x 120 frame at 0,0 that differ from `rgb` on `d`.
int WrongUnits(Display* d, const Units& u, const Rgb& rgb)
{
    int wrong = 0;
    for (size_t i = 0; i < u.size(); ++i) wrong += u[i] == Unit(d, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]) ? 0 : 1;
    return wrong;
}

// `canvas` (the whole window) with a frame of w x h put at x, y, clipped.
Units Paint(Display* d, Units canvas, int x, int y, int w, int h, const Rgb& rgb)
{
    // The canvas is a copy, so the caller's picture stays as it was. Clipping is done pixel by
    // pixel in plain int, which keeps places such as 65636 outside instead of wrapping them into
    // the window.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            int wx = x + i, wy = y + j;
            if (wx < 0 || wy < 0 || wx >= kWinW || wy >= kWinH) continue;
            const unsigned char* q =
                &rgb[(static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)) * 3];
            canvas[static_cast<size_t>(wy) * kWinW + static_cast<size_t>(wx)] = Unit(d, q[0], q[1], q[2]);
        }
    return canvas;
}

// Index and values of the first difference, for a readable failure.
std::string FirstDifference(const Units& got, const Units& want)
{
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " / " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "at " + std::to_string(i % kWinW) + "," + std::to_string(i / kWinW) + ": " + std::to_string(got[i]) +
                   " instead of " + std::to_string(want[i]);
    return "";
}

// One way to run the suite: the depth of the X screen and whether frames may go through shared
// memory.
struct Mode {
    int depth;
    bool shared;
};

// googletest finds this function by its name and argument type and uses it to describe the
// parameter in failures.
void PrintTo(const Mode& m, std::ostream* os)
{
    *os << "depth " << m.depth << (m.shared ? ", shared memory" : ", plain");
}

class LcdImage : public testing::TestWithParam<Mode> {
  protected:
    // The depth comes from the parameter, and the X server has to run before SetUp opens the
    // display on it.
    LcdImage() : robot(std::make_unique<Robot>("SOLVEN x 14\n", Hdmi(), GetParam().depth)) {}
    void SetUp() override
    {
        SetPath(GetParam().shared);
        ASSERT_EQ(LCDInit(), 0);
        d = gLCDHandle->display;
        // Stops at once if the server did not take the depth, because the expected units below are
        // worked out from it.
        ASSERT_EQ(DefaultDepth(d, DefaultScreen(d)), GetParam().depth);
        // A ground of its own, so that a frame's black pixels show as drawn.
        LCDArea(0, 0, kWinW, kWinH, 0x306090, 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a variable left set would switch later
        // tests to the plain path.
        unsetenv("TALVIK_NO_SHM");
        robot->SaveIfFailed();
    }
    // Runs `draw`, then checks the whole window against the ground with the frame put on it.
    void ExpectFrame(const std::function<void()>& draw, int x, int y, int w, int h, const Rgb& rgb)
    {
        // The wanted picture is built before drawing, from the window as it stands. Comparing the
        // whole window also catches pixels changed beside the frame.
        const Units want = Paint(d, Snap(*robot), x, y, w, h, rgb);
        draw();
        EXPECT_EQ(FirstDifference(Snap(*robot), want), "");
    }
    std::unique_ptr<Robot> robot;
    Display* d = nullptr;
};

// Test names may hold only letters, digits and underscores, so the text from PrintTo, with its
// comma and spaces, cannot serve here.
std::string ModeName(const testing::TestParamInfo<Mode>& info)
{
    return "Depth" + std::to_string(info.param.depth) + (info.param.shared ? "Shared" : "Plain");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Paths, LcdImage,
                         testing::Values(Mode{24, true}, Mode{24, false}, Mode{16, true}, Mode{16, false}), ModeName);

// Frames grow from 160 x 120 to 2592 x 1944 and then shrink again on one display, so a buffer kept
// from one call meets both a larger and a smaller frame in the next.
TEST_P(LcdImage, ColourFramesAtTheSizeKinds)
{
    // After start-up: 160 x 120 at the top-left corner.
    EXPECT_EQ(IM_TYPE, 0);
    Rgb small = Pattern(160, 120);
    ExpectFrame([&] { EXPECT_EQ(LCDImage(small.data()), 0); }, 0, 0, 160, 120, small);
    EXPECT_EQ(talvik::LCDImageLastShared(), GetParam().shared);

    ASSERT_EQ(LCDImageSize(1), 0);
    Rgb quarter = Pattern(320, 240, 1);
    ExpectFrame([&] { LCDImage(quarter.data()); }, 0, 0, 320, 240, quarter);

    // Larger than the window: what lies outside is cut off.
    ASSERT_EQ(LCDImageSize(5), 0);
    Rgb big = Pattern(2592, 1944, 2);
    ExpectFrame([&] { LCDImage(big.data()); }, 0, 0, 2592, 1944, big);
    // A smaller frame after a larger one (a kept segment is not reused wrongly).
    LCDImageSize(0);
    ExpectFrame([&] { LCDImage(small.data()); }, 0, 0, 160, 120, small);
}

// X carries coordinates in 16 bits, so 65536 + 100 would turn into 100 if it were passed on
// unchecked, and the frame would appear inside. The last row starts at -100000 and is 100010 wide:
// just its final 10 columns may show, at the left edge.
TEST_P(LcdImage, FramesOverTheWindowsEdgesAreClipped)
{
    struct Case {
        const char* what;
        int x, y, w, h;
    } cases[] = {
        {"past the right and bottom edges", 600, 440, 160, 120},
        {"past the left and top edges", -50, -30, 160, 120},
        {"an odd width over the left edge", -7, 5, 33, 9},
        {"a single pixel in the last corner", kWinW - 1, kWinH - 1, 1, 1},
        {"wholly outside", kWinW, 0, 10, 10},
        {"beyond what X coordinates carry (no wrap-around)", 65536 + 100, 65536 + 100, 50, 50},
        {"far to the left, reaching in", -100000, 10, 100010, 5},
    };
    int seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new seed for each row makes every frame differ from those already lying in the window.
        Rgb rgb = Pattern(c.w, c.h, ++seed);
        ExpectFrame([&] { EXPECT_EQ(LCDPutImageRGB(c.x, c.y, c.w, c.h, rgb.data()), 0); }, c.x, c.y, c.w, c.h, rgb);
    }
}

TEST_P(LcdImage, GreyAndBinaryFrames)
{
    // A grey 128 in both of its known units: the depth-24 value and the
    // depth-16 (5-6-5) value the scaling rule gives (not the top bits, 0x8410).
    const unsigned long grey128 = GetParam().depth == 24 ? 128UL * 65536 + 128 * 256 + 128 : 0x7BEF;
    // Sets the image module to 640 x 480, so that the check after LCDImageStart can tell an
    // untouched size from one changed to 64 x 48.
    ASSERT_EQ(IPSetSize(2), 0);
    ASSERT_EQ(LCDImageStart(100, 50, 64, 48), 0);
    std::vector<unsigned char> grey(64 * 48, 128);
    EXPECT_EQ(LCDImageGray(grey.data()), 0);
    Units inside = Snap(*robot, 100, 50, 64, 48);
    EXPECT_EQ(std::count(inside.begin(), inside.end(), grey128), 64 * 48);
    // The frame covers columns 100 to 163 and rows 50 to 97. These two places lie just outside it,
    // left of the first pixel and diagonally below the last.
    EXPECT_NE(Snap(*robot, 99, 50, 1, 1)[0], grey128);
    EXPECT_NE(Snap(*robot, 164, 98, 1, 1)[0], grey128);
    // A position and size of its own does not change the image module's size...
    EXPECT_EQ(IP_WIDTH, 640);
    EXPECT_EQ(IP_HEIGHT, 480);
    // ...a size kind does.
    ASSERT_EQ(LCDImageSize(1), 0);
    std::vector<unsigned char> ramp(320 * 240);
    // 251 does not divide the width of 320, so each row starts 69 values further than the one
    // above, and a wrong row length would show.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<unsigned char>(i % 251);
    Rgb ramp3;
    for (unsigned char v : ramp) ramp3.insert(ramp3.end(), {v, v, v});
    // The frame is wanted at 100,50 still, because a size kind changes the size and keeps the
    // place.
    ExpectFrame([&] { LCDImageGray(ramp.data()); }, 100, 50, 320, 240, ramp3);
    EXPECT_EQ(IP_WIDTH, 320);
    EXPECT_EQ(IP_HEIGHT, 240);

    // Binary: 0 clear (white), 1 set (black), any other byte one less.
    struct Case {
        // All five pairs follow one rule, the byte less one with wrap-around: 0 becomes 255, 1
        // becomes 0 and 129 becomes 128.
        unsigned char bin, shown;
    } cases[] = {{0, 255}, {1, 0}, {2, 1}, {129, 128}, {255, 254}};
    LCDImageStart(10, 10, 20, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bin));
        std::vector<unsigned char> bin(200, c.bin);
        EXPECT_EQ(LCDImageBinary(bin.data()), 0);
        Units u = Snap(*robot, 10, 10, 20, 10);
        EXPECT_EQ(std::count(u.begin(), u.end(), Unit(d, c.shown, c.shown, c.shown)), 200);
    }
}

TEST_P(LcdImage, BothPathsGiveTheSamePixels)
{
    Rgb rgb = Pattern(321, 77, 9);  // odd width: rows of 16-bit units are padded
    SetPath(true);
    LCDPutImageRGB(3, 4, 321, 77, rgb.data());
    // The flag describes the latest put, so it has to be saved before the plain one below
    // overwrites it.
    const bool sharedTaken = talvik::LCDImageLastShared();
    Units viaShared = Snap(*robot);
    // The ground is painted again between the two, so the second picture cannot pass thanks to
    // pixels left by the first.
    LCDArea(0, 0, kWinW, kWinH, 0x306090, 1);
    SetPath(false);
    LCDPutImageRGB(3, 4, 321, 77, rgb.data());
    EXPECT_FALSE(talvik::LCDImageLastShared());
    EXPECT_TRUE(sharedTaken) << "Xvfb is local and has MIT-SHM";
    EXPECT_EQ(FirstDifference(Snap(*robot), viaShared), "");
}

TEST_P(LcdImage, CreatedImageHoldsTheScreenUnits)
{
    // The layout is checked field by field because XPutImage interprets the bytes by these fields;
    // then each unit is compared with the value from Unit.
    const bool deep = GetParam().depth >= 24;
    // Rows: every red, every green, every blue value, then mixed ones.
    Rgb rgb(256 * 4 * 3, 0);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) {
            rgb[static_cast<size_t>((c * 256 + v) * 3 + c)] = static_cast<unsigned char>(v);
            // The fourth row mixes the channels as 3, 4 and 5 times the column, wrapping at 256.
            // Column 0x12 thus holds 0x36, 0x48 and 0x5A, the unit checked by hand below.
            rgb[static_cast<size_t>((3 * 256 + v) * 3 + c)] = static_cast<unsigned char>(v * (c + 3));
        }
    XImage* img = LCDCreateImage(d, DefaultScreen(d), rgb.data(), 256, 4);
    ASSERT_NE(img, nullptr);
    // The first byte of an int holding 1 tells the byte order of this machine, which is the order
    // the image has to declare.
    const int one = 1;
    EXPECT_EQ(img->byte_order, *reinterpret_cast<const char*>(&one) == 1 ? LSBFirst : MSBFirst);
    EXPECT_EQ(img->bitmap_bit_order, MSBFirst);
    EXPECT_EQ(img->format, ZPixmap);
    EXPECT_EQ(img->depth, GetParam().depth);
    EXPECT_EQ(img->bits_per_pixel, deep ? 32 : 16);
    EXPECT_EQ(img->bitmap_pad, deep ? 32 : 16);
    EXPECT_EQ(img->bytes_per_line, 256 * (deep ? 4 : 2));
    EXPECT_EQ(img->xoffset, 0);
    int wrong = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned char* q = &rgb[static_cast<size_t>((y * 256 + x) * 3)];
            wrong += XGetPixel(img, x, y) == Unit(d, q[0], q[1], q[2]) ? 0 : 1;
        }
    EXPECT_EQ(wrong, 0);
    if (deep) {
        EXPECT_EQ(XGetPixel(img, 0x12, 3), 0x36UL * 65536 + 0x48 * 256 + 0x5A);
    }
    // Xlib frees the image's data along with the structure, so the image must own a buffer apart
    // from rgb, which is still used below.
    XDestroyImage(img);

    // Refusal has to come before the pixels are read: the row of 32768 columns would need 98304
    // bytes, while rgb holds 3072. That width is also one more than a signed 16-bit number can
    // carry.
    struct Bad {
        const char* what;
        Display* display;
        int screen;
        const unsigned char* data;
        int w, h;
    } bad[] = {
        {"no display", nullptr, 0, rgb.data(), 4, 4},
        {"no such screen", d, 1, rgb.data(), 4, 4},
        {"negative screen", d, -1, rgb.data(), 4, 4},
        {"no data", d, 0, nullptr, 4, 4},
        {"zero width", d, 0, rgb.data(), 0, 4},
        {"negative height", d, 0, rgb.data(), 4, -1},
        {"wider than X carries", d, 0, rgb.data(), 32768, 1},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(LCDCreateImage(b.display, b.screen, b.data, b.w, b.h), nullptr);
    }
}

TEST_P(LcdImage, SegmentIsKeptOnceAndGoesWithTheDisplay)
{
    // The sizes go up, down and up again. Whether the old segment is reused or replaced, no more
    // than one may exist after a frame, and none on the plain path.
    for (int kind : {0, 2, 1, 2}) {
        LCDImageSize(kind);
        Rgb rgb = Pattern(IM_WIDTH, IM_LENGTH, kind);
        LCDImage(rgb.data());
        XSync(d, False);
        EXPECT_LE(OwnSegments(), GetParam().shared ? 1 : 0);
    }
    EXPECT_EQ(talvik::LCDImageLastShared(), GetParam().shared);
    // This closes the connection that d refers to, so the lines after the new start take the
    // display from gLCDHandle.
    LCDRelease();
    EXPECT_EQ(OwnSegments(), 0);
    // A display opened again gets a segment of its own.
    LCD_INITIAL = 0;
    // This works as a fresh start because LCD_INITIAL was put back to 0; otherwise the call would
    // answer 1 and open nothing.
    ASSERT_EQ(LCDInit(), 0);
    Rgb rgb = Pattern(160, 120);
    LCDImage(rgb.data());
    EXPECT_EQ(talvik::LCDImageLastShared(), GetParam().shared);
    Window again = testkit::FindWindow(robot->Conn(), "Talvik7");
    EXPECT_EQ(WrongUnits(gLCDHandle->display, SnapWindow(robot->Conn(), again, 0, 0, 160, 120), rgb), 0);
}

TEST(LcdImageKinds, SizeKindsAndExplicitPlaces)
{
    Robot robot;
    EXPECT_EQ(LCDInit(), 0);
    EXPECT_EQ(IM_TYPE, 0);
    EXPECT_EQ(IM_LEFT, 0);
    EXPECT_EQ(IM_TOP, 0);
    EXPECT_EQ(IM_WIDTH, 160);
    EXPECT_EQ(IM_LENGTH, 120);

    EXPECT_EQ(LCDImageStart(5, 6, 70, 80), 0);
    // An explicit place marks the type as 10, which is not a size kind: asking LCDImageSize for 10
    // is refused further down.
    EXPECT_EQ(IM_TYPE, 10);
    EXPECT_EQ(IM_LEFT, 5);
    EXPECT_EQ(IM_TOP, 6);
    EXPECT_EQ(IM_WIDTH, 70);
    EXPECT_EQ(IM_LENGTH, 80);

    // A refused kind is still stored in IM_TYPE, but the size stays that of the last accepted
    // kind. So the four refused rows after kind 5 keep 2592 x 1944, and kind 1 then works as
    // usual.
    struct Case {
        int kind, result, width, height;
    } cases[] = {{0, 0, 160, 120},   {1, 0, 320, 240},    {2, 0, 640, 480},   {3, 0, 1296, 730},
                 {4, 0, 1920, 1080}, {5, 0, 2592, 1944},  {7, 1, 2592, 1944}, {-1, 1, 2592, 1944},
                 {6, 1, 2592, 1944}, {10, 1, 2592, 1944}, {1, 0, 320, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(LCDImageSize(c.kind), c.result);
        EXPECT_EQ(IM_TYPE, c.kind);
        EXPECT_EQ(IM_WIDTH, c.width);
        EXPECT_EQ(IM_LENGTH, c.height);
        EXPECT_EQ(IM_LEFT, 5);  // the place stays
        EXPECT_EQ(IM_TOP, 6);
    }
}

TEST(LcdImageKinds, GreyConversionFillsExactlyTheColourBuffer)
{
    Robot robot;
    ASSERT_EQ(LCDInit(), 0);
    // Two negative sides multiply to a positive 15, so -3 by -5 checks that the sides are judged
    // one by one and not by their product.
    struct Case {
        int w, h;
        size_t written;  // pixels
    } cases[] = {{7, 5, 35}, {1, 1, 1}, {0, 5, 0}, {-3, 5, 0}, {-3, -5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        LCDImageStart(0, 0, c.w, c.h);
        std::vector<unsigned char> grey(64);
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<unsigned char>(i * 9 + 1);
        for (auto convert : {LCDConvertGray, LCDConvertGrey}) {
            // The buffer is larger than any of the frames and filled with 0xAA, a value the grey
            // data never takes, so a byte written too far would be seen.
            std::vector<unsigned char> rgb(3 * 64, 0xAA);
            EXPECT_EQ(convert(grey.data(), rgb.data()), 0);
            for (size_t i = 0; i < 64; ++i)
                for (size_t k = 0; k < 3; ++k)
                    ASSERT_EQ(rgb[3 * i + k], i < c.written ? grey[i] : 0xAA) << "byte " << 3 * i + k;
        }
    }
}

TEST(LcdImageKinds, NullDataDrawsNothingAndPutDoesNotRefresh)
{
    Robot robot;
    ASSERT_EQ(LCDInit(), 0);
    LCDArea(0, 0, kWinW, kWinH, 0x306090, 1);
    const Units before = Snap(robot);
    EXPECT_EQ(LCDImage(nullptr), 0);
    EXPECT_EQ(LCDImageGray(nullptr), 0);
    EXPECT_EQ(LCDImageBinary(nullptr), 0);
    EXPECT_EQ(LCDPutImageRGB(0, 0, 10, 10, nullptr), 0);
    EXPECT_EQ(LCDConvertGray(nullptr, nullptr), 0);
    EXPECT_EQ(Snap(robot), before);

    // The put leaves events queued; the frame calls drain them (AUTOREFRESH).
    Rgb rgb = Pattern(160, 120);
    struct Case {
        const char* what;
        std::function<void()> call;
        bool drains;
    } cases[] = {
        {"LCDPutImageRGB", [&] { LCDPutImageRGB(0, 0, 160, 120, rgb.data()); }, false},
        {"LCDImage", [&] { LCDImage(rgb.data()); }, true},
        {"LCDImageGray", [&] { LCDImageGray(rgb.data()); }, true},
        {"LCDImageBinary", [&] { LCDImageBinary(rgb.data()); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The press is queued at the server, and gMouseButton changes only when a call takes
        // events in. Still 0 after the call means that nothing was drained.
        gMouseButton = 0;
        robot.Touch(300, 300);
        c.call();
        EXPECT_EQ(gMouseButton, c.drains ? 1 : 0);
        // Empties the queue, so that the press left by a put without refresh cannot count for the
        // next row.
        LCDRefresh3();
    }
}

TEST(LcdImageKinds, ShallowScreenIsRefusedWithTheMessage)
{
    Robot robot("SOLVEN x 14\n", Hdmi(), 8);
    ASSERT_EQ(LCDInit(), 0);
    Display* d = gLCDHandle->display;
    Rgb rgb = Pattern(160, 120);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LCDCreateImage(d, DefaultScreen(d), rgb.data(), 160, 120), nullptr);
    const Units before = Snap(robot);
    EXPECT_EQ(LCDImage(rgb.data()), 0);
    EXPECT_EQ(Snap(robot), before);
    // One message, one line: the second does not run into the first.
    const std::string message = "This program does not support displays with a depth less than 15.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message + message);
}

TEST(LcdImageKinds, WithoutADisplayNothingHappens)
{
    testkit::StubBin stubs;
    stubs.Add("xset", "true");
    // A display number with no server behind it: the image calls have to answer 0 and leave the
    // handle null.
    setenv("DISPLAY", ":9999", 1);
    Rgb rgb = Pattern(160, 120);
    EXPECT_EQ(LCDImageSize(1), 0);
    EXPECT_EQ(LCDImage(rgb.data()), 0);
    EXPECT_EQ(LCDImageGray(rgb.data()), 0);
    EXPECT_EQ(LCDImageBinary(rgb.data()), 0);
    EXPECT_EQ(LCDPutImageRGB(0, 0, 160, 120, rgb.data()), 0);
    EXPECT_EQ(gLCDHandle, nullptr);
}

// Shared memory needs a server on the same machine, which is judged by the name alone. Names
// starting with a colon, "unix:" or a socket path count as local; "localhost:10.0" does not, since
// such a name may lead through a forwarded connection to another machine.
TEST(LcdImageKinds, LocalDisplayNames)
{
    struct Case {
        const char* name;
        bool local;
    } cases[] = {
        {":0", true},
        {":1.0", true},
        {"unix:0", true},
        {"/tmp/launch-x/org.x:0", true},
        {"localhost:10.0", false},
        {"robot:0", false},
        {"[::1]:0", false},
        {"", false},
        {"0", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(talvik::LCDImageDisplayIsLocal(c.name), c.local) << (c.name ? c.name : "null");
}

// A server in an IPC namespace of its own cannot attach this process's
// segment: the frame must still arrive, through the connection.
TEST(LcdImageRefused, ServerThatCannotAttachGetsThePlainPath)
{
    // Creating an IPC namespace needs rights or kernel support that may be lacking; the test is
    // then skipped, not failed.
    if (std::system("unshare --ipc true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no IPC namespaces here";
    std::string xvfb;
    {
        FILE* p = popen("command -v Xvfb", "r");
        char buf[256] = "";
        if (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) xvfb = buf;
        if (p != nullptr) pclose(p);
    }
    while (!xvfb.empty() && xvfb.back() == '\n') xvfb.pop_back();
    ASSERT_FALSE(xvfb.empty());
    testkit::TempRoot root;
    root.WriteHdt("SOLVEN x 14\n");
    testkit::StubBin stubs;
    // exec replaces the shell by the server instead of leaving it as a parent, so the process that
    // was started is the one that can be stopped later.
    stubs.Add("Xvfb", "exec unshare --ipc '" + xvfb + "' \"$@\"");
    stubs.Add("fbset", "exit 1");
    stubs.Add("xdpyinfo", "echo '  dimensions:    1280x1024 pixels (433x347 millimeters)'");
    stubs.Add("xset", "true");
    unsetenv("TALVIK_NO_SHM");
    testkit::XServer server;
    ASSERT_EQ(LCDInit(), 0);
    Display* d = gLCDHandle->display;
    // The second frame checks that the first refusal does no lasting harm: it too has to arrive in
    // full by the plain path.
    for (int seed : {1, 2}) {
        Rgb rgb = Pattern(160, 120, seed);
        EXPECT_EQ(LCDImage(rgb.data()), 0);
        EXPECT_FALSE(talvik::LCDImageLastShared());
        Window w = testkit::FindWindow(server.Conn(), "Talvik7");
        EXPECT_EQ(WrongUnits(d, SnapWindow(server.Conn(), w, 0, 0, 160, 120), rgb), 0);
    }
    // The segment the server could not attach must be removed as well, although no frame ever went
    // through it.
    EXPECT_EQ(OwnSegments(), 0);
}
