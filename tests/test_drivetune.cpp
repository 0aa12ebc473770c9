// test_drivetune.cpp - drivetune end to end: the program in a private X
// server, touched through XTest, driving the simulated board over a real
// pseudo-terminal; frames read back from boardsim's log, files from the root.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "program_rig.h"
#include "testkit.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using FrameList = std::vector<std::string>;

constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
constexpr const char* HDT_CONTROL = "C1 4B 2D 41 0A";  // the HDT's VOMEGA values: also the program's defaults
constexpr const char* SETUP = "F7 0D AC 00 5A 02 58 02";
constexpr const char* STOP = "F9 00 00 00 00";
constexpr const char* PARAMETERS = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
constexpr const char* LOG = "/home/pi/usr/software/control/PID_tuning.log";
constexpr const char* DEFAULTS = "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n";

// Touch points on the robot's 480 x 320 window.
using testkit::Point;
constexpr Point STRAIGHT_KEY{60, 300}, TURN_KEY{180, 300}, CURVE_KEY{300, 300}, EXIT_KEY{420, 300};
constexpr Point VV_PLUS{400, 170}, TW_MINUS{50, 230}, NOTHING{50, 130};

// One robot with drivetune on it: the rig with the drive's HDT lines, the
// window 480 x 320 (the LCD) or 640 x 480 (no frame buffer). Touches go at
// once: every test waits for the frames of a touch before the next.
class Robot : public testkit::ProgramRig {
  public:
    explicit Robot(int width = 480, bool controlDir = true)
        : testkit::ProgramRig(Options{ROBOT, {}, width == 480, controlDir, ""})
    {
    }

    // Starts drivetune and waits for its window and its first controller frame.
    void Start()
    {
        started_ = std::time(nullptr);
        ASSERT_TRUE(ProgramRig::Start("drivetune")) << Stderr();
        ASSERT_EQ(NewFrames(1).size(), 1u);
    }
    void Touch(Point p) { TouchNow(p); }

    // Another client destroys the window (as `xdotool windowclose` does).
    void DestroyWindow()
    {
        XDestroyWindow(Conn(), Win());
        XSync(Conn(), False);
    }
    // A client message of another kind than the window manager's close.
    void SendMessage(const char* type, const char* data)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Win();
        event.xclient.message_type = XInternAtom(Conn(), type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(Conn(), data, False));
        XSendEvent(Conn(), Win(), False, NoEventMask, &event);
        XSync(Conn(), False);
    }
    unsigned long Pixel(int x, int y) { return testkit::Pixel(Conn(), Win(), x, y); }
    time_t Started() const { return started_; }

  private:
    time_t started_ = 0;
};

// The log block with its two times taken out (checked separately).
struct LogBlock {
    std::string text;  // the block with "from TIME" and "to   TIME" lines as "from *", "to   *"
    time_t from = 0, to = 0;
};

std::vector<LogBlock> ParseLog(const std::string& log)
{
    std::vector<LogBlock> blocks;
    const std::string end = "*********************************\n\n\n";
    size_t pos = 0;
    while (pos < log.size()) {
        size_t stop = log.find(end, pos);
        if (stop == std::string::npos) {
            blocks.push_back({log.substr(pos), 0, 0});
            break;
        }
        std::string block = log.substr(pos, stop + end.size() - pos);
        pos = stop + end.size();
        LogBlock parsed;
        for (const char* prefix : {"\nfrom ", "\nto   "}) {
            size_t at = block.find(prefix);
            if (at == std::string::npos) continue;
            size_t start = at + 6, lineEnd = block.find('\n', start);
            if (lineEnd == std::string::npos) continue;
            struct tm when {};
            when.tm_isdst = -1;
            const std::string stamp = block.substr(start, lineEnd - start);
            const char* rest = strptime(stamp.c_str(), "%a %b %e %H:%M:%S %Y", &when);
            time_t t = (rest != nullptr && *rest == '\0') ? mktime(&when) : 0;
            (prefix[1] == 'f' ? parsed.from : parsed.to) = t;
            block = block.substr(0, start) + "*" + block.substr(lineEnd);
        }
        parsed.text = block;
        blocks.push_back(parsed);
    }
    return blocks;
}

std::string ExpectedBlock(int vv, int tv, int vw, int tw)
{
    char values[200];
    std::snprintf(values, sizeof values,
                  "(straight proportional) Vv = %3d\n(straight integral    ) Tv=  %3d\n"
                  "(turning  proportioanl) Vw = %3d\n(turning  integral    ) Tw = %3d\n",
                  vv, tv, vw, tw);
    return std::string("*********************************\nfrom *\nto   *\n\nFinal parameters\n") + values +
           "*********************************\n\n\n";
}

TEST(Drivetune, StartSendsTheControllerOnly)
{
    Robot robot;
    robot.Start();
    EXPECT_EQ(robot.NewFrames(0), FrameList{});
    // The first frame was the controller, with no drive set-up before it.
    EXPECT_EQ(robot.Frames(), FrameList{HDT_CONTROL});
    // The keys' corners (each key is its touch field: "-" x 10 to 130, "+"
    // 355 to 475, its row's whole band), the clear columns beside them and the sign frame.
    EXPECT_EQ(robot.Pixel(10, 0), 0x00FF00u);
    EXPECT_EQ(robot.Pixel(130, 179), 0x00FF00u);
    EXPECT_EQ(robot.Pixel(355, 0), 0xFF0000u);
    EXPECT_EQ(robot.Pixel(475, 279), 0xFF0000u);
    EXPECT_EQ(robot.Pixel(131, 10), 0x000000u);
    EXPECT_EQ(robot.Pixel(354, 10), 0x000000u);
    EXPECT_EQ(robot.Pixel(132, 90), 0xFFFF00u);
    EXPECT_EQ(robot.Pixel(353, 80), 0xFFFF00u);
    EXPECT_EQ(robot.Pixel(200, 99), 0xFFFF00u);
}

