// camview end to end in both window sizes: a live test pattern of colour bars
// through every operation by real touches of the soft keys, read back from
// the window; the hue to mark switched; snapshots read back from their files;
// a camera that cannot be opened shown as a message; EXIT.
#include <gtest/gtest.h>  // first: X11 defines names that gtest uses

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "testkit.h"

using namespace std::chrono_literals;

namespace {

// GStreamer's 100 % colour bars: white, yellow, cyan, green, magenta, red,
// blue, seven bars over the picture's 320 pixels.
constexpr const char* kBars = "TALVIK_CAMERA_SOURCE=videotestsrc is-live=true pattern=smpte100";
constexpr int kMidY = 120;
int BarX(int bar)
{
    return 320 * bar / 7 + 320 / 14;
}
enum Bar { WHITE, YELLOW, CYAN, GREEN, MAGENTA, RED, BLUE };

struct Stage {
    testkit::TempRoot root;
    testkit::StubBin stubs;
    testkit::XServer x;
    explicit Stage(bool lcd)
    {
        root.WriteHdt("SOLVEN x 14\n");
        stubs.Add("fbset", lcd ? "echo 'mode \"480x320\"'" : "exit 0");
        stubs.Add("xdpyinfo", "echo '  dimensions:    1280x1024 pixels (433x347 millimeters)'");
        stubs.Add("xset", "true");
    }
};

class CamView : public testing::TestWithParam<bool> {};

}  // namespace

TEST_P(CamView, OperationsBySoftKeysSnapshotsAndExit)
{
    Stage s(GetParam());
    testkit::Child::Options o;
    o.env = {kBars};
    o.cwd = s.root.Dir();
    testkit::Child view({testkit::BinPath("camview")}, o);
    Display* d = s.x.Conn();
    Window w = testkit::FindWindow(d, "Talvik7");
    ASSERT_NE(w, 0U);
    int width = 0, height = 0;
    testkit::WindowSize(d, w, &width, &height);
    EXPECT_EQ(width, GetParam() ? 480 : 640);
    // The first key's label, sampled: it names the operation on show.
    auto label = [&] {
        std::vector<unsigned long> px;
        for (int y = height - 28; y < height - 2; y += 2)
            for (int x = 4; x < width / 4 - 4; x += 2) px.push_back(testkit::Pixel(d, w, x, y));
        return px;
    };
    // A touch; the first key's is taken once its label changes (the display keeps one touch at a time).
    auto key = [&](int k) {
        const auto before = label();
        testkit::Touch(d, w, width / 4 * k - width / 8, height - 10);
        if (k == 1) {
            EXPECT_TRUE(testkit::WaitFor([&] { return label() != before; }, 5s));
        }
    };
    auto shows = [&](int bar, unsigned long rgb) {
        return testkit::WaitFor([&] { return testkit::Pixel(d, w, BarX(bar), kMidY) == rgb; }, 5s);
    };
    EXPECT_TRUE(shows(WHITE, 0xFFFFFF));
    EXPECT_TRUE(shows(RED, 0xFF0000));
    EXPECT_TRUE(shows(BLUE, 0x0000FF));
    // The figures stand right of the picture: white text on black.
    EXPECT_TRUE(testkit::WaitFor(
        [&] {
            for (int y = 0; y < 80; ++y)
                for (int x = 330; x < 420; ++x)
                    if (testkit::Pixel(d, w, x, y) == 0xFFFFFF) return true;
            return false;
        },
        5s));

    key(1);  // Grey: (red + blue) / 4 + green / 2
    EXPECT_TRUE(shows(RED, 0x3F3F3F));
    EXPECT_TRUE(shows(YELLOW, 0xBEBEBE));
    key(3);  // snapshot of the grey picture
    ASSERT_TRUE(testkit::WaitFor([&] { return testkit::FileExists(s.root.Dir() + "/camview-001.pgm"); }, 5s));

    key(1);  // Sobel: flat inside a bar, bright where the grey changes (magenta 127 to red 63)
    EXPECT_TRUE(shows(RED, 0x000000));
    EXPECT_TRUE(testkit::WaitFor([&] { return testkit::Pixel(d, w, 320 * 5 / 7, kMidY) != 0; }, 5s));
    key(1);  // Laplace
    EXPECT_TRUE(shows(GREEN, 0x000000));
    key(1);  // Hue: the red bar marked in red on the grey picture
    EXPECT_TRUE(shows(RED, 0xFF0000));
    EXPECT_TRUE(shows(YELLOW, 0xBEBEBE));
    key(2);  // mark yellow instead
    EXPECT_TRUE(shows(YELLOW, 0xFFFF00));
    EXPECT_TRUE(shows(RED, 0x3F3F3F));
    key(3);
    const std::string ppm = s.root.Dir() + "/camview-002.ppm";
    ASSERT_TRUE(testkit::WaitFor([&] { return testkit::FileExists(ppm); }, 5s));
    key(1);  // back to the colour picture
    EXPECT_TRUE(shows(CYAN, 0x00FFFF));

    key(4);
    EXPECT_EQ(view.Wait(5s), 0) << view.Stderr();

    // The snapshots hold the pictures that were shown.
    const std::string header = "P6\n320 240\n255\n";
    std::string colour = testkit::ReadFile(ppm);
    ASSERT_EQ(colour.size(), header.size() + 320 * 240 * 3 + 1);
    EXPECT_EQ(colour.substr(0, header.size()), header);
    auto at = [&](const std::string& file, size_t hdr, int bar, int bytes) {
        return file.substr(hdr + static_cast<size_t>((kMidY * 320 + BarX(bar)) * bytes), static_cast<size_t>(bytes));
    };
    EXPECT_EQ(at(colour, header.size(), YELLOW, 3), std::string("\xFF\xFF\x00", 3));
    EXPECT_EQ(at(colour, header.size(), RED, 3), std::string("\x3F\x3F\x3F", 3));
    std::string grey = testkit::ReadFile(s.root.Dir() + "/camview-001.pgm");
    ASSERT_EQ(grey.substr(0, 15), "P5\n320 240\n255\n");
    EXPECT_EQ(at(grey, 15, RED, 1), "\x3F");
}

