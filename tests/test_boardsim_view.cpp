// boardsim --view under a private X server: the robot drawn where the scale
// puts it, dragged and turned with real (XTest) pointer events, its sensor's
// ray ending on the box it meets, the path drawn and cleared by its key, the
// window closed with the board running on, and the readings the same with the
// view as without. A screenshot of the view is saved when a test fails.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;

namespace {

constexpr double RADIUS = 90;  // the robot's body, mm
constexpr int kPanel = 300;    // the view's text panel on the right, px
constexpr int kMargin = 20;    // around the room, px
constexpr int HANDLE = 14;     // the turning handle beyond the rim, px
constexpr unsigned long kBody = 0xA8C8F0;
constexpr unsigned long kRay = 0xD02020;
constexpr unsigned long BOX = 0xA89C8C;
constexpr unsigned long kFloor = 0xFFFFFF;
constexpr unsigned long kPath = 0x2060C0;
constexpr const char* WORLD = "room 2000 1000\nbox 1500 300 1700 700\nrobot 600 400 0\n";

class View : public ::testing::Test {
  protected:
    void Start(std::vector<std::string> more = {})
    {
        root_.Write("/room.world", WORLD);
        testkit::BoardSim::Options o;
        o.args = {"--view", "--time-scale", "0", "--world", root_.Path("/room.world")};
        o.args.insert(o.args.end(), more.begin(), more.end());
        sim_ = std::make_unique<testkit::BoardSim>(root_, o);
        ASSERT_TRUE(sim_->Ready());
        win_ = testkit::FindWindow(x_.Conn(), "boardsim");
        ASSERT_NE(win_, 0u);
        ASSERT_TRUE(testkit::WaitFor([&] { return Frames() > 0; }, 5s));
    }

    void TearDown() override
    {
        if (HasFailure() && win_ != 0) {
            std::string path =
                std::string("boardsim-view-") + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (testkit::SavePNG(x_.Conn(), win_, path)) std::printf("view saved as %s\n", path.c_str());
        }
    }

    // `get view`: "ok open SCALE X0 Y0 FRAMES".
    std::vector<double> ViewInfo()
    {
        std::string reply = sim_->Control("get view");
        if (reply.rfind("ok open ", 0) != 0) return {};
        return testkit::RealNumbers(reply.substr(3));
    }

    long Frames()
    {
        std::vector<double> v = ViewInfo();
        return v.size() == 4 ? static_cast<long>(v[3]) : -1;
    }

    // Where the scale puts a room point: the room fitted into the window left of the panel,
    // centred, y up.
    void ToPixel(double x, double y, double* px, double* py)
    {
        int w = 0;
        int h = 0;
        testkit::WindowSize(x_.Conn(), win_, &w, &h);
        double areaW = w - kPanel - 2 * kMargin;
        double areaH = h - 2 * kMargin;
        scale_ = std::min(areaW / 2000, areaH / 1000);
        *px = kMargin + (areaW - 2000 * scale_) / 2 + x * scale_;
        *py = kMargin + (areaH + 1000 * scale_) / 2 - y * scale_;
    }

    bool PixelBecomes(double px, double py, unsigned long rgb)
    {
        return testkit::WaitFor(
            [&] {
                return testkit::Pixel(x_.Conn(), win_, static_cast<int>(std::lround(px)),
                                      static_cast<int>(std::lround(py))) == rgb;
            },
            3s);
    }

    // A press at one window point, the pointer moved in steps to another, a release.
    void Drag(double fromX, double fromY, double toX, double toY, unsigned button = 1)
    {
        Display* d = x_.Conn();
        auto move = [&](double x, double y) {
            int rx = 0;
            int ry = 0;
            Window child;
            XTranslateCoordinates(d, win_, DefaultRootWindow(d), static_cast<int>(std::lround(x)),
                                  static_cast<int>(std::lround(y)), &rx, &ry, &child);
            XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
            XSync(d, False);
        };
        move(fromX, fromY);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        for (int i = 1; i <= 10; ++i) move(fromX + (toX - fromX) * i / 10, fromY + (toY - fromY) * i / 10);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XSync(d, False);
    }

    std::vector<double> PoseWhen(const std::function<bool(const std::vector<double>&)>& ok)
    {
        std::vector<double> pose;
        testkit::WaitFor(
            [&] {
                pose = testkit::RealNumbers(sim_->Control("get pose"));
                return pose.size() == 3 && ok(pose);
            },
            3s);
        return pose;
    }

