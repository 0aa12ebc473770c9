// The simulated board's furnished world, headless: world files (good lines
// and bad lines with their line numbers), the sensors' rays against boxes and
// walls at known distances and angles, the body stalling where it meets an
// obstacle, curve files, seeded readings, and SVG snapshots.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <sstream>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double RADIUS = 90;                    // the robot's body, mm
constexpr double CONE_DEG = 2;                   // half the width of a sensor's beam
constexpr double HALF_WALL = 5;                  // a free wall's face before its line (10 mm thick)
constexpr double LOOK_DEG[4] = {0, 90, 0, -90};  // sensors 1 left, 2 front, 3 right

using testkit::Still;

// The noiseless distance that sensor n measures now (`get psd N`: RAW DIST).
double Distance(testkit::BoardSim& sim, int n)
{
    std::vector<double> v = testkit::RealNumbers(sim.Control("get psd " + std::to_string(n)));
    return v.size() == 2 ? v[1] : -1;
}

int Raw(testkit::BoardSim& sim, int n)
{
    std::vector<double> v = testkit::RealNumbers(sim.Control("get psd " + std::to_string(n)));
    return v.size() == 2 ? static_cast<int>(v[0]) : -1;
}

// Writes frames to the board's line, as the robot's program would.
void SendFrame(const std::string& device, const std::vector<uint8_t>& bytes)
{
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    tcdrain(fd);
    close(fd);
}

// F9: straight at `speed` mm/s for `dist` mm.
std::vector<uint8_t> Straight(int speed, int dist)
{
    auto hi = [](int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); };
    auto lo = [](int v) { return static_cast<uint8_t>(v & 0xFF); };
    return {0xF9, hi(speed), lo(speed), hi(dist), lo(dist)};
}

struct Exit {
    int status = -1;
    std::string stderrText;
};

Exit RunWith(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {testkit::BinPath("boardsim")};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Child child(argv);
    child.CloseStdin();
    Exit e;
    e.status = child.Wait(10s);
    e.stderrText = child.Stderr();
    return e;
}

}  // namespace

TEST(BoardSimWorld, GoodWorldFilesFurnishTheRoom)
{
    struct Case {
        const char* text;
        std::vector<double> pose;  // x y heading after loading
        double front;              // what the front sensor measures there
    };
    const Case cases[] = {
        {"room 3000 1000\n", {1500, 500, 0}, 3000 - 1500 - RADIUS},
        {"  # a comment line\n\nroom 1000 1000   # and one after an item\nrobot 200 300 90\n",
         {200, 300, 90},
         1000 - 300 - RADIUS},
        {"box 1500 0 1600 2000\n", {1000, 1000, 0}, 1500 - 1000 - RADIUS},
        {"box 1600 2000 1500 0\n", {1000, 1000, 0}, 1500 - 1000 - RADIUS},  // any two opposite corners
        {"wall 1300 500 1300 1500\n", {1000, 1000, 0}, 1300 - 1000 - RADIUS - HALF_WALL},
        {"wall 1300 500 1300 1500 30\n", {1000, 1000, 0}, 1300 - 1000 - RADIUS - 15},
        {"robot 500 500 180\nroom 1200 1200\n", {500, 500, 180}, 500 - RADIUS},  // items in any order
        {"room\t2500 2500\r\nbox 100 100 200 200\r\n", {1250, 1250, 0}, 2500 - 1250 - RADIUS},
    };
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string file = root.Path("/world.txt");
        testkit::WriteFile(file, c.text);
        ASSERT_EQ(sim.Control("load " + file), "ok");
        EXPECT_EQ(testkit::RealNumbers(sim.Control("get pose")), c.pose);
        EXPECT_NEAR(Distance(sim, 2), c.front, 1);
        // The same file at start-up gives the same room.
        testkit::TempRoot other;
        testkit::BoardSim fresh(other, Still({"--world", file}));
        ASSERT_TRUE(fresh.Ready());
        EXPECT_EQ(testkit::RealNumbers(fresh.Control("get pose")), c.pose);
        EXPECT_NEAR(Distance(fresh, 2), c.front, 1);
    }
}