TEST(Drivetune, KeysSendTheControllerAfterEveryTouch)
{
    Robot robot;
    robot.Start();
    robot.Touch(VV_PLUS);
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    robot.Touch(TW_MINUS);
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 09"});
    robot.Touch(NOTHING);  // row 6: no key, but redrawn and sent
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 09"});
    robot.Touch({50, 283});  // just above the bar
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 09"});
}

// Wheel turns over a key and a synthetic exposure are no touches: no control
// frame, no changed value; the next real touch sends the values as they were.
TEST(Drivetune, WheelAndExposureAreNoTouches)
{
    Robot robot;
    robot.Start();
    robot.Touch(VV_PLUS);
    ASSERT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    struct Case {
        const char* what;
        std::function<void()> events;
    } cases[] = {
        {"wheel buttons 4 to 7 over Vv +",
         [&robot] {
             for (unsigned b : {4U, 5U, 6U, 7U}) testkit::Touch(robot.Conn(), robot.Win(), VV_PLUS.x, VV_PLUS.y, b);
         }},
        {"an exposure after the touch on Vv +", [&robot] { testkit::SendExpose(robot.Conn(), robot.Win()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.WaitIdle();
        c.events();
        robot.Touch(NOTHING);
        EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
        robot.WaitIdle();
        EXPECT_EQ(robot.NewFrames(0), FrameList{});
    }
}

TEST(Drivetune, Manoeuvres)
{
    Robot robot;
    robot.Start();
    robot.Touch(VV_PLUS);
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    // The first manoeuvre brings the drive set-up, with the HDT's controller
    // values; the program's own follow it.
    robot.Touch(STRAIGHT_KEY);
    EXPECT_EQ(robot.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, "C1 4C 2D 41 0A", "F9 00 32 00 C8", "C1 4C 2D 41 0A"}));
    // The turn angle is degrees, as the drive takes it: 90 goes out as 157
    // hundredths of a radian (a quarter turn), the angular speed 50 as 87.
    robot.Touch(TURN_KEY);  // VWTurn(90, 50)
    EXPECT_EQ(robot.NewFrames(2), (FrameList{"D9 00 57 00 9D", "C1 4C 2D 41 0A"}));
    robot.Touch(CURVE_KEY);  // VWCurve(200, 90, 50)
    EXPECT_EQ(robot.NewFrames(2), (FrameList{"C3 00 C8 00 9D 00 32", "C1 4C 2D 41 0A"}));
    robot.Touch({240, 90});  // the sign of the turn angle, then TURN: VWTurn(-90, 50)
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    robot.Touch(TURN_KEY);
    EXPECT_EQ(robot.NewFrames(2), (FrameList{"D9 00 57 FF 63", "C1 4C 2D 41 0A"}));
}

TEST(Drivetune, ExitStopsWritesAndEndsWith255)
{
    Robot robot;
    robot.Start();
    robot.Touch(VV_PLUS);
    robot.NewFrames(1);
    robot.Touch(STRAIGHT_KEY);
    robot.NewFrames(5);
    robot.Touch(EXIT_KEY);
    EXPECT_EQ(robot.Wait(), 255) << robot.Stderr();
    time_t ended = std::time(nullptr);

    FrameList frames = robot.NewFrames(0);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], STOP);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], "DA");

    std::vector<LogBlock> blocks = ParseLog(robot.File(LOG));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, ExpectedBlock(76, 45, 65, 10));
    EXPECT_GE(blocks[0].from, robot.Started() - 1);
    EXPECT_GE(blocks[0].to, blocks[0].from + 2);  // the final screen stands for 2 seconds
    EXPECT_LE(blocks[0].to, ended + 1);
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n10\n1\n");
    EXPECT_EQ(robot.Stderr().find("drivetune"), std::string::npos);
}

TEST(Drivetune, SecondRunReadsTheParametersBack)
{
    Robot robot;
    robot.Write(LOG, "older runs\n");
    robot.Start();
    robot.Touch({400, 260});  // step 2
    robot.NewFrames(1);
    robot.Touch(VV_PLUS);
    robot.NewFrames(1);
    robot.Touch({50, 60});  // curve dist 18
    robot.NewFrames(1);
    robot.Touch(EXIT_KEY);
    ASSERT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n18\n90\n77\n45\n65\n10\n2\n");

    robot.Start();
    EXPECT_EQ(robot.Frames().back(), "C1 4D 2D 41 0A");
    robot.Touch(CURVE_KEY);  // VWCurve(180, 90, 50)
    EXPECT_EQ(robot.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, "C1 4D 2D 41 0A", "C3 00 B4 00 9D 00 32", "C1 4D 2D 41 0A"}));
    robot.Touch(EXIT_KEY);
    ASSERT_EQ(robot.Wait(), 255);
    std::string log = robot.File(LOG);
    ASSERT_EQ(log.substr(0, 11), "older runs\n");
    std::vector<LogBlock> blocks = ParseLog(log.substr(11));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].text, ExpectedBlock(77, 45, 65, 10));
    EXPECT_EQ(blocks[1].text, ExpectedBlock(77, 45, 65, 10));
    EXPECT_LE(blocks[0].to, blocks[1].from);
}

TEST(Drivetune, ParameterFileWithFiveValues)
{
    Robot robot;
    robot.Write(PARAMETERS, "60 55\n30\n25\n-45\n");
    robot.Start();
    EXPECT_EQ(robot.Frames().back(), HDT_CONTROL);  // controller values untouched
    robot.Touch(TURN_KEY);                          // VWTurn(-45, 55)
    EXPECT_EQ(robot.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, "D9 00 5F FF B2", HDT_CONTROL}));
    robot.Touch(STRAIGHT_KEY);  // VWStraight(300, 60)
    EXPECT_EQ(robot.NewFrames(2), (FrameList{"F9 00 3C 01 2C", HDT_CONTROL}));
    robot.Touch(EXIT_KEY);
    ASSERT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "60\n55\n30\n25\n-45\n75\n45\n65\n10\n1\n");
}

TEST(Drivetune, ParameterFileWithGarbage)
{
    Robot robot;
    robot.Write(PARAMETERS, "99999999999\n-5\n7x\n1\n");
    robot.Start();
    robot.Touch(STRAIGHT_KEY);  // lin_dist 7, the speed held at the field's largest: VWStraight(70, 32767)
    EXPECT_EQ(robot.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, "F9 7F FF 00 46", HDT_CONTROL}));
    robot.Touch(EXIT_KEY);
    ASSERT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "32767\n0\n7\n20\n90\n75\n45\n65\n10\n1\n");
}