INSTANTIATE_TEST_SUITE_P(BothWindows, CamView, testing::Values(false, true), [](const testing::TestParamInfo<bool>& p) {
    return p.param ? "Lcd480x320" : "Window640x480";
});

TEST(CamViewFaults, ACameraThatCannotOpenIsShownAndExitStillWorks)
{
    Stage s(false);
    testkit::Child::Options o;
    o.env = {"TALVIK_CAMERA_SOURCE=nosuchcamerasrc"};
    o.cwd = s.root.Dir();
    testkit::Child view({testkit::BinPath("camview")}, o);
    Display* d = s.x.Conn();
    Window w = testkit::FindWindow(d, "Talvik7");
    ASSERT_NE(w, 0U);
    // The message line below the picture.
    EXPECT_TRUE(testkit::WaitFor(
        [&] {
            for (int x = 0; x < 200; ++x)
                for (int y = 250; y < 275; ++y)
                    if (testkit::Pixel(d, w, x, y) == 0xFFFFFF) return true;
            return false;
        },
        5s));
    // Tried again every second, said each time.
    EXPECT_TRUE(testkit::WaitFor(
        [&] {
            return view.Stderr().find("no element \"nosuchcamerasrc\"") !=
                   view.Stderr().rfind("no element \"nosuchcamerasrc\"");
        },
        5s));
    testkit::Touch(d, w, 560, 470);
    EXPECT_EQ(view.Wait(5s), 0);
}

TEST(CamViewFaults, CommandLineErrors)
{
    testkit::Child view({testkit::BinPath("camview"), "-x"});
    EXPECT_EQ(view.Wait(5s), 2);
    EXPECT_EQ(view.Stderr(), "usage: camview [-s SOURCE]\n");
}