TEST(BoardSimWorld, BadWorldFilesAreRefusedWithTheirLineNumber)
{
    struct Case {
        const char* text;
        const char* message;  // after "<file>:"
    };
    const Case cases[] = {
        {"room 2000\n", "1: expected room WIDTH HEIGHT (mm, each above 180, at most 30000)"},
        {"room 100 100\n", "1: expected room WIDTH HEIGHT (mm, each above 180, at most 30000)"},
        {"room 2000 1500\nbox 1 2 3\n", "2: expected box X1 Y1 X2 Y2 (two opposite corners, mm)"},
        {"box 1 2 3 nan\n", "1: expected box X1 Y1 X2 Y2 (two opposite corners, mm)"},
        {"# c\n\nbx 1 2 3 4\n", "3: unknown item 'bx' (expected room, box, wall or robot)"},
        {"room 2000 1500\nroom 1000 1000\n", "2: a second room line (one room a world)"},
        {"box 10 10 10 50\n", "1: a box needs two different x and two different y (opposite corners)"},
        {"wall 5 5 5 5\n", "1: a wall needs two different ends"},
        {"robot 1 2 x\n", "1: expected robot X Y HEADING (mm, mm, degrees; 0 = +x)"},
        {"robot 1 2 3\nrobot 4 5 6\n", "2: a second robot line (one robot a world)"},
        {"room 1000 1000\nrobot 950 500 0\n",
         "2: the robot's body (radius 90 mm) must stand clear of the walls and obstacles"},
        {"box 800 900 950 1000\nrobot 1000 1000 0\n",
         "2: the robot's body (radius 90 mm) must stand clear of the walls and obstacles"},
        {"box 900 900 1100 1100\n", " the room's middle, where the robot starts, is not clear: give a robot line"},
    };
    testkit::TempRoot root;
    const std::string file = root.Path("/bad.world");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testkit::WriteFile(file, c.text);
        Exit e = RunWith({"--world", file});
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.stderrText, "boardsim: " + file + ":" + c.message + "\n");
    }
    Exit missing = RunWith({"--world", root.Path("/none.world")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.stderrText.find("cannot read " + root.Path("/none.world")), std::string::npos);
    EXPECT_EQ(RunWith({"--world", file, "--room", "1000x1000"}).status, 2);

    // At run time a bad file leaves the world as it was.
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    testkit::WriteFile(file, "room 1500 1500\nbox 1 2 3\n");
    EXPECT_EQ(sim.Control("load " + file), "error " + file + ":2: expected box X1 Y1 X2 Y2 (two opposite corners, mm)");
    EXPECT_EQ(testkit::RealNumbers(sim.Control("get pose")), (std::vector<double>{1000, 1000, 0}));
    EXPECT_NEAR(Distance(sim, 2), 2000 - 1000 - RADIUS, 1);
}

TEST(BoardSimWorld, EachSensorsRayMeetsABoxAtItsDistanceAndAngle)
{
    // A slab across the room at x = 1500; the robot at (1000, 1000), the sensor turned
    // `angle` degrees off the slab's normal. The beam reads its nearest ray: the axis or an
    // edge of its cone, whichever is nearer the normal.
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("box 1500 0 1600 2000"), "ok");
    for (int n = 1; n <= 3; ++n) {
        for (double angle : {0.0, 1.0, 10.0, -25.0, 40.0}) {
            SCOPED_TRACE("sensor " + std::to_string(n) + " at " + std::to_string(angle) + " degrees");
            double heading = angle - LOOK_DEG[n];
            ASSERT_EQ(sim.Control("place 1000 1000 " + std::to_string(heading)), "ok");
            double gap = 1500 - (1000 + RADIUS * std::cos(angle * kPi / 180));
            double nearest = std::max(0.0, std::fabs(angle) - CONE_DEG) * kPi / 180;
            EXPECT_NEAR(Distance(sim, n), gap / std::cos(nearest), 1);
        }
    }
    // The box stands before the room's wall; looking the other way the wall is seen.
    ASSERT_EQ(sim.Control("place 1000 1000 180"), "ok");
    EXPECT_NEAR(Distance(sim, 2), 1000 - RADIUS, 1);
    // A narrow box beside the beam is missed; its corner inside the beam's edge is not.
    ASSERT_EQ(sim.Control("clear"), "ok");
    ASSERT_EQ(sim.Control("box 1400 1040 1450 1200"), "ok");
    ASSERT_EQ(sim.Control("place 1000 1000 0"), "ok");
    EXPECT_NEAR(Distance(sim, 2), 2000 - 1000 - RADIUS, 1);
    ASSERT_EQ(sim.Control("clear"), "ok");
    ASSERT_EQ(sim.Control("box 1400 1010 1450 1200"), "ok");  // the beam's edge meets its near side, the axis passes
    EXPECT_NEAR(Distance(sim, 2), (1400 - 1000 - RADIUS) / std::cos(CONE_DEG * kPi / 180), 1);
    // A free wall seen from either side; the sensor reads more as the wall comes closer.
    ASSERT_EQ(sim.Control("clear"), "ok");
    ASSERT_EQ(sim.Control("wall 1300 0 1300 2000"), "ok");
    ASSERT_EQ(sim.Control("place 1000 1000 0"), "ok");
    int far = Raw(sim, 2);
    EXPECT_NEAR(Distance(sim, 2), 1300 - 1000 - RADIUS - HALF_WALL, 1);
    ASSERT_EQ(sim.Control("place 1600 1000 180"), "ok");
    EXPECT_NEAR(Distance(sim, 2), 1600 - 1300 - RADIUS - HALF_WALL, 1);
    ASSERT_EQ(sim.Control("place 1450 1000 180"), "ok");
    EXPECT_GT(Raw(sim, 2), far);
}