TEST(Drivetune, LargerWindowDecodesItsOwnBar)
{
    Robot robot(640);
    robot.Start();
    robot.Touch({50, 300});  // below row 13 but far above this window's bar: no manoeuvre
    EXPECT_EQ(robot.NewFrames(1), FrameList{HDT_CONTROL});
    robot.Touch({400, 470});  // third quarter of 640: CURVE
    EXPECT_EQ(robot.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, "C3 00 C8 00 9D 00 32", HDT_CONTROL}));
    robot.Touch({600, 470});  // EXIT
    EXPECT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), DEFAULTS);
}

TEST(Drivetune, ClosingTheWindowStopsTheRobotAndKeepsTheSettings)
{
    Robot robot;
    robot.Start();
    robot.Touch(STRAIGHT_KEY);
    robot.NewFrames(5);
    robot.Touch(VV_PLUS);
    robot.NewFrames(1);
    robot.CloseWindow();
    EXPECT_EQ(robot.Wait(), 0) << robot.Stderr();
    EXPECT_EQ(robot.NewFrames(0), FrameList{STOP});
    std::vector<LogBlock> blocks = ParseLog(robot.File(LOG));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, ExpectedBlock(76, 45, 65, 10));
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n10\n1\n");
}

TEST(Drivetune, UnwritableFilesAreReported)
{
    Robot robot(480, false);  // no control folder
    robot.Start();
    robot.Touch(EXIT_KEY);
    EXPECT_EQ(robot.Wait(), 255);
    std::string err = robot.Stderr();
    EXPECT_FALSE(robot.Exists(LOG));
    EXPECT_NE(err.find("PID_tuning.log: No such file or directory\n"), std::string::npos) << err;
    EXPECT_NE(err.find("PID_tuning.parameters.txt: No such file or directory\n"), std::string::npos) << err;
}

TEST(Drivetune, StopEndsAtAStall)
{
    Robot robot;
    robot.Start();
    robot.Control("status 2");  // the robot reports a stall and never 'finished'
    robot.Touch(EXIT_KEY);
    EXPECT_EQ(robot.Wait(), 255);
    FrameList frames = robot.NewFrames(0);
    EXPECT_EQ(frames.back(), "DA");
    EXPECT_EQ(robot.File(PARAMETERS), DEFAULTS);
}

// A robot the board never reports standing, and a status that never comes:
// the stop went out, the wait ends, and the robot is not said to stand.
TEST(Drivetune, StopWaitEndsWithoutClaimingTheRobotStands)
{
    struct Case {
        const char* control;
        const char* message;  // on standard error
    } cases[] = {
        {"status 0", "drivetune: the board did not report the robot standing within 1.5 s: the robot may still be "
                     "moving\n"},
        {"mode noprompt", "drivetune: the board did not answer after the stop: the robot may still be moving\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        Robot robot;
        robot.Start();
        robot.Control(c.control);
        robot.Touch(EXIT_KEY);
        EXPECT_EQ(robot.Wait(), 255);
        FrameList frames = robot.NewFrames(0);
        ASSERT_GE(frames.size(), 5u);
        // The set-up repeats the program's own gains (its defaults) after the HDT's.
        EXPECT_EQ(FrameList(frames.begin(), frames.begin() + 4), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, STOP}));
        for (size_t i = 4; i < frames.size(); ++i) EXPECT_EQ(frames[i], "DA");
        EXPECT_NE(robot.Stderr().find(c.message), std::string::npos) << robot.Stderr();
        EXPECT_EQ(robot.File(PARAMETERS), DEFAULTS);
    }
}

// ---- The drawn screen: keys found by their pixels, touched in their middles ----

// The window's pixels as 0xRRGGBB (the test server is 24-bit TrueColor).
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t At(int x, int y) const
    {
        return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

Image Grab(Display* d, Window w)
{
    Image image;
    testkit::WindowSize(d, w, &image.width, &image.height);
    XImage* x = XGetImage(d, w, 0, 0, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height),
                          AllPlanes, ZPixmap);
    if (x == nullptr) return {};
    for (int y = 0; y < image.height; ++y)
        for (int i = 0; i < image.width; ++i) image.px.push_back(static_cast<uint32_t>(XGetPixel(x, i, y) & 0xFFFFFF));
    XDestroyImage(x);
    return image;
}

struct Box {
    int left, top, right, bottom;  // inclusive
    Point Middle() const { return {(left + right) / 2, (top + bottom) / 2}; }
};

// The bounding boxes of the 4-connected areas of one colour.
std::vector<Box> Areas(const Image& image, uint32_t colour)
{
    std::vector<Box> boxes;
    std::vector<bool> seen(image.px.size());
    for (int y0 = 0; y0 < image.height; ++y0) {
        for (int x0 = 0; x0 < image.width; ++x0) {
            const size_t start = static_cast<size_t>(y0) * static_cast<size_t>(image.width) + static_cast<size_t>(x0);
            if (seen[start] || image.px[start] != colour) continue;
            Box box{x0, y0, x0, y0};
            std::vector<Point> todo{{x0, y0}};
            seen[start] = true;
            while (!todo.empty()) {
                Point p = todo.back();
                todo.pop_back();
                box = {std::min(box.left, p.x), std::min(box.top, p.y), std::max(box.right, p.x),
                       std::max(box.bottom, p.y)};
                for (Point n : {Point{p.x + 1, p.y}, Point{p.x - 1, p.y}, Point{p.x, p.y + 1}, Point{p.x, p.y - 1}}) {
                    if (n.x < 0 || n.y < 0 || n.x >= image.width || n.y >= image.height) continue;
                    const size_t i =
                        static_cast<size_t>(n.y) * static_cast<size_t>(image.width) + static_cast<size_t>(n.x);
                    if (seen[i] || image.px[i] != colour) continue;
                    seen[i] = true;
                    todo.push_back(n);
                }
            }
            boxes.push_back(box);
        }
    }
    return boxes;
}