    // F9 on the board's line: straight on at 200 mm/s for 500 mm.
    bool Straight500()
    {
        int fd = open(sim_->Device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        const unsigned char straight[] = {0xF9, 0x00, 0xC8, 0x01, 0xF4};
        bool sent = write(fd, straight, sizeof straight) == static_cast<ssize_t>(sizeof straight);
        tcdrain(fd);
        close(fd);
        return sent && sim_->WaitForFrames(1);
    }

    testkit::XServer x_{1920, 1200};  // the robot's window and the view side by side
    testkit::TempRoot root_;
    std::unique_ptr<testkit::BoardSim> sim_;
    Window win_ = 0;
    double scale_ = 0;
};

}  // namespace

TEST_F(View, RobotIsDrawnWhereTheScalePutsIt)
{
    Start();
    std::vector<double> info = ViewInfo();
    ASSERT_EQ(info.size(), 4u);
    for (auto [x, y] : {std::pair{600.0, 400.0}, std::pair{1200.0, 800.0}}) {
        SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
        ASSERT_EQ(sim_->Control("place " + std::to_string(x) + " " + std::to_string(y) + " 0"), "ok");
        double px = 0;
        double py = 0;
        ToPixel(x, y, &px, &py);
        EXPECT_NEAR(info[0], scale_, 1e-6);
        double r = RADIUS * scale_;
        // Behind the centre (the heading line runs ahead) the body; just outside its rim the floor.
        EXPECT_TRUE(PixelBecomes(px - r / 2, py + r / 3, kBody));
        EXPECT_TRUE(PixelBecomes(px - r + 3, py, kBody));
        EXPECT_TRUE(PixelBecomes(px - r - 4, py, kFloor));
        EXPECT_TRUE(PixelBecomes(px - r / 2, py + r + 2, kFloor));  // below it (the right ray runs straight down)
    }
}

TEST_F(View, DraggingTheRobotPlacesAndTurnsIt)
{
    Start();
    double px = 0;
    double py = 0;
    ToPixel(600, 400, &px, &py);
    double tx = 0;
    double ty = 0;
    ToPixel(1000, 700, &tx, &ty);
    Drag(px - 10, py + 5, tx - 10, ty + 5);
    const double tolerance = 2 / scale_;  // two pixels in mm
    std::vector<double> pose = PoseWhen([&](const std::vector<double>& p) {
        return std::fabs(p[0] - 1000) < tolerance && std::fabs(p[1] - 700) < tolerance;
    });
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 1000, tolerance);
    EXPECT_NEAR(pose[1], 700, tolerance);
    EXPECT_EQ(pose[2], 0);
    EXPECT_TRUE(PixelBecomes(tx - RADIUS * scale_ / 2, ty, kBody));

    // From the handle ahead of the robot round to straight above it: it faces +y.
    ToPixel(pose[0], pose[1], &px, &py);
    double reach = RADIUS * scale_ + HANDLE;
    Drag(px + reach, py, px, py - reach - 40);
    pose = PoseWhen([](const std::vector<double>& p) { return std::fabs(p[2] - 90) <= 2; });
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[2], 90, 2);
    EXPECT_NEAR(pose[0], 1000, tolerance);  // turned where it stood
    // The right button turns it from anywhere on its body.
    Drag(px, py, px - 100, py, 3);
    pose = PoseWhen([](const std::vector<double>& p) { return std::fabs(std::fabs(p[2]) - 180) <= 2; });
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(std::fabs(pose[2]), 180, 2);
}

TEST_F(View, SensorRayEndsOnTheBoxItMeets)
{
    Start();
    ASSERT_EQ(sim_->Control("place 1000 500 0"), "ok");
    std::vector<double> psd = testkit::RealNumbers(sim_->Control("get psd 2"));
    ASSERT_EQ(psd.size(), 2u);
    EXPECT_NEAR(psd[1], 1500 - 1000 - RADIUS, 1);
    double x = 0;
    double y = 0;
    ToPixel(1300, 500, &x, &y);
    EXPECT_TRUE(PixelBecomes(x, y, kRay));  // on its way
    ToPixel(1500, 500, &x, &y);
    EXPECT_TRUE(PixelBecomes(x - 1, y, kRay));  // its hit point on the box's face
    ToPixel(1560, 500, &x, &y);
    EXPECT_TRUE(PixelBecomes(x, y, BOX));  // and not beyond it
    // A box put down in its way takes the ray's end.
    ASSERT_EQ(sim_->Control("box 1250 450 1300 550"), "ok");
    ToPixel(1280, 500, &x, &y);
    EXPECT_TRUE(PixelBecomes(x, y, BOX));
    ToPixel(1400, 500, &x, &y);
    EXPECT_TRUE(PixelBecomes(x, y, kFloor));
}