TEST(BoardSimWorld, TheBodyStallsWhereItMeetsAnObstacle)
{
    struct Case {
        const char* obstacle;
        double y;     // the robot drives along +x at this y from x = 1000
        double stop;  // where its centre stops (x), or -1: it passes
    };
    const Case cases[] = {
        {"box 1500 900 1600 1100", 1000, 1500 - RADIUS},
        {"wall 1500 0 1500 2000", 1000, 1500 - RADIUS - HALF_WALL},
        // A wall on the robot's own line: its end stops the body (and the sensor sees it coming).
        {"wall 1500 1000 1900 1000", 1000, 1500 - RADIUS},
        // The box's corner meets the body off its axis: at 90 mm from the corner.
        {"box 1500 1050 1600 1300", 1000, 1500 - std::sqrt(RADIUS * RADIUS - 50.0 * 50.0)},
        // Beside the box with 10 mm to spare: no stall.
        {"box 1200 1100 1600 1300", 1000, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obstacle);
        testkit::TempRoot root;
        testkit::BoardSim sim(root, Still());
        ASSERT_TRUE(sim.Ready());
        ASSERT_EQ(sim.Control(c.obstacle), "ok");
        ASSERT_EQ(sim.Control("place 1000 " + std::to_string(c.y) + " 0"), "ok");
        SendFrame(sim.Device(), Straight(200, 700));
        ASSERT_TRUE(sim.WaitForFrames(1));
        ASSERT_EQ(sim.Control("step 6000"), "ok");
        std::vector<double> pose = testkit::RealNumbers(sim.Control("get pose"));
        ASSERT_EQ(pose.size(), 3u);
        if (c.stop < 0) {
            EXPECT_EQ(sim.Control("get status"), "ok 1");
            EXPECT_NEAR(pose[0], 1700, 2);
        } else {
            EXPECT_EQ(sim.Control("get status"), "ok 2");
            EXPECT_NEAR(pose[0], c.stop, 2);
        }
        EXPECT_NEAR(pose[1], c.y, 1);
    }
}

TEST(BoardSimWorld, ObstaclesComeAndGoWhileItRuns)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    EXPECT_EQ(sim.Control("box 1200 900 1300 1100"), "ok");
    EXPECT_NEAR(Distance(sim, 2), 1200 - 1000 - RADIUS, 1);
    // Nothing is put down on the robot, and a bad line says what it expected.
    EXPECT_EQ(sim.Control("box 950 950 1050 1050"), "error the box would stand on the robot");
    EXPECT_EQ(sim.Control("wall 1000 0 1000 2000"), "error the wall would stand on the robot");
    EXPECT_EQ(sim.Control("box 1 2 3"), "error expected box X1 Y1 X2 Y2 (two opposite corners, mm)");
    EXPECT_EQ(sim.Control("wall 1 1 1 1"), "error a wall needs two different ends");
    EXPECT_EQ(sim.Control("clear more"), "error usage: clear | clear path");
    EXPECT_EQ(sim.Control("load"), "error usage: load FILE");
    EXPECT_EQ(sim.Control("clear"), "ok");
    EXPECT_NEAR(Distance(sim, 2), 2000 - 1000 - RADIUS, 1);
}