int Size(const Box& b)
{
    return (b.right - b.left + 1) * (b.bottom - b.top + 1);
}

// What a user sees to touch: the "-" and "+" keys top to bottom, the yellow
// sign frame and the four soft keys left to right.
struct DrawnScreen {
    std::vector<Point> minus, plus, soft;
    std::optional<Box> sign;
    std::vector<Box> texts;  // white glyphs on black: the value rows
};

DrawnScreen Look(const Image& image)
{
    DrawnScreen screen;
    // A key is its white glyph on the key's colour; its middle is the glyph's
    // row, halfway along the key's run of colour through that row.
    for (const Box& glyph : Areas(image, 0xFFFFFF)) {
        if (glyph.left == 0 || glyph.right + 1 >= image.width) continue;
        const int y = (glyph.top + glyph.bottom) / 2;
        const uint32_t colour = image.At(glyph.left - 1, y);
        if (colour == 0x000000) {
            screen.texts.push_back(glyph);
            continue;
        }
        if (colour != 0x00FF00 && colour != 0xFF0000) continue;
        int left = glyph.left, right = glyph.right;
        auto onKey = [&](int x) { return image.At(x, y) == colour || image.At(x, y) == 0xFFFFFF; };
        while (left > 0 && onKey(left - 1)) --left;
        while (right + 1 < image.width && onKey(right + 1)) ++right;
        (colour == 0x00FF00 ? screen.minus : screen.plus).push_back({(left + right) / 2, y});
    }
    for (auto* keys : {&screen.minus, &screen.plus})
        std::sort(keys->begin(), keys->end(), [](Point a, Point b) { return a.y < b.y; });
    // The soft keys reach down to the window's bottom edge (the last row stays out).
    for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu}) {
        for (const Box& area : Areas(image, colour)) {
            if (area.bottom >= image.height - 2)
                screen.soft.push_back(area.Middle());
            else if (colour == 0xFFFF00u && (!screen.sign || Size(area) > Size(*screen.sign)))
                screen.sign = area;  // not the holes in the letters of the yellow soft key
        }
    }
    std::sort(screen.soft.begin(), screen.soft.end(), [](Point a, Point b) { return a.x < b.x; });
    return screen;
}

std::string Control(int vv, int tv, int vw, int tw)
{
    char text[32];
    std::snprintf(text, sizeof text, "C1 %02X %02X %02X %02X", vv, tv, vw, tw);
    return text;
}

class DrawnKeys : public testing::TestWithParam<int> {};

TEST_P(DrawnKeys, TheMiddleOfEveryDrawnKeyIsThatKey)
{
    Robot robot(GetParam());
    robot.Start();
    DrawnScreen screen;
    ASSERT_TRUE(testkit::WaitFor(
        [&] {
            screen = Look(Grab(robot.Conn(), robot.Win()));
            return screen.minus.size() == 10 && screen.plus.size() == 10 && screen.soft.size() == 4 &&
                   screen.sign.has_value();
        },
        5s))
        << "keys found (a glyph cut by a frame counts twice): " << screen.minus.size() << " minus, "
        << screen.plus.size() << " plus, " << screen.soft.size() << " soft";

    // Nothing drawn crosses the sign frame: a value text it meets lies wholly inside it.
    const Box sign = *screen.sign;
    int inside = 0;
    for (const Box& t : screen.texts) {
        if (t.right < sign.left || t.left > sign.right || t.bottom < sign.top || t.top > sign.bottom) continue;
        EXPECT_TRUE(t.top > sign.top && t.bottom < sign.bottom && t.left > sign.left && t.right < sign.right)
            << "text at " << t.left << "," << t.top << " crosses the sign frame";
        ++inside;
    }
    EXPECT_GT(inside, 0);

    // The keys in the order of their rows: the five manoeuvre settings, the
    // four controller parameters, the step.
    enum { LIN_SPEED, ANG_SPEED, LIN_DIST, CURVE_DIST, TURN_ANG, VV, TV, VW, TW, STEP };
    enum Soft { NONE = -1, STRAIGHT, kTurn, CURVE };
    struct Step {
        Point touch;
        Soft then;           // the manoeuvre touched next, whose frame shows the change
        std::string frame;   // the manoeuvre's frame
        int vv, tv, vw, tw;  // the controller frame after the touch
    };
    const std::vector<Point>& m = screen.minus;
    const std::vector<Point>& p = screen.plus;
    const Step steps[] = {
        {p[LIN_SPEED], STRAIGHT, "F9 00 33 00 C8", 75, 45, 65, 10},
        {m[LIN_SPEED], STRAIGHT, "F9 00 32 00 C8", 75, 45, 65, 10},
        {p[LIN_DIST], STRAIGHT, "F9 00 32 00 D2", 75, 45, 65, 10},
        {m[LIN_DIST], STRAIGHT, "F9 00 32 00 C8", 75, 45, 65, 10},
        {p[ANG_SPEED], kTurn, "D9 00 58 00 9D", 75, 45, 65, 10},  // 51 and 90 degrees
        {m[ANG_SPEED], kTurn, "D9 00 57 00 9D", 75, 45, 65, 10},
        {p[TURN_ANG], kTurn, "D9 00 57 00 9E", 75, 45, 65, 10},  // 91 degrees
        {m[TURN_ANG], kTurn, "D9 00 57 00 9D", 75, 45, 65, 10},
        {p[CURVE_DIST], CURVE, "C3 00 D2 00 9D 00 32", 75, 45, 65, 10},
        {m[CURVE_DIST], CURVE, "C3 00 C8 00 9D 00 32", 75, 45, 65, 10},
        {sign.Middle(), kTurn, "D9 00 57 FF 63", 75, 45, 65, 10},  // -90 degrees
        {p[VV], NONE, "", 76, 45, 65, 10},
        {m[VV], NONE, "", 75, 45, 65, 10},
        {p[TV], NONE, "", 75, 46, 65, 10},
        {m[TV], NONE, "", 75, 45, 65, 10},
        {p[VW], NONE, "", 75, 45, 66, 10},
        {m[VW], NONE, "", 75, 45, 65, 10},
        {p[TW], NONE, "", 75, 45, 65, 11},
        {m[TW], NONE, "", 75, 45, 65, 10},
        {p[STEP], NONE, "", 75, 45, 65, 10},
        {p[VV], NONE, "", 77, 45, 65, 10},  // by the step of 2
        {m[STEP], NONE, "", 77, 45, 65, 10},
        {m[VV], NONE, "", 76, 45, 65, 10},
    };

    // The first manoeuvre brings the drive set-up.
    robot.Touch(screen.soft[STRAIGHT]);
    EXPECT_EQ(robot.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, Control(75, 45, 65, 10), "F9 00 32 00 C8", Control(75, 45, 65, 10)}));
    for (const Step& step : steps) {
        const std::string control = Control(step.vv, step.tv, step.vw, step.tw);
        robot.Touch(step.touch);
        EXPECT_EQ(robot.NewFrames(1), FrameList{control}) << "touch at " << step.touch.x << "," << step.touch.y;
        if (step.then == NONE) continue;
        robot.Touch(screen.soft[step.then]);
        EXPECT_EQ(robot.NewFrames(2), (FrameList{step.frame, control}))
            << "after the touch at " << step.touch.x << "," << step.touch.y;
    }
    robot.Touch(screen.soft[3]);  // EXIT
    EXPECT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n-90\n76\n45\n65\n10\n1\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, DrawnKeys, testing::Values(480, 640), [](const testing::TestParamInfo<int>& width) {
    return "Width" + std::to_string(width.param);
});