TEST_F(View, PathIsDrawnAndTheKeyClearsIt)
{
    Start();
    ASSERT_EQ(sim_->Control("place 400 200 0"), "ok");
    ASSERT_TRUE(Straight500());
    ASSERT_EQ(sim_->Control("step 4000"), "ok");
    double x = 0;
    double y = 0;
    ToPixel(500, 200, &x, &y);  // behind the robot, on its way
    EXPECT_TRUE(PixelBecomes(x, y, kPath));
    // The key goes to the window under the pointer.
    Display* d = x_.Conn();
    int rx = 0;
    int ry = 0;
    Window child;
    XTranslateCoordinates(d, win_, DefaultRootWindow(d), 10, 10, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSetInputFocus(d, win_, RevertToPointerRoot, CurrentTime);
    KeyCode c = XKeysymToKeycode(d, XK_c);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(PixelBecomes(x, y, kFloor));
}

TEST_F(View, PathDrawnWhileTheRobotDrivesIsWhole)
{
    // In (ten times) real time the view takes the path piece by piece, scene after scene.
    Start({"--time-scale", "10"});
    ASSERT_EQ(sim_->Control("place 400 200 0"), "ok");
    ASSERT_TRUE(Straight500());
    ASSERT_TRUE(testkit::WaitFor([&] { return sim_->Control("get status") == "ok 1"; }, 5s));
    for (double at : {420.0, 550.0, 700.0, 800.0}) {
        SCOPED_TRACE(at);
        double x = 0;
        double y = 0;
        ToPixel(at, 200, &x, &y);
        EXPECT_TRUE(PixelBecomes(x, y, kPath));
    }
}

TEST_F(View, ClosingTheWindowLeavesTheBoardRunning)
{
    Start();
    testkit::CloseWindow(x_.Conn(), win_);
    ASSERT_TRUE(testkit::WaitFor([&] { return sim_->Control("get view") == "ok closed"; }, 3s));
    win_ = 0;
    EXPECT_EQ(sim_->Control("place 700 500 0"), "ok");
    EXPECT_EQ(sim_->Control("get pose"), "ok 700 500 0");
    EXPECT_TRUE(sim_->Process().Running());
}

TEST_F(View, ReadingsAreTheSameWithTheViewAsWithout)
{
    root_.Write("/noisy.curve", "50 3000 40\n300 900 25\n900 300 15\n");
    const std::vector<std::string> noisy = {"--curve", root_.Path("/noisy.curve"), "--noise", "5", "--seed", "3"};
    Start(noisy);
    auto readings = [](testkit::BoardSim& sim) {
        std::vector<double> v;
        for (int i = 0; i < 9; ++i)
            v.push_back(testkit::RealNumbers(sim.Control("get psd " + std::to_string(1 + i % 3)))[0]);
        return v;
    };
    std::vector<double> seen = readings(*sim_);
    testkit::TempRoot other;
    other.Write("/room.world", WORLD);
    testkit::BoardSim::Options o;
    o.args = {"--time-scale", "0", "--world", other.Path("/room.world")};
    o.args.insert(o.args.end(), noisy.begin(), noisy.end());
    testkit::BoardSim headless(other, o);
    ASSERT_TRUE(headless.Ready());
    EXPECT_EQ(readings(headless), seen);
}

// The view opens beside the robot's window (640 px wide at the screen's left),
// not under it: at its comfortable size where both fit, narrowed to the rest
// of the screen where not (the 2 x 2 m room is drawn 1040 x 740 px).
TEST(ViewPlace, OpensBesideTheRobotsWindow)
{
    struct Case {
        int screenWidth;
        int x, width, height;
    };
    const Case cases[] = {{1920, 880, 1040, 740}, {1680, 640, 1040, 740}, {1280, 640, 640, 420}, {1024, 484, 540, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        testkit::XServer x(c.screenWidth, 1024);
        testkit::TempRoot root;
        testkit::BoardSim sim(root, testkit::Still({"--view"}));
        ASSERT_TRUE(sim.Ready());
        Window win = testkit::FindWindow(x.Conn(), "boardsim");
        ASSERT_NE(win, 0u);
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(x.Conn(), win, &a), 0);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_LE(a.x + a.width, c.screenWidth);
    }
}
