// The simulated camera: its picture in-process (the renderer is a pure
// function of the scene and the pose), the world file's coloured boxes, and
// the stream boardsim serves, opened by the library's camera module through
// the same GStreamer path as a real camera (a source description, the HDT
// file's VIDEO line that --sysroot writes), whole frames for a slow reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boardsim_child.h"
#include "camera.h"
#include "camera_render.h"
#include "testkit.h"

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace {

// A pixel reads as red: strong red, little green and blue.
bool Red(const unsigned char* p)
{
    return p[0] > 100 && p[0] > 2 * p[1] && p[0] > 2 * p[2];
}

// The share of red pixels in the frame's middle (a 20 x 20 patch).
double RedInMiddle(const Bytes& rgb, int w, int h)
{
    int red = 0, all = 0;
    for (int y = h / 2 - 10; y < h / 2 + 10; ++y)
        for (int x = w / 2 - 10; x < w / 2 + 10; ++x, ++all)
            red += Red(&rgb[(static_cast<size_t>(y) * w + x) * 3]) ? 1 : 0;
    return static_cast<double>(red) / all;
}

// The mean column of the red pixels, -1 when there are none.
double RedColumn(const Bytes& rgb, int w, int h)
{
    double sum = 0;
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (Red(&rgb[(static_cast<size_t>(y) * w + x) * 3])) {
                sum += x;
                ++n;
            }
    return n == 0 ? -1 : sum / static_cast<double>(n);
}

// A 2 x 2 m room with a red box 200 mm tall whose near face is 700 mm ahead of the
// robot's centre at (800, 1000), and a blue one behind it.
constexpr const char* kWorld = "room 2000 2000\n"
                               "box 1500 900 1600 1100 red 200\n"
                               "box 100 900 200 1100 blue\n"
                               "robot 800 1000 0\n";

boardsim::CamScene Scene()
{
    boardsim::CamScene s;
    s.boxes.push_back(boardsim::CamBox{1500, 900, 1600, 1100, 0xd02020, 200});
    s.boxes.push_back(boardsim::CamBox{100, 900, 200, 1100, 0x2040d0, 300});
    return s;
}

}  // namespace

TEST(SimCamera, ARedBoxAheadIsRedInTheMiddleAndNotWhenTurnedAway)
{
    struct Case {
        double heading;  // degrees
        bool redInMiddle;
        int side;  // where the red lies: -1 left half, 0 in the middle, 1 right half, 2 nowhere
    };
    const Case cases[] = {
        {0, true, 0},      // straight ahead
        {180, false, 2},   // turned away: the blue box and the wall
        {90, false, 2},    // looking along the box's side
        {20, false, 1},    // turned left: the box lies to the right
        {-20, false, -1},  // turned right: to the left
    };
    boardsim::CamSettings cam;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Bytes rgb;
        boardsim::CamRender(Scene(), cam, boardsim::CamPoseOf(cam, 800, 1000, c.heading * 3.141592653589793 / 180),
                            &rgb);
        ASSERT_EQ(rgb.size(), size_t{320 * 240 * 3});
        EXPECT_EQ(RedInMiddle(rgb, 320, 240) > 0.9, c.redInMiddle);
        double col = RedColumn(rgb, 320, 240);
        if (c.side == 2) {
            EXPECT_LT(col, 0);
        }
        if (c.side == 0) {
            EXPECT_NEAR(col, 160, 3);
        }
        if (c.side == 1) {
            EXPECT_GT(col, 200);
        }
        if (c.side == -1) {
            EXPECT_GE(col, 0);
            EXPECT_LT(col, 120);
        }
    }
}

