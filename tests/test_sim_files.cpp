// boardsim's text files read in-process: world lines good and bad (with the
// message each gets), world files with their line numbers and the robot's
// clearance, and sensor curve files with the readings they give.
#include <gtest/gtest.h>

#include "curve.h"
#include "sim_steps.h"
#include "worldfile.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace boardsim;

// A file in a fresh temporary folder, removed with it.
struct TempFile {
    std::string dir;
    std::string path;
    explicit TempFile(const std::string& text)
    {
        // mkdtemp writes the final name over the X's, so the template must be a writable array and
        // not a literal.
        char tmpl[] = "/tmp/sim_files_XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/f.txt";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // a test reads the path.
        std::ofstream(path) << text;
    }
    ~TempFile()
    {
        // The file goes first because rmdir removes only an empty folder.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

struct LineCase {
    const char* line;
    const char* error;  // "" when the line is good
};

TEST(SimWorldFile, EachLineIsReadOrRefusedWithWhatWasExpected)
{
    // The room limit of 180 is the robot's diameter, twice its 90 mm radius, and the bound itself
    // is refused. "nan" has its own row because common number parsers accept it as a number.
    const LineCase cases[] = {
        {"room 3000 1500  # a comment", ""},
        {"box 500 500 300 200", ""},
        {"wall 0 1000 700 1000", ""},
        {"robot 250 250 90", ""},
        {"   ", ""},
        {"bx 1 2 3 4", "unknown item 'bx' (expected room, box, wall or robot)"},
        {"box 1 2 3", "expected box X1 Y1 X2 Y2 (two opposite corners, mm)"},
        {"box 1 2 1 4", "a box needs two different x and two different y (opposite corners)"},
        {"wall 5 5 5 5", "a wall needs two different ends"},
        {"room 180 500", "expected room WIDTH HEIGHT (mm, each above 180, at most 30000)"},
        {"room 30001 500", "expected room WIDTH HEIGHT (mm, each above 180, at most 30000)"},
        {"robot 1 2 nan", "expected robot X Y HEADING (mm, mm, degrees; 0 = +x)"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new description for each row keeps the rows independent; a second room line in the
        // same world would be refused.
        WorldDescription d;
        std::string error;
        EXPECT_EQ(WorldLine(c.line, "", &d, &error), *c.error == '\0');
        // The text is compared for good rows too, so a line that is accepted must leave no message
        // behind.
        EXPECT_EQ(error, c.error);
    }
    WorldDescription d;
    std::string error;
    ASSERT_TRUE(WorldLine("box 500 500 300 200", "", &d, &error));
    EXPECT_EQ(d.furniture.boxes.at(0), (Box{300, 200, 500, 500}));  // any two opposite corners
    // The wall line is well formed, so only the keyword limit can refuse it, and the message then
    // lists that one keyword.
    EXPECT_FALSE(WorldLine("wall 0 0 1 1", "box", &d, &error));     // a command takes only its own keyword
    EXPECT_EQ(error, "unknown item 'wall' (expected box)");
}

TEST(SimWorldFile, FileIsReadWithItsLineNumbersAndAppliedToTheBoard)
{
    TempFile good("# a lab\nroom 3000 1500\n\nbox 2000 0 2100 800\nrobot 500 700 90\n");
    WorldDescription d;
    std::string error;
    ASSERT_TRUE(WorldRead(good.path, &d, &error)) << error;
    boardsim::Board b = simsteps::Started();
    WorldApply(b, d);
    EXPECT_EQ(b.world.width, 3000);
    // The file gives the heading in degrees and the world keeps it in radians; "get pose" turns it
    // back into degrees.
    EXPECT_EQ(b.world.pose, (Pose{500, 700, Radians(90)}));
    EXPECT_EQ(b.furniture.boxes.size(), 1u);
    EXPECT_EQ(simsteps::Control(b, "get pose"), "ok 500 700 90");

    const struct {
        const char* text;
        std::string error;
    } bad[] = {
        {"room 1000 1000\nroom 1000 1000\n", ":2: a second room line (one room a world)"},
        {"box 900 900 1100 1100\n", ": the room's middle, where the robot starts, is not clear: give a robot line"},
        {"box 0 0 500 500\nrobot 300 550 0\n",
         ":2: the robot's body (radius 90 mm) must stand clear of the walls and obstacles"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        TempFile f(c.text);
        // d is the description the good file was read into, yet the second text must still be told
        // that it has no robot line: a read does not build on an earlier world.
        EXPECT_FALSE(WorldRead(f.path, &d, &error));
        // The folder name is random, so the expected message is put together from the path at run
        // time.
        EXPECT_EQ(error, f.path + c.error);
    }
    EXPECT_FALSE(WorldRead("/nonexistent/lab.world", &d, &error));
    EXPECT_EQ(error, "cannot read /nonexistent/lab.world: No such file or directory");
}

TEST(SimCurveFile, TableIsInterpolatedAndRefusedLineByLine)
{
    const PsdCurve builtIn;
    // 108000 / 318 + 60 is 399.6, rounded to 400. That rounding is why the way back from 400 gives
    // 299.6 and needs a tolerance of half a millimetre.
    EXPECT_EQ(PsdRawNoiseless(builtIn, 300), 400);  // 60 + 108000 / (d + 18)
    EXPECT_EQ(PsdRawNoiseless(builtIn, -5), 4095);
    EXPECT_NEAR(PsdDistanceFromRaw(builtIn, 400), 300, 0.5);

    // The second row leaves out its noise, which is optional.
    TempFile good("# DISTANCE RAW NOISE\n40 3300 25\n100 3000\n300 1100 10\n1500 150 15\n");
    PsdCurve curve;
    std::string error;
    ASSERT_TRUE(CurveLoad(good.path, &curve, &error)) << error;
    ASSERT_EQ(curve.size(), 4u);
    EXPECT_EQ(PsdRawNoiseless(curve, 200), 2050);  // half way between 3000 and 1100
    EXPECT_EQ(PsdRawNoiseless(curve, 10), 3300);   // nearer than the first row: the first row
    EXPECT_EQ(PsdRawNoiseless(curve, 5000), 150);  // beyond the last: the last
    // 2050 is exactly the interpolated value, so the inverse can be held to a far tighter
    // tolerance than the built-in curve's.
    EXPECT_NEAR(PsdDistanceFromRaw(curve, 2050), 200, 1e-9);
    std::mt19937 one(7);
    std::mt19937 two(7);
    // Each call draws from its own generator with the same seed; a shared one would have moved on
    // between the calls and could give two different readings.
    EXPECT_EQ(PsdRawFromDistance(curve, 1000, one), PsdRawFromDistance(curve, 1000, two));  // seeded noise

    const struct {
        const char* text;
        std::string error;
    } bad[] = {
        {"40 3300\n30 3000\n", ":2: expected a distance above the row before's"},
        {"40 3300 1 2\n", ":1: expected DISTANCE RAW [NOISE] (mm, 0 to 4095, raw units)"},
        {"40 5000\n", ":1: expected a distance of 0 or more, raw 0 to 4095 and noise of 0 or more"},
        {"40 3300\n", ": expected at least two rows of DISTANCE RAW [NOISE]"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        TempFile f(c.text);
        // curve still holds the four good rows, so each refused file is also a check that loading
        // does not overwrite it halfway.
        EXPECT_FALSE(CurveLoad(f.path, &curve, &error));
        EXPECT_EQ(error, f.path + c.error);
        EXPECT_EQ(curve.size(), 4u);  // the curve in use stays
    }
}

}  // namespace