TEST(BoardSimWorld, CurveFileGivesTheRawReadings)
{
    testkit::TempRoot root;
    const std::string curve = root.Path("/sensor.curve");
    testkit::WriteFile(curve, "# distance raw noise\n100 3000 0\n300 1000 0   # linear in between\n800 400\n");
    testkit::BoardSim sim(root, Still({"--curve", curve}));
    ASSERT_TRUE(sim.Ready());
    struct Case {
        double distance;
        int raw;
    };
    // Below the first row it reads the first row, beyond the last the last (a far wall).
    const Case cases[] = {{50, 3000}, {100, 3000}, {200, 2000}, {300, 1000}, {550, 700}, {800, 400}, {1500, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        ASSERT_EQ(sim.Control("place " + std::to_string(2000 - RADIUS - c.distance) + " 1000 0"), "ok");
        EXPECT_EQ(Raw(sim, 2), c.raw);
    }
    const char* bad[][2] = {
        {"100 3000 0\n", ": expected at least two rows of DISTANCE RAW [NOISE]"},
        {"100 3000\n90 2000\n", ":2: expected a distance above the row before's"},
        {"100 5000\n200 2000\n", ":1: expected a distance of 0 or more, raw 0 to 4095 and noise of 0 or more"},
        {"100 3000 1 2\n", ":1: expected DISTANCE RAW [NOISE] (mm, 0 to 4095, raw units)"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b[0]);
        testkit::WriteFile(curve, b[0]);
        Exit e = RunWith({"--curve", curve});
        EXPECT_EQ(e.status, 2);
        EXPECT_EQ(e.stderrText, "boardsim: " + curve + b[1] + "\n");
    }
}

TEST(BoardSimWorld, SameSeedSameReadings)
{
    testkit::TempRoot root;
    const std::string curve = root.Path("/noisy.curve");
    testkit::WriteFile(curve, "50 3000 40\n300 900 25\n900 300 15\n");
    const std::string world = root.Path("/room.world");
    testkit::WriteFile(world, "room 1800 1800\nbox 1200 0 1300 1800\nrobot 900 900 0\n");
    auto readings = [&](const std::string& seed) {
        testkit::TempRoot r;
        testkit::BoardSim sim(r, Still({"--world", world, "--curve", curve, "--noise", "5", "--seed", seed}));
        std::vector<int> v;
        for (int i = 0; i < 12; ++i) v.push_back(Raw(sim, 1 + i % 3));
        return v;
    };
    std::vector<int> first = readings("7");
    EXPECT_GT(std::set<int>(first.begin(), first.end()).size(), 3u);
    EXPECT_EQ(readings("7"), first);
    EXPECT_NE(readings("8"), first);
}

TEST(BoardSimWorld, SnapshotIsAnSvgOfTheRoom)
{
    testkit::TempRoot root;
    const std::string world = root.Path("/room.world");
    testkit::WriteFile(world, "room 2000 1000\nbox 1500 400 1700 600\nwall 200 100 800 100\nrobot 500 500 0\n");
    const std::string atExit = root.Path("/exit.svg");
    testkit::BoardSim sim(root, Still({"--world", world, "--snapshot-on-exit", atExit}));
    ASSERT_TRUE(sim.Ready());
    SendFrame(sim.Device(), Straight(200, 400));
    ASSERT_TRUE(sim.WaitForFrames(1));
    ASSERT_EQ(sim.Control("step 3000"), "ok");
    const std::string svg = root.Path("/now.svg");
    EXPECT_EQ(sim.Control("snapshot " + svg), "ok " + svg);
    std::string text = testkit::ReadFile(svg);
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_NE(text.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(text.find("</svg>"), std::string::npos);
    EXPECT_NE(text.find("<polyline"), std::string::npos);  // the path and the rays
    EXPECT_NE(text.find("status    finished"), std::string::npos);
    EXPECT_EQ(sim.Control("snapshot /nonexistent-dir/x.svg").rfind("error cannot write /nonexistent-dir/x.svg", 0), 0u);
    // xmllint, when there, reads it as well-formed XML.
    if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
    }
    EXPECT_EQ(sim.Control("quit"), "ok");
    EXPECT_EQ(sim.Process().Wait(5s), 0);
    EXPECT_NE(testkit::ReadFile(atExit).find("</svg>"), std::string::npos);
}

TEST(BoardSimWorld, ExampleWorldsAndCurveLoad)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still({"--curve", testkit::SourcePath("sim/worlds/typical.curve")}));
    ASSERT_TRUE(sim.Ready());
    for (const char* name : {"empty", "boxes", "corridor"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sim.Control("load " + testkit::SourcePath(std::string("sim/worlds/") + name + ".world")), "ok");
        EXPECT_GT(Raw(sim, 2), 0);
    }
    // In the corridor the robot stands between its walls, 400 mm apart (line to line).
    EXPECT_NEAR(Distance(sim, 1) + Distance(sim, 3) + 2 * RADIUS + 2 * HALF_WALL, 400, 1);
}

TEST(BoardSimWorld, SnapshotShowsTheBoardsEstimateWhereItParts)
{
    // The estimate is drawn faded only where it differs from the truth: with the wheels slipping.
    constexpr const char* kEstimate = "#F0B070";
    for (const char* slip : {"0", "0.3"}) {
        SCOPED_TRACE(slip);
        testkit::TempRoot root;
        testkit::BoardSim sim(root, Still({"--seed", "5"}));
        ASSERT_TRUE(sim.Ready());
        ASSERT_EQ(sim.Control(std::string("set slip ") + slip), "ok");
        SendFrame(sim.Device(), Straight(200, 500));
        ASSERT_TRUE(sim.WaitForFrames(1));
        ASSERT_EQ(sim.Control("step 4000"), "ok");
        const std::string svg = root.Path("/slip.svg");
        ASSERT_EQ(sim.Control("snapshot " + svg), "ok " + svg);
        bool faded = testkit::ReadFile(svg).find(kEstimate) != std::string::npos;
        EXPECT_EQ(faded, std::string(slip) != "0");
    }
}