TEST(SimCamera, TheBoxsHeightAndDistanceSetItsSizeInThePicture)
{
    // A box 200 mm tall seen from 120 mm up: its near face reaches above the horizon,
    // by focal x 80 / depth; nearer, it is larger.
    boardsim::CamSettings cam;
    auto redRows = [&](double x) {
        Bytes rgb;
        boardsim::CamRender(Scene(), cam, boardsim::CamPose{x, 1000, 0}, &rgb);
        int top = -1, bottom = -1;
        for (int y = 0; y < 240; ++y)
            if (Red(&rgb[(static_cast<size_t>(y) * 320 + 160) * 3])) {
                if (top < 0) top = y;
                bottom = y;
            }
        return std::pair<int, int>{top, bottom};
    };
    const double focal = 160 / std::tan(30 * 3.141592653589793 / 180);
    auto [top, bottom] = redRows(800);  // the face 700 mm away
    EXPECT_NEAR(bottom, 120 + focal * 120 / 700, 2);
    EXPECT_LT(top, 120 - focal * 80 / 700 + 1);  // the face's top edge, then the box's top above it
    auto [nearTop, nearBottom] = redRows(1200);
    EXPECT_GT(nearBottom - nearTop, bottom - top);
}

TEST(SimCamera, BoxColoursAndHeightsInTheWorldFile)
{
    unsigned rgb = 0;
    EXPECT_TRUE(boardsim::CamColour("red", &rgb));
    EXPECT_EQ(rgb, 0xd02020u);
    EXPECT_TRUE(boardsim::CamColour("#10a0fF", &rgb));
    EXPECT_EQ(rgb, 0x10a0ffu);
    EXPECT_FALSE(boardsim::CamColour("purple", &rgb));
    EXPECT_FALSE(boardsim::CamColour("#12345", &rgb));

    testkit::TempRoot root;
    testkit::BoardSim sim(root, testkit::Still());
    ASSERT_TRUE(sim.Ready());
    const std::string bad = "error expected box X1 Y1 X2 Y2 COLOUR HEIGHT (a colour: red, green, blue, yellow, "
                            "orange, white, black, grey or #RRGGBB; a height of 1 to 10000 mm)";
    EXPECT_EQ(sim.Control("box 100 100 200 200 purple"), bad);
    EXPECT_EQ(sim.Control("box 100 100 200 200 red 0"), bad);
    EXPECT_EQ(sim.Control("box 100 100 200 200 red 300 1"),
              "error expected box X1 Y1 X2 Y2 (two opposite corners, mm)");
    EXPECT_EQ(sim.Control("box 100 100 200 200 red 300"), "ok");
    EXPECT_EQ(sim.Control("box 100 1500 200 1600 #00ff00"), "ok");
    EXPECT_EQ(sim.Control("get camera"), "ok off");
}

namespace {

// boardsim with the world above and its camera at 320 x 240 on a free port.
struct CameraSim {
    testkit::TempRoot root;
    std::string world = root.Path("/red.world");
    std::unique_ptr<testkit::BoardSim> sim;
    int port = 0;
    explicit CameraSim(std::vector<std::string> more = {})
    {
        root.Write("/red.world", kWorld);
        testkit::BoardSim::Options o = testkit::Still({"--world", world, "--camera", "320x240"});
        o.args.insert(o.args.end(), more.begin(), more.end());
        sim = std::make_unique<testkit::BoardSim>(root, o);
        std::vector<long> info = testkit::Numbers(sim->Control("get camera"));
        if (info.size() == 6) port = static_cast<int>(info[0]);
    }
    std::string Source() const
    {
        return "tcpclientsrc host=127.0.0.1 port=" + std::to_string(port) +
               " ! rawvideoparse format=rgb width=320 height=240 framerate=30/1";
    }
};

// A frame taken after the scene changed: the stream is live, so the next frames show it.
Bytes FreshFrame()
{
    Bytes rgb(static_cast<size_t>(CAMWidth) * CAMHeight * 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CAMGet(rgb.data()), 0) << CAMError();
    return rgb;
}

}  // namespace