// ---- Values shown in fields of their own, keys that are their touch fields ----

constexpr int ROWS_WITH_KEYS[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 13};
constexpr int SIGN_ROW = 4;
constexpr int ROW_HEIGHT = 20;

// The "-" (green) and "+" (red) keys as drawn, top to bottom: the keys of
// neighbouring rows meet, so each run of them is one area of the colour (the
// soft keys along the bottom edge stay out), and a row's key is the part on
// that row's band. Empty when the areas do not match the rows.
std::vector<Box> DrawnKeyBoxes(const Image& image, uint32_t colour)
{
    std::vector<Box> areas;
    for (const Box& area : Areas(image, colour))
        if (area.bottom < image.height - 2 && Size(area) > 100) areas.push_back(area);
    std::vector<Box> keys;
    size_t edges = 0;
    for (int row : ROWS_WITH_KEYS) {
        const int top = row * ROW_HEIGHT, bottom = top + ROW_HEIGHT - 1;
        for (const Box& a : areas) {
            if (a.top > top || a.bottom < bottom) continue;
            keys.push_back({a.left, top, a.right, bottom});
            edges += (a.top == top) + (a.bottom == bottom);
        }
    }
    // Every area begins and ends on a band's edge, and every row has its key.
    if (keys.size() != std::size(ROWS_WITH_KEYS) || edges < 2 * areas.size()) return {};
    return keys;
}

std::optional<Box> SignFrame(const Image& image)
{
    std::optional<Box> sign;
    for (const Box& area : Areas(image, 0xFFFF00))
        if (area.bottom < image.height - 2 && (!sign || Size(area) > Size(*sign))) sign = area;
    return sign;
}

// The key rows as a user sees them: every key a whole rectangle of its colour
// and white only, on its row's band; the sign frame whole around the turn
// angle; between the keys nothing but black, the white of the value texts
// (inside the frame's columns, the turn angle inside the frame) and the frame.
void ExpectRowsIntact(const Image& image)
{
    ASSERT_FALSE(image.px.empty());
    const std::vector<Box> minus = DrawnKeyBoxes(image, 0x00FF00), plus = DrawnKeyBoxes(image, 0xFF0000);
    ASSERT_EQ(minus.size(), 10u);
    ASSERT_EQ(plus.size(), 10u);
    const std::optional<Box> sign = SignFrame(image);
    ASSERT_TRUE(sign.has_value());
    EXPECT_EQ(sign->top, SIGN_ROW * ROW_HEIGHT);
    EXPECT_EQ(sign->bottom, SIGN_ROW * ROW_HEIGHT + ROW_HEIGHT - 1);
    for (size_t k = 0; k < 10; ++k) {
        const int row = ROWS_WITH_KEYS[k];
        for (const auto& [keys, colour] : {std::pair{&minus, 0x00FF00u}, std::pair{&plus, 0xFF0000u}}) {
            const Box& b = (*keys)[k];
            SCOPED_TRACE("row " + std::to_string(row) + (colour == 0xFF0000u ? " plus" : " minus"));
            EXPECT_EQ(b.top, row * ROW_HEIGHT);
            EXPECT_EQ(b.bottom, row * ROW_HEIGHT + ROW_HEIGHT - 1);
            EXPECT_EQ(b.left, (*keys)[0].left);
            EXPECT_EQ(b.right, (*keys)[0].right);
            int glyph = 0, other = 0;
            for (int y = b.top; y <= b.bottom; ++y)
                for (int x = b.left; x <= b.right; ++x) {
                    const uint32_t p = image.At(x, y);
                    glyph += p == 0xFFFFFF;
                    other += p != 0xFFFFFF && p != colour;
                }
            EXPECT_GT(glyph, 0);
            EXPECT_EQ(other, 0) << "pixels of another colour on the key";
        }
        EXPECT_LT(minus[k].right + 1, sign->left);
        EXPECT_GT(plus[k].left - 1, sign->right);
        for (int y = row * ROW_HEIGHT; y < (row + 1) * ROW_HEIGHT; ++y)
            for (int x = minus[k].right + 1; x < plus[k].left; ++x) {
                const uint32_t p = image.At(x, y);
                const bool onFrame = row == SIGN_ROW && x >= sign->left && x <= sign->right &&
                                     (x == sign->left || x == sign->right || y == sign->top || y == sign->bottom);
                if (onFrame) {
                    EXPECT_EQ(p, 0xFFFF00u) << "the sign frame at " << x << "," << y;
                } else if (p == 0xFFFFFF) {
                    EXPECT_TRUE(x > sign->left && x < sign->right)
                        << "value text outside its field at " << x << "," << y;
                } else {
                    EXPECT_EQ(p, 0x000000u) << "drawn between the keys at " << x << "," << y;
                }
            }
    }
}

