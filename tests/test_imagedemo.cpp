// imagedemo end to end: a PPM file of two colours shown as the picture, its
// grey image, its edges and its hue by real touches of the soft keys, read
// back from the window; EXIT; the command-line errors.
#include <gtest/gtest.h>  // first: X11 defines names that gtest uses

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit.h"

using namespace std::chrono_literals;

namespace {

// The image's place in the 640 x 480 window, and the soft keys' centres.
constexpr int X0 = 160, Y0 = 52;
int KeyX(int k)
{
    return 160 * k - 80;
}
constexpr int KEY_Y = 470;

struct Stage {
    testkit::TempRoot root;
    testkit::StubBin stubs;
    testkit::XServer x;
    Stage()
    {
        root.WriteHdt("SOLVEN x 14\n");
        stubs.Add("fbset", "exit 1");
        stubs.Add("xdpyinfo", "echo '  dimensions:    1280x1024 pixels (433x347 millimeters)'");
        stubs.Add("xset", "true");
    }
};

// Left half (200, 100, 40), right half (20, 60, 220).
std::string TwoColourPpm()
{
    std::string ppm = "P6\n320 240\n255\n";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ppm += x < 160 ? std::string("\xC8\x64\x28", 3) : std::string("\x14\x3C\xDC", 3);
    return ppm;
}

}  // namespace

TEST(ImageDemo, ViewsBySoftKeysThenExit)
{
    Stage s;
    const std::string file = s.root.Dir() + "/two.ppm";
    testkit::WriteFile(file, TwoColourPpm());
    testkit::Child demo({testkit::BinPath("imagedemo"), file});
    Display* d = s.x.Conn();
    Window w = testkit::FindWindow(d, "Talvik7");
    ASSERT_NE(w, 0U);
    auto shows = [&](int px, int py, unsigned long rgb) {
        return testkit::WaitFor([&] { return testkit::Pixel(d, w, px, py) == rgb; }, 5s);
    };
    const int left = X0 + 40, right = X0 + 280, mid = Y0 + 120;
    EXPECT_TRUE(shows(left, mid, 0xC86428));
    EXPECT_TRUE(shows(right, mid, 0x143CDC));

    // Grey: (red + blue) / 4 + green / 2.
    testkit::Touch(d, w, KeyX(1), KEY_Y);
    EXPECT_TRUE(shows(left, mid, 0x6E6E6E));
    EXPECT_TRUE(shows(right, mid, 0x5A5A5A));

    // Edges: dark on flat ground, light where the halves meet.
    testkit::Touch(d, w, KeyX(2), KEY_Y);
    EXPECT_TRUE(shows(left, mid, 0x000000));
    EXPECT_NE(testkit::Pixel(d, w, X0 + 160, mid), 0x000000UL);

    // Hue: the left half lies between red and yellow (full red, no blue), the
    // right between cyan and blue (full blue).
    testkit::Touch(d, w, KeyX(3), KEY_Y);
    EXPECT_TRUE(testkit::WaitFor([&] { return (testkit::Pixel(d, w, left, mid) >> 16) == 0xFF; }, 5s));
    EXPECT_EQ(testkit::Pixel(d, w, left, mid) & 0xFF, 0UL);
    EXPECT_EQ(testkit::Pixel(d, w, right, mid) & 0xFF, 0xFFUL);

    // The key of the view on show goes back to the picture.
    testkit::Touch(d, w, KeyX(3), KEY_Y);
    EXPECT_TRUE(shows(left, mid, 0xC86428));

    testkit::Touch(d, w, KeyX(4), KEY_Y);
    EXPECT_EQ(demo.Wait(5s), 0);
}

TEST(ImageDemo, TestPatternWithoutAFile)
{
    Stage s;
    testkit::Child demo({testkit::BinPath("imagedemo")});
    Display* d = s.x.Conn();
    Window w = testkit::FindWindow(d, "Talvik7");
    ASSERT_NE(w, 0U);
    // The first colour bar is white, the last black.
    EXPECT_TRUE(testkit::WaitFor([&] { return testkit::Pixel(d, w, X0 + 20, Y0 + 60) == 0xFFFFFF; }, 5s));
    testkit::Touch(d, w, KeyX(4), KEY_Y);
    EXPECT_EQ(demo.Wait(5s), 0);
}

TEST(ImageDemo, CommandLineErrors)
{
    Stage s;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"/nonexistent/none.ppm"}, 1, "imagedemo: cannot read /nonexistent/none.ppm\n"},
        {{"a.ppm", "b.ppm"}, 2, "usage: imagedemo [FILE.ppm | FILE.pgm]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{testkit::BinPath("imagedemo")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testkit::Child demo(argv);
        EXPECT_EQ(demo.Wait(5s), c.status);
        EXPECT_NE(demo.Stderr().find(c.message), std::string::npos) << demo.Stderr();
    }
}