TEST(SimCamera, TheLibraryOpensItsStreamAndSeesTheBox)
{
    CameraSim c;
    ASSERT_TRUE(c.sim->Ready());
    ASSERT_GT(c.port, 0);
    unsetenv("TALVIK_CAMERA_SOURCE");
    ASSERT_EQ(CAMOpen(c.Source().c_str(), 160, 120), 0) << CAMError();
    EXPECT_GT(RedInMiddle(FreshFrame(), 160, 120), 0.9);
    EXPECT_EQ(c.sim->Control("place 800 1000 180"), "ok");
    EXPECT_LT(RedInMiddle(FreshFrame(), 160, 120), 0.01);
    EXPECT_EQ(c.sim->Control("place 800 1000 0"), "ok");
    EXPECT_GT(RedInMiddle(FreshFrame(), 160, 120), 0.9);
    std::vector<long> info = testkit::Numbers(c.sim->Control("get camera"));
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(info[5], 1);  // one reader
    EXPECT_EQ(CAMRelease(), 0);
    // Opened again, it serves again.
    ASSERT_EQ(CAMOpen(c.Source().c_str(), 320, 240), 0) << CAMError();
    EXPECT_GT(RedInMiddle(FreshFrame(), 320, 240), 0.9);
    CAMRelease();
}

TEST(SimCamera, SysrootWritesTheVideoLineThatTheCameraModuleOpens)
{
    testkit::TempRoot root;
    root.Write("/red.world", kWorld);
    // An HDT file already there keeps its lines; its VIDEO line is replaced.
    root.WriteHdt("USB 1 Board\nVIDEO v4l2src device=/dev/video9\nCAM \"front\" 30 0 320 240\n");
    testkit::BoardSim::Options o =
        testkit::Still({"--world", root.Path("/red.world"), "--camera", "320x240", "--sysroot", root.Dir()});
    o.writeHdt = false;
    testkit::BoardSim sim(root, o);
    ASSERT_TRUE(sim.Ready());
    std::ifstream in(root.Path("/home/pi/talvik/bin/hdt.txt"));
    std::stringstream text;
    text << in.rdbuf();
    std::vector<long> info = testkit::Numbers(sim.Control("get camera"));
    ASSERT_EQ(info.size(), 6u);
    const std::string source = "tcpclientsrc host=127.0.0.1 port=" + std::to_string(info[0]) +
                               " ! rawvideoparse format=rgb width=320 height=240 framerate=30/1";
    EXPECT_EQ(text.str(), "USB 1 Board\nVIDEO " + source + "\nCAM \"front\" 30 0 320 240\n");
    unsetenv("TALVIK_CAMERA_SOURCE");
    EXPECT_EQ(std::string(CAMSource()), source);
    ASSERT_EQ(CAMInit(CAM_HDT), 0) << CAMError();
    EXPECT_GT(RedInMiddle(FreshFrame(), 320, 240), 0.9);
    CAMRelease();
}

TEST(SimCamera, ASlowReaderGetsWholeFramesAndTheEndClosesTheStream)
{
    CameraSim c;
    ASSERT_TRUE(c.sim->Ready());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;  // a small window, so that the board has to drop frames
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(c.port));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    size_t total = 0;
    char buf[65536];
    auto readFor = [&](std::chrono::milliseconds span, std::chrono::milliseconds pause) {
        auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) return false;
                total += static_cast<size_t>(n);
            }
            std::this_thread::sleep_for(pause);
        }
        return true;
    };
    EXPECT_TRUE(readFor(1500ms, 20ms));  // slowly: about 3 MB/s against the stream's 6.9
    c.sim->Process().Kill(SIGTERM);      // the board ends: its end of the stream closes
    EXPECT_FALSE(readFor(5000ms, 0ms));  // the rest, then the end
    close(fd);
    const size_t frame = 320 * 240 * 3;
    EXPECT_GT(total, frame);
    EXPECT_EQ(total % frame, 0u) << total;
}