// The first pixel where two pictures differ, for the message.
std::string FirstDifference(const Image& a, const Image& b)
{
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y)) {
                char text[80];
                std::snprintf(text, sizeof text, "at %d,%d: %06X against %06X", x, y, a.At(x, y), b.At(x, y));
                return text;
            }
    return "";
}

struct ValueCase {
    const char* name;
    const char* parameters;  // the parameter file before
    Point touch;             // touched `times` times
    int times;
    int manoeuvre;      // the soft key then: 0 STRAIGHT, 1 TURN
    const char* frame;  // the manoeuvre's frame: the value in use
    const char* saved;  // the parameter file after EXIT
};

const ValueCase VALUE_CASES[] = {
    {"shorter_by_a_step",
     "1000\n50\n20\n20\n90\n75\n45\n65\n10\n10\n",
     {50, 10},
     1,
     0,
     "F9 03 DE 00 C8",
     "990\n50\n20\n20\n90\n75\n45\n65\n10\n10\n"},
    {"sign_toggled_twice",
     "50\n50\n20\n20\n180\n75\n45\n65\n10\n1\n",
     {240, 90},
     2,
     1,
     "D9 00 57 01 3A",
     "50\n50\n20\n20\n180\n75\n45\n65\n10\n1\n"},
    {"five_digits_to_four",
     "32767\n50\n20\n20\n90\n75\n45\n65\n10\n1000\n",
     {50, 10},
     23,
     0,
     "F9 26 27 00 C8",
     "9767\n50\n20\n20\n90\n75\n45\n65\n10\n1000\n"},
    {"widest_angle",
     "50\n50\n20\n20\n18784\n75\n45\n65\n10\n1\n",
     {240, 90},
     1,
     1,
     "D9 00 57 80 01",
     "50\n50\n20\n20\n-18784\n75\n45\n65\n10\n1\n"},
};

void PrintTo(const ValueCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShownValues : public testing::TestWithParam<std::tuple<ValueCase, int>> {};

// After the touches the screen is, pixel for pixel, the one a fresh start
// draws for the values in use (no old digits left), the board gets those
// values, and nothing is drawn over a key or the sign frame.
TEST_P(ShownValues, TheScreenShowsTheValueInUse)
{
    const auto& [c, width] = GetParam();
    Robot robot(width);
    robot.Write(PARAMETERS, c.parameters);
    robot.Start();
    ASSERT_NO_FATAL_FAILURE(ExpectRowsIntact(Grab(robot.Conn(), robot.Win())));
    for (int i = 0; i < c.times; ++i) {
        robot.Touch(c.touch);
        ASSERT_EQ(robot.NewFrames(1), FrameList{HDT_CONTROL}) << "touch " << i;
    }
    const int barY = robot.Height() - 15;
    robot.Touch({robot.Width() / 8 + c.manoeuvre * robot.Width() / 4, barY});
    EXPECT_EQ(robot.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, c.frame, HDT_CONTROL}));
    ASSERT_TRUE(robot.WaitIdle());
    const Image changed = Grab(robot.Conn(), robot.Win());
    ASSERT_NO_FATAL_FAILURE(ExpectRowsIntact(changed));

    robot.Touch({robot.Width() * 7 / 8, barY});
    ASSERT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), c.saved);
    robot.Start();  // reads what the first run saved
    ASSERT_TRUE(robot.WaitIdle());
    const Image fresh = Grab(robot.Conn(), robot.Win());
    EXPECT_EQ(FirstDifference(changed, fresh), "");
    robot.CloseWindow();
    EXPECT_EQ(robot.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShownValues,
                         testing::Combine(testing::ValuesIn(VALUE_CASES), testing::Values(480, 640)),
                         [](const testing::TestParamInfo<std::tuple<ValueCase, int>>& p) {
                             return std::string(std::get<0>(p.param).name) + "_Width" +
                                    std::to_string(std::get<1>(p.param));
                         });

// The settings as the test expects them, and the frames they give.
struct Expected {
    int lin_speed = 50, ang_speed = 50, lin_dist = 20, curve_dist = 20, turn_ang = 90;
    int vv = 75, tv = 45, vw = 65, tw = 10, step = 1;

    static std::string Word(int v)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%02X %02X", (v >> 8) & 0xFF, v & 0xFF);
        return text;
    }
    static int Wire(int degrees) { return degrees * 314 / 180; }
    std::string Straight() const { return "F9 " + Word(lin_speed) + " " + Word(lin_dist * 10); }
    std::string Turn() const { return "D9 " + Word(Wire(ang_speed)) + " " + Word(Wire(turn_ang)); }
    std::string Curve() const
    {
        return "C3 " + Word(curve_dist * 10) + " " + Word(Wire(turn_ang)) + " " + Word(lin_speed);
    }
    std::string Controller() const { return Control(vv, tv, vw, tw); }

    // The value of a key row (its index in ROWS_WITH_KEYS), and the soft key
    // of the manoeuvre whose frame shows it (-1: the controller frame does).
    int& Value(size_t k)
    {
        int* values[] = {&lin_speed, &ang_speed, &lin_dist, &curve_dist, &turn_ang, &vv, &tv, &vw, &tw, &step};
        return *values[k];
    }
    static int ShownBy(size_t k)
    {
        constexpr int soft[] = {0, 1, 0, 2, 1};  // STRAIGHT, TURN, STRAIGHT, CURVE, TURN
        return k < std::size(soft) ? soft[k] : -1;
    }
    std::string Manoeuvre(int soft) const { return soft == 0 ? Straight() : soft == 1 ? Turn() : Curve(); }
};

class KeyEdges : public testing::TestWithParam<int> {};

// A touch on any edge pixel of a drawn key is that key's; a touch just beside
// a key is none, and on the turn-angle row it is the sign (and only there).
TEST_P(KeyEdges, EveryDrawnPixelOfAKeyIsThatKey)
{
    Robot robot(GetParam());
    robot.Start();
    ASSERT_TRUE(robot.WaitIdle());
    const Image image = Grab(robot.Conn(), robot.Win());
    const std::vector<Box> minus = DrawnKeyBoxes(image, 0x00FF00), plus = DrawnKeyBoxes(image, 0xFF0000);
    ASSERT_EQ(minus.size(), 10u);
    ASSERT_EQ(plus.size(), 10u);
    const std::optional<Box> sign = SignFrame(image);
    ASSERT_TRUE(sign.has_value());
    const int barY = robot.Height() - 15;
    auto soft = [&](int key) { return Point{robot.Width() / 8 + key * robot.Width() / 4, barY}; };

    Expected e;
    robot.Touch(soft(0));  // the drive set-up comes with the first manoeuvre
    ASSERT_EQ(robot.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, e.Controller(), e.Straight(), e.Controller()}));
    auto check = [&](Point p, const std::string& what) {
        robot.Touch(p);
        EXPECT_EQ(robot.NewFrames(1), FrameList{e.Controller()}) << what << " at " << p.x << "," << p.y;
    };
    auto show = [&](size_t k, const std::string& what) {
        const int by = Expected::ShownBy(k);
        if (by < 0) return;
        robot.Touch(soft(by));
        EXPECT_EQ(robot.NewFrames(2), (FrameList{e.Manoeuvre(by), e.Controller()})) << what;
    };
    for (size_t k = 0; k < 10; ++k) {
        for (int side : {+1, -1}) {
            const Box& b = side > 0 ? plus[k] : minus[k];
            const std::string what =
                "row " + std::to_string(ROWS_WITH_KEYS[k]) + (side > 0 ? " plus" : " minus") + " corner";
            for (Point p :
                 {Point{b.left, b.top}, Point{b.right, b.top}, Point{b.left, b.bottom}, Point{b.right, b.bottom}}) {
                // The step's keys change it by 1; no value comes near its range's ends here.
                e.Value(k) += k == 9 ? side : side * e.step;
                check(p, what);
                show(k, what);
            }
        }
        // Just beside the keys: nothing, or the sign on its row.
        const int middle = (minus[k].top + minus[k].bottom) / 2;
        const bool signRow = ROWS_WITH_KEYS[k] == SIGN_ROW;
        for (Point p : {Point{minus[k].right + 1, middle}, Point{plus[k].left - 1, middle}}) {
            if (signRow) e.turn_ang = -e.turn_ang;
            check(p, "beside the keys of row " + std::to_string(ROWS_WITH_KEYS[k]));
            if (signRow) show(k, "beside the keys");
        }
    }
    // The sign frame's own pixels change the sign.
    for (Point p : {Point{sign->left, sign->top}, Point{sign->right, sign->bottom}}) {
        e.turn_ang = -e.turn_ang;
        check(p, "the sign frame");
        show(4, "the sign frame");
    }
    robot.Touch(soft(3));
    EXPECT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n");
}

INSTANTIATE_TEST_SUITE_P(Windows, KeyEdges, testing::Values(480, 640), [](const testing::TestParamInfo<int>& width) {
    return "Width" + std::to_string(width.param);
});

// ---- Files under faults, and no session without a display ----

// The log on a disk that takes only part of the block: the file stays byte
// for byte as it was, and standard error says it could not be written.
TEST(Drivetune, ALogAppendCutShortLeavesTheLogAsItWas)
{
    Robot robot;
    const std::string old(4096, 'L');
    robot.Write(LOG, old);
    // 40 bytes more than the log holds: the block's first write lands in part,
    // the next one fails. The parameter file and standard error stay far below.
    std::signal(SIGXFSZ, SIG_IGN);  // inherited: the write then fails with EFBIG
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = old.size() + 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    robot.Start();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    robot.Touch(VV_PLUS);
    ASSERT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    robot.Touch(EXIT_KEY);
    EXPECT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(LOG), old);
    EXPECT_NE(robot.Stderr().find("drivetune: cannot write " + robot.Path(LOG) + ": File too large\n"),
              std::string::npos)
        << robot.Stderr();
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n10\n1\n");
}

// Without a display the program ends with status 1 before it sends the board
// anything (not even a probe) or writes a file.
TEST(Drivetune, WithoutADisplayNothingIsSentOrWritten)
{
    for (const char* display : {"DISPLAY=", "DISPLAY=:1999"}) {
        SCOPED_TRACE(display);
        Robot robot;
        const std::string older = "60\n55\n30\n25\n-45\n80\n40\n70\n12\n3\n";
        robot.Write(PARAMETERS, older);
        robot.Write(LOG, "older runs\n");
        testkit::Child::Options o;
        o.env = {display};
        o.cwd = robot.Path(testkit::ProgramRig::WORK);
        testkit::Child program({testkit::BinPath("drivetune")}, o);
        EXPECT_EQ(program.Wait(20s), 1) << program.Stderr();
        EXPECT_NE(program.Stderr().find("Cannot open the display"), std::string::npos) << program.Stderr();
        EXPECT_EQ(robot.Board().ProbeReturns(), 0u);
        EXPECT_EQ(robot.Frames(), FrameList{});
        EXPECT_EQ(robot.File(PARAMETERS), older);
        EXPECT_EQ(robot.File(LOG), "older runs\n");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(robot.Path(testkit::ProgramRig::kControlDir)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"PID_tuning.log", "PID_tuning.parameters.txt"}));
    }
}

// ---- Values from the parameter file ----

TEST(Drivetune, ParameterFileValuesAreHeldToTheirRanges)
{
    Robot robot;
    robot.Write(PARAMETERS, "70000\n50\n20\n20\n99999\n300\n-5\n65\n10\n2147483647\n");
    robot.Start();
    EXPECT_EQ(robot.Frames().back(), Control(255, 0, 65, 10));
    robot.Touch(TURN_KEY);  // VWTurn(18784, 50): the largest angle whose field does not wrap
    EXPECT_EQ(robot.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, Control(255, 0, 65, 10), "D9 00 57 7F FF", Control(255, 0, 65, 10)}));
    robot.Touch(STRAIGHT_KEY);
    EXPECT_EQ(robot.NewFrames(2), (FrameList{"F9 7F FF 00 C8", Control(255, 0, 65, 10)}));
    robot.Touch(VV_PLUS);  // stays at 255
    EXPECT_EQ(robot.NewFrames(1), FrameList{Control(255, 0, 65, 10)});
    robot.Touch(EXIT_KEY);
    ASSERT_EQ(robot.Wait(), 255);
    EXPECT_EQ(robot.File(PARAMETERS), "32767\n50\n20\n20\n18784\n255\n0\n65\n10\n1000\n");
    const std::string err = robot.Stderr();
    for (const char* held : {"lin_speed = 70000 is outside 0 to 32767", "turn_ang = 99999 is outside -18784 to 18784",
                             "Vv = 300 is outside 0 to 255 (one byte on the wire); held at 255",
                             "Tv = -5 is outside 0 to 255", "incr_step = 2147483647 is outside 0 to 1000"})
        EXPECT_NE(err.find(held), std::string::npos) << held << "\n" << err;
}

// ---- Every ending stops the robot and keeps the settings ----

void DriveOff(Robot& robot)
{
    robot.Start();
    robot.Touch(VV_PLUS);
    ASSERT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    robot.Touch(STRAIGHT_KEY);
    ASSERT_EQ(robot.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, "C1 4C 2D 41 0A", "F9 00 32 00 C8", "C1 4C 2D 41 0A"}));
}

void ExpectSaved(const Robot& robot)
{
    std::vector<LogBlock> blocks = ParseLog(robot.File(LOG));
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].text, ExpectedBlock(76, 45, 65, 10));
    EXPECT_EQ(robot.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n10\n1\n");
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, StopsSavesAndEndsByTheSignal)
{
    Robot robot;
    DriveOff(robot);
    robot.Signal(GetParam());
    EXPECT_EQ(robot.Wait(), 128 + GetParam()) << robot.Stderr();
    EXPECT_EQ(robot.NewFrames(0), FrameList{STOP});
    ExpectSaved(robot);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& signal) {
                             return std::string(sigabbrev_np(signal.param));
                         });

TEST(Drivetune, AWindowDestroyedByAnotherClientEndsAsTheCloseDoes)
{
    Robot robot;
    DriveOff(robot);
    robot.DestroyWindow();
    EXPECT_EQ(robot.Wait(), 0) << robot.Stderr();
    EXPECT_EQ(robot.NewFrames(0), FrameList{STOP});
    ExpectSaved(robot);
}

TEST(Drivetune, OnlyTheWindowManagersCloseEndsTheProgram)
{
    Robot robot;
    robot.Start();
    robot.SendMessage("WM_PROTOCOLS", "WM_TAKE_FOCUS");
    robot.SendMessage("_SOME_OTHER_MESSAGE", "WM_DELETE_WINDOW");
    robot.Touch(VV_PLUS);  // still running, and touches still count
    EXPECT_EQ(robot.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    EXPECT_TRUE(robot.Running());
    robot.CloseWindow();
    EXPECT_EQ(robot.Wait(), 0);
    // The stop is the first motion command; the set-up repeats the program's gains.
    EXPECT_EQ(robot.NewFrames(0), (FrameList{HDT_CONTROL, SETUP, "C1 4C 2D 41 0A", STOP}));
}

// Red text on the final screen: the warning that the stop did not go out.
bool ShowsWarning(Robot& robot)
{
    const Image image = Grab(robot.Conn(), robot.Win());
    return std::count(image.px.begin(), image.px.end(), 0xFF0000u) > 20;
}

// Red text on the free row 5 (y 100 to 119), left of the "+" keys.
bool ShowsNoBoard(Robot& robot)
{
    return robot.AnyPixel(0, 100, 320, 20, [](unsigned long p) { return p == 0xFF0000; });
}

TEST(Drivetune, ABoardThatDoesNotAnswerIsShownUntilItAnswersAgain)
{
    Robot robot;
    robot.Start();
    robot.Touch(NOTHING);
    ASSERT_EQ(robot.NewFrames(1), FrameList{"C1 4B 2D 41 0A"});
    EXPECT_FALSE(ShowsNoBoard(robot));
    ASSERT_EQ(robot.Control("mode silent"), "ok");
    robot.Touch(NOTHING);
    EXPECT_TRUE(testkit::WaitFor([&] { return ShowsNoBoard(robot); }, 30s));
    ASSERT_EQ(robot.Control("mode normal"), "ok");
    robot.Touch(NOTHING);
    EXPECT_TRUE(testkit::WaitFor([&] { return !ShowsNoBoard(robot); }, 30s));
    EXPECT_TRUE(robot.Running());
}

TEST(Drivetune, ExitDuringABoardOutageSaysTheRobotMayStillMove)
{
    Robot robot;
    DriveOff(robot);
    ASSERT_EQ(robot.Control("mode silent"), "ok");
    robot.Touch(EXIT_KEY);
    // The final screen stands for 2 seconds after the stop was given up.
    EXPECT_TRUE(testkit::WaitFor([&] { return robot.Stderr().find("may still be moving") != std::string::npos; }, 60s));
    EXPECT_TRUE(testkit::WaitFor([&] { return !robot.Running() || ShowsWarning(robot); }, 5s));
    EXPECT_TRUE(robot.Running());  // seen while the final screen stood
    EXPECT_EQ(robot.Wait(), 255);
    EXPECT_NE(robot.Stderr().find("drivetune: the board did not take the stop: the robot may still be moving\n"),
              std::string::npos)
        << robot.Stderr();
    ExpectSaved(robot);
}

TEST(Drivetune, SignalDuringABoardOutageSaysTheRobotMayStillMove)
{
    Robot robot;
    DriveOff(robot);
    ASSERT_EQ(robot.Control("mode silent"), "ok");
    robot.Signal(SIGTERM);
    EXPECT_EQ(robot.Wait(), 128 + SIGTERM);
    EXPECT_NE(robot.Stderr().find("drivetune: the board did not take the stop: the robot may still be moving\n"),
              std::string::npos)
        << robot.Stderr();
    ExpectSaved(robot);
}

}  // namespace
