// test_vomega.cpp - the drive module against the simulated board over a real
// pseudo-terminal: the frames it sends (read back from boardsim's log), the
// decoding of the replies, the status polling and the failures.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// The robot of the edge cases: encoder 1 with 3500 clicks, drive values 90 and 600, type code 2.
constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\n";
constexpr const char* SETUP = "F7 0D AC 00 5A 02 58 02";

// A board for a root whose HDT file holds the USB line and `hdt`.
testkit::BoardSim::Options WithHdt(const char* hdt)
{
    testkit::BoardSim::Options options;
    options.hdtExtra = hdt;
    return options;
}

// The board's frames without the probes' carriage returns, once at least
// `count` have come (the last command's bytes may still be on the line).
std::vector<std::string> Frames(testkit::BoardSim& board, size_t count = 0)
{
    board.WaitForFrames(count);
    return board.Frames();
}

using FrameList = std::vector<std::string>;

TEST(VomegaSetup, FramesFromTheHdtFile)
{
    struct Case {
        const char* what;
        const char* hdt;
        FrameList frames;  // after a VWStraight(0, 0)
    } cases[] = {
        {"no VOMEGA line: controller off", ROBOT, {"D7", SETUP, "F9 00 00 00 00"}},
        {"VOMEGA line",
         "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n",
         {"C1 4B 2D 41 0A", SETUP, "F9 00 00 00 00"}},
        {"gains at the edges of their byte",
         "VOMEGA 255 0 0 1\n",
         {"C1 FF 00 00 01", "F7 00 00 00 00 00 00 04", "F9 00 00 00 00"}},
        {"parameters outside a byte are held to it, never wrapped",
         "VOMEGA 300 65 45 -5\n",
         {"C1 FF 2D 41 00", "F7 00 00 00 00 00 00 04", "F9 00 00 00 00"}},
        {"drive type 0 0 is 4, 1 1 is 3, 0 1 is 1",
         "DRIVE 1 2 0 0\nDRIVE 1 2 5 -1\n",
         {"D7", "F7 00 00 00 01 00 02 03", "F9 00 00 00 00"}},
        {"type 0 1, values at the edges of their field",
         "ENCODER 1 65535\nDRIVE 0 65535 0 7\n",
         {"D7", "F7 FF FF 00 00 FF FF 01", "F9 00 00 00 00"}},
        {"last line wins, only encoder 1",
         "ENCODER 1 10\nENCODER 2 999\nENCODER 1 3500\nENCODER 3 7\nDRIVE 1 1 1 1\n"
         "DRIVE 90 600 1 0\nVOMEGA 1 2 3 4\nVOMEGA 0 0 0 0\n",
         {"D7", SETUP, "F9 00 00 00 00"}},
        {"missing and bad fields count 0",
         "ENCODER 1\nDRIVE x 600\n",
         {"D7", "F7 00 00 00 00 02 58 04", "F9 00 00 00 00"}},
    };
    // One board for all cases: the serial link finds its device once per process.
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    const std::string hdt = root.Path("/home/pi/talvik/bin/hdt.txt");
    const std::string usbLines = testkit::BOARD_HDT_LINE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFile(hdt, usbLines + c.hdt);
        size_t before = Frames(board).size();
        VWInitialised = 0;
        EXPECT_EQ(VWStraight(0, 0), 0);
        EXPECT_EQ(VWInitialised, 1);
        FrameList frames = Frames(board, before + c.frames.size());
        EXPECT_EQ(FrameList(frames.begin() + static_cast<long>(before), frames.end()), c.frames);
    }
}

TEST(VomegaSetup, SecondInitSendsNothing)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    EXPECT_EQ(VWInit(), 0);
    EXPECT_EQ(VWInit(), 0);
    EXPECT_EQ(VWStraight(200, 50), 0);
    EXPECT_EQ(Frames(board, 3), (FrameList{"D7", SETUP, "F9 00 32 00 C8"}));
    EXPECT_EQ(board.Control("get drive"), "ok 3500 90 600 2");
}

TEST(VomegaSetup, MissingHdtFileCountsAsInitialised)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(SERInit(1, 115200, 0), 0);  // the port is found while the file is there
    std::remove(root.Path("/home/pi/talvik/bin/hdt.txt").c_str());

    CaptureStderr();
    EXPECT_EQ(VWStraight(200, 50), 1);
    EXPECT_GE(VWRemain(), 0);  // the drive counts as set up: the query goes out
    std::string err = GetCapturedStderr();
    EXPECT_EQ(err, "No HDT file present at " + root.Path("/home/pi/talvik/bin/hdt.txt") + "\n");
    EXPECT_EQ(VWInitialised, 1);
    EXPECT_EQ(VWStraight(200, 50), 0);
    EXPECT_EQ(Frames(board, 2), (FrameList{"FA", "F9 00 32 00 C8"}));
}

TEST(VomegaControl, FramesWithoutSetup)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    EXPECT_EQ(VWControl(75, 45, 65, 10), 0);
    EXPECT_EQ(VWControlOff(), 0);
    EXPECT_EQ(VWInitialised, 0);  // neither call sets the drive up
    EXPECT_EQ(Frames(board, 2), (FrameList{"C1 4B 2D 41 0A", "D7"}));
}

TEST(VomegaMotion, Frames)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    struct Case {
        int result;
        const char* frame;
    } cases[] = {
        {VWSetSpeed(100, 90), "F8 00 64 00 9D"},
        {VWTurn(90, 45), "D9 00 4E 00 9D"},
        {VWTurn(-90, 45), "D9 00 4E FF 63"},
        {VWStraight(200, 50), "F9 00 32 00 C8"},
        {VWStraight(0, 0), "F9 00 00 00 00"},
        {VWCurve(200, 157, 50), "C3 00 C8 01 11 00 32"},
        {VWSetPosition(10, -20, 90), "D1 00 0A FF EC 00 9D"},
        {VWDrive(300, 300, 50), "C3 01 D7 00 9D 00 32"},
        {VWDrive(1000, 200, 50), "C3 04 02 00 27 00 32"},
        {VWDrive(1000, -200, 50), "C3 04 02 FF D9 00 32"},
        {VWDrive(500, 0, 40), "C3 01 F4 00 00 00 28"},   // straight ahead
        {VWDrive(-500, 0, 40), "C3 FE 0C 00 00 00 28"},  // straight back
        {VWDrive(0, 0, 40), "C3 00 00 00 00 00 28"},     // here: no manoeuvre
        {VWStraight(0, 0), "F9 00 00 00 00"},
    };
    FrameList expected{"D7", SETUP};
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 0) << c.frame;
        expected.emplace_back(c.frame);
    }
    EXPECT_EQ(Frames(board, expected.size()), expected);
}

TEST(VomegaMotion, NearlyStraightTargetsStayDefined)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    // Behind and one millimetre aside: an arc of nearly a full circle, far
    // beyond its field, is refused, not cut to its low 16 bits.
    CaptureStdout();
    EXPECT_EQ(VWDrive(-30000, 1, 50), 1);
    const std::string said = GetCapturedStdout();
    EXPECT_EQ(said.rfind("VW: VWDrive arc length ", 0), 0u) << said;
    EXPECT_NE(said.find(" out of range -32768..32767 mm, nothing sent\n"), std::string::npos) << said;
    EXPECT_EQ(VWInitialised, 1);
    // Ahead and one millimetre aside: nearly straight on.
    EXPECT_EQ(VWDrive(30000, 1, 50), 0);
    FrameList frames = Frames(board, 3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].substr(0, 3), "C3 ");
    EXPECT_EQ(frames[2].substr(9), "00 00 00 32");  // angle 0: straight on
}

TEST(VomegaQueries, ReplyDecoding)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);

    int x = 0, y = 0, phi = 0;
    board.Control("reply FF 9C 00 64 00 9D");
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);
    EXPECT_EQ(x, -100);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(phi, 90);

    int v = 0, w = 0;
    board.Control("reply 00 64 00 64");
    EXPECT_EQ(VWGetSpeed(&v, &w), 0);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(w, 57);
    board.Control("reply FF 38 FF 9C");
    EXPECT_EQ(VWGetSpeed(&v, &w), 0);
    EXPECT_EQ(v, -200);
    EXPECT_EQ(w, -57);

    board.Control("reply FF FF");
    EXPECT_EQ(VWRemain(), 65535);
    board.Control("reply 01 02");
    EXPECT_EQ(VWRemain(), 258);

    struct StatusCase {
        int status, done, stalled;
    } statuses[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 0}, {255, 255, 1}};
    for (const StatusCase& s : statuses) {
        board.Control("status " + std::to_string(s.status));
        EXPECT_EQ(VWDone(), s.done) << s.status;
        EXPECT_EQ(VWStalled(), s.stalled) << s.status;
        EXPECT_EQ(VWStatus(), s.status);  // the byte as it came
    }
    FrameList expected{"D7", SETUP, "F1", "D8", "D8", "FA", "FA"};
    expected.insert(expected.end(), 3 * std::size(statuses), "DA");
    EXPECT_EQ(Frames(board, expected.size()), expected);
}

TEST(VomegaQueries, PositionEstimateSetAndReadBack)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    EXPECT_EQ(VWSetPosition(500, -700, 45), 0);
    int x = 0, y = 0, phi = 0;
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);
    EXPECT_EQ(x, 500);
    EXPECT_EQ(y, -700);
    EXPECT_EQ(phi, 44);  // 45 degrees go out as 78 and come back as 44
    EXPECT_EQ(Frames(board, 4), (FrameList{"D7", SETUP, "D1 01 F4 FD 44 00 4E", "F1"}));
}

TEST(VomegaQueries, WaitPollsUntilFinished)
{
    // Under control, so that the robot brakes to its goal whatever the time the queries take.
    testkit::TempRoot root;
    const std::string controlled = std::string(ROBOT) + "VOMEGA 75 65 45 10\n";
    testkit::BoardSim board(root, WithHdt(controlled.c_str()));
    EXPECT_EQ(VWStraight(100, 400), 0);  // a quarter of a second on the simulated robot
    EXPECT_EQ(VWWait(), 0);
    FrameList frames = Frames(board);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[2], "F9 01 90 00 64");
    for (size_t i = 3; i < frames.size(); ++i) EXPECT_EQ(frames[i], "DA");
    EXPECT_GT(frames.size(), 4u) << "the first status was already 'finished'";
    EXPECT_EQ(VWDone(), 1);  // it stopped at the first 'finished'
    EXPECT_TRUE(testkit::WaitFor([&] { return board.Control("get speed") == "ok 0 0"; }, 5s));
    int x = 0, y = 0, phi = 0;
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), 0);
    EXPECT_NEAR(x, 100, 5);  // the set-up starts the position estimate at 0, facing +x
}

TEST(VomegaQueries, RemainWithItsSecondByteLate)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    board.Control("pace 300000");  // 0.3 s between the bytes the board sends
    board.Control("reply 12 34");
    CaptureStderr();
    EXPECT_EQ(VWRemain(), 0x1234);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(VWInitialised, 1);
}

TEST(VomegaFailures, RemainCutShort)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    board.Control("reply FF");
    CaptureStderr();
    EXPECT_EQ(VWRemain(), -1);
    EXPECT_EQ(GetCapturedStderr(), "VW: Incorrect No. Received Bytes!!!\n");
    EXPECT_EQ(VWInitialised, 0);
    EXPECT_EQ(VWStraight(0, 0), 0);  // set up again first
    EXPECT_EQ(Frames(board, 6), (FrameList{"D7", SETUP, "FA", "D7", SETUP, "F9 00 00 00 00"}));
}

TEST(VomegaFailures, ShortRepliesOfTheOtherQueries)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    int x = 7, y = 7, phi = 7;
    board.Control("reply 00 01 00");
    CaptureStderr();
    EXPECT_EQ(VWGetPosition(&x, &y, &phi), -1);
    EXPECT_EQ(GetCapturedStderr(), "VW: Incorrect No. Received Bytes!!!\n");
    EXPECT_EQ(x, 7);  // outputs written only on success
    EXPECT_EQ(y, 7);
    EXPECT_EQ(phi, 7);
}

TEST(VomegaFailures, NoPromptAfterAQuery)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    board.Control("mode noprompt");  // probes answered; a query gets 1100 bytes without '>'
    int v = 9, w = 9;
    CaptureStdout();
    EXPECT_EQ(VWGetSpeed(&v, &w), -1);
    EXPECT_EQ(GetCapturedStdout(), "VW: Timeout Receive!!!\n");
    EXPECT_EQ(v, 9);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(VWInitialised, 1);  // a missing prompt leaves the set-up standing
}

TEST(VomegaFailures, StatusWhoseByteDoesNotCome)
{
    // The status query gets its prompt, then a dead line; the board is back 300 ms later.
    // VWDone says -1 as for any missing reply; VWStatus has a value of its own for it.
    struct Case {
        const char* what;
        int (*call)();
        int result;
    } cases[] = {{"VWDone", VWDone, -1}, {"VWStatus", VWStatus, VW_NO_REPLY}};
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testkit::WaitFor([&] { return board.Control("get pty") != "ok none"; }, 5s));
        ASSERT_TRUE(testkit::WaitFor([&] { return testkit::FileExists(board.Device()); }, 5s));
        // The set-up run anew may meet the dead line with its first frame (and say so).
        CaptureStderr();
        EXPECT_TRUE(testkit::WaitFor([] { return VWInit() == 0 && VWInitialised == 1; }, 5s));
        GetCapturedStderr();
        ASSERT_EQ(board.Control("hangup next 300"), "ok");
        CaptureStderr();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetCapturedStderr(), "VW: Incorrect No. Received Bytes!!!\n");
    }
}

TEST(VomegaFailures, BoardStopsAnswering)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    board.Control("mode wrongprompt");  // every probe ends quickly without the prompt

    struct Case {
        const char* what;
        int result;
    };
    CaptureStderr();
    CaptureStdout();
    int v = 9, w = 9;
    Case cases[] = {
        {"VWStraight", VWStraight(100, 50)},
        {"VWControl", VWControl(1, 2, 3, 4)},
        {"VWGetSpeed", VWGetSpeed(&v, &w)},
        {"VWRemain", VWRemain()},
        {"VWDone", VWDone()},
        {"VWStatus", VWStatus()},
        {"VWWait", VWWait()},
        {"VWStalled", VWStalled()},
    };
    std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "");
    // The first failure resets the drive; each later motion command runs the set-up
    // again, whose probes fail too, and returns its set-up failure value.
    const int expected[] = {1, 1, 1, -1, -1, VW_NO_ANSWER, -1, -1};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, expected[i]) << cases[i].what;
    EXPECT_EQ(err.substr(0, 15), "VW: Timeout!!!\n");
    EXPECT_EQ(err.find_first_not_of("VW: Timeout!!!\n"), std::string::npos);
    EXPECT_EQ(VWInitialised, 0);
    EXPECT_EQ(v, 9);

    board.Control("mode normal");
    EXPECT_EQ(VWStraight(100, 50), 0);
    FrameList frames = Frames(board);
    ASSERT_GE(frames.size(), 3u);
    // The set-up that runs anew repeats the gains of the VWControl the board missed.
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(FrameList(frames.end() - 4, frames.end()), (FrameList{"D7", SETUP, "C1 01 02 03 04", "F9 00 32 00 64"}));
}

// The line a refused value writes: "VW: <call> <field> <value> out of range <min>..<max> <unit>, nothing sent".
std::string Refused(const std::string& call, const std::string& field, long value, const char* range)
{
    return "VW: " + call + " " + field + " " + std::to_string(value) + " out of range " + range + ", nothing sent\n";
}

constexpr const char* MM = "-32768..32767 mm";
constexpr const char* MMS = "-32768..32767 mm/s";
constexpr const char* DEG = "-18784..18784 degrees";
constexpr const char* DEGS = "-18784..18784 degrees/s";
constexpr const char* GAIN = "0..255";

TEST(VomegaRanges, EveryFieldAtItsEdges)
{
    struct Case {
        std::function<int()> call;
        const char* frame;    // what goes out; nullptr: refused
        std::string refusal;  // the message of a refused call
    };
    const Case cases[] = {
        // VWSetSpeed(v, w): F8 v w
        {[] { return VWSetSpeed(32767, 18784); }, "F8 7F FF 7F FF", ""},
        {[] { return VWSetSpeed(-32768, -18784); }, "F8 80 00 80 01", ""},
        {[] { return VWSetSpeed(32768, 0); }, nullptr, Refused("VWSetSpeed", "v", 32768, MMS)},
        {[] { return VWSetSpeed(-32769, 0); }, nullptr, Refused("VWSetSpeed", "v", -32769, MMS)},
        {[] { return VWSetSpeed(0, 18785); }, nullptr, Refused("VWSetSpeed", "w", 18785, DEGS)},
        {[] { return VWSetSpeed(0, -18785); }, nullptr, Refused("VWSetSpeed", "w", -18785, DEGS)},
        // VWSetPosition(x, y, phi): D1 x y phi
        {[] { return VWSetPosition(32767, -32768, 18784); }, "D1 7F FF 80 00 7F FF", ""},
        {[] { return VWSetPosition(-32768, 32767, -18784); }, "D1 80 00 7F FF 80 01", ""},
        {[] { return VWSetPosition(32768, 0, 0); }, nullptr, Refused("VWSetPosition", "x", 32768, MM)},
        {[] { return VWSetPosition(-32769, 0, 0); }, nullptr, Refused("VWSetPosition", "x", -32769, MM)},
        {[] { return VWSetPosition(0, 32768, 0); }, nullptr, Refused("VWSetPosition", "y", 32768, MM)},
        {[] { return VWSetPosition(0, -32769, 0); }, nullptr, Refused("VWSetPosition", "y", -32769, MM)},
        {[] { return VWSetPosition(0, 0, 18785); }, nullptr, Refused("VWSetPosition", "phi", 18785, DEG)},
        {[] { return VWSetPosition(0, 0, -18785); }, nullptr, Refused("VWSetPosition", "phi", -18785, DEG)},
        // VWStraight(dist, v): F9 v dist
        {[] { return VWStraight(32767, -32768); }, "F9 80 00 7F FF", ""},
        {[] { return VWStraight(-32768, 32767); }, "F9 7F FF 80 00", ""},
        {[] { return VWStraight(40000, 100); }, nullptr, Refused("VWStraight", "dist", 40000, MM)},
        {[] { return VWStraight(32768, 100); }, nullptr, Refused("VWStraight", "dist", 32768, MM)},
        {[] { return VWStraight(-32769, 100); }, nullptr, Refused("VWStraight", "dist", -32769, MM)},
        {[] { return VWStraight(100, 32768); }, nullptr, Refused("VWStraight", "v", 32768, MMS)},
        {[] { return VWStraight(100, -32769); }, nullptr, Refused("VWStraight", "v", -32769, MMS)},
        // VWTurn(angle, w): D9 w angle
        {[] { return VWTurn(18784, -18784); }, "D9 80 01 7F FF", ""},
        {[] { return VWTurn(-18784, 18784); }, "D9 7F FF 80 01", ""},
        {[] { return VWTurn(18785, 45); }, nullptr, Refused("VWTurn", "angle", 18785, DEG)},
        {[] { return VWTurn(-18785, 45); }, nullptr, Refused("VWTurn", "angle", -18785, DEG)},
        {[] { return VWTurn(90, 18785); }, nullptr, Refused("VWTurn", "w", 18785, DEGS)},
        {[] { return VWTurn(90, -18785); }, nullptr, Refused("VWTurn", "w", -18785, DEGS)},
        // VWCurve(dist, angle, v): C3 dist angle v
        {[] { return VWCurve(32767, -18784, -32768); }, "C3 7F FF 80 01 80 00", ""},
        {[] { return VWCurve(-32768, 18784, 32767); }, "C3 80 00 7F FF 7F FF", ""},
        {[] { return VWCurve(32768, 0, 0); }, nullptr, Refused("VWCurve", "dist", 32768, MM)},
        {[] { return VWCurve(-32769, 0, 0); }, nullptr, Refused("VWCurve", "dist", -32769, MM)},
        {[] { return VWCurve(0, 18785, 0); }, nullptr, Refused("VWCurve", "angle", 18785, DEG)},
        {[] { return VWCurve(0, -18785, 0); }, nullptr, Refused("VWCurve", "angle", -18785, DEG)},
        {[] { return VWCurve(0, 0, 32768); }, nullptr, Refused("VWCurve", "v", 32768, MMS)},
        {[] { return VWCurve(0, 0, -32769); }, nullptr, Refused("VWCurve", "v", -32769, MMS)},
        // VWDrive(dx, dy, v): C3 arc turn v (straight targets: the arc is dx)
        {[] { return VWDrive(32767, 0, -32768); }, "C3 7F FF 00 00 80 00", ""},
        {[] { return VWDrive(-32768, 0, 32767); }, "C3 80 00 00 00 7F FF", ""},
        {[] { return VWDrive(32768, 0, 50); }, nullptr, Refused("VWDrive", "arc length", 32768, MM)},
        {[] { return VWDrive(-32769, 0, 50); }, nullptr, Refused("VWDrive", "arc length", -32769, MM)},
        {[] { return VWDrive(300, 300, 32768); }, nullptr, Refused("VWDrive", "v", 32768, MMS)},
        {[] { return VWDrive(300, 300, -32769); }, nullptr, Refused("VWDrive", "v", -32769, MMS)},
        // VWControl(Vv, Tv, Vw, Tw): C1, one byte each
        {[] { return VWControl(0, 255, 0, 255); }, "C1 00 FF 00 FF", ""},
        {[] { return VWControl(255, 0, 255, 0); }, "C1 FF 00 FF 00", ""},
        {[] { return VWControl(300, 45, 65, 10); }, nullptr, Refused("VWControl", "Vv", 300, GAIN)},
        {[] { return VWControl(256, 45, 65, 10); }, nullptr, Refused("VWControl", "Vv", 256, GAIN)},
        {[] { return VWControl(75, -1, 65, 10); }, nullptr, Refused("VWControl", "Tv", -1, GAIN)},
        {[] { return VWControl(75, 45, 256, 10); }, nullptr, Refused("VWControl", "Vw", 256, GAIN)},
        {[] { return VWControl(75, 45, 65, -1); }, nullptr, Refused("VWControl", "Tw", -1, GAIN)},
    };
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt(ROBOT));
    ASSERT_EQ(VWInit(), 0);
    FrameList expected{"D7", SETUP};
    for (const Case& c : cases) {
        const std::string what = c.frame != nullptr ? c.frame : c.refusal;
        SCOPED_TRACE(what);
        ASSERT_TRUE(board.WaitForFrames(expected.size()));
        const size_t bytesBefore = board.Frames(true).size();
        CaptureStdout();
        const int result = c.call();
        const std::string said = GetCapturedStdout();
        if (c.frame != nullptr) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(said, "");
            expected.emplace_back(c.frame);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(said, c.refusal);
            // Nothing on the wire, not even a probe; the drive stays set up.
            EXPECT_EQ(board.Frames(true).size(), bytesBefore);
            EXPECT_EQ(VWInitialised, 1);
        }
    }
    EXPECT_EQ(Frames(board, expected.size()), expected);
}

TEST(VomegaRanges, SetUpValuesFromTheHdtFile)
{
    struct Case {
        const char* hdt;
        FrameList frames;     // after a VWStraight(0, 0)
        const char* refusal;  // its message line; "" when nothing is refused
    } cases[] = {
        // A set-up value out of range: the first command sends nothing at all and fails,
        // as without an HDT file; the next ones go out without a set-up.
        {"ENCODER 1 65536\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n",
         {},
         "VW: VWInit ENCODER clicks 65536 out of range 0..65535, nothing sent\n"},
        {"ENCODER 1 99999999999\n", {}, "VW: VWInit ENCODER clicks 2147483647 out of range 0..65535, nothing sent\n"},
        {"DRIVE -1 600 1 0\n", {}, "VW: VWInit DRIVE field 1 -1 out of range 0..65535, nothing sent\n"},
        {"DRIVE 90 65536 1 0\n", {}, "VW: VWInit DRIVE field 2 65536 out of range 0..65535, nothing sent\n"},
        // A gain out of range is held to its byte (said on standard error), never wrapped.
        {"ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 300 65 45 10\n", {"C1 FF 2D 41 0A", SETUP, "F9 00 00 00 00"}, ""},
        {"VOMEGA 75 65 45 -5\n", {"C1 4B 2D 41 00", "F7 00 00 00 00 00 00 04", "F9 00 00 00 00"}, ""},
    };
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    const std::string hdt = root.Path("/home/pi/talvik/bin/hdt.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hdt);
        testkit::WriteFile(hdt, std::string(testkit::BOARD_HDT_LINE) + c.hdt);
        const size_t before = Frames(board).size();
        VWInitialised = 0;
        CaptureStdout();
        EXPECT_EQ(VWStraight(0, 0), c.frames.empty() ? 1 : 0);
        EXPECT_EQ(GetCapturedStdout(), c.refusal);
        EXPECT_EQ(VWInitialised, 1);
        FrameList frames = Frames(board, before + c.frames.size());
        EXPECT_EQ(FrameList(frames.begin() + static_cast<long>(before), frames.end()), c.frames);
    }
    EXPECT_EQ(VWStraight(0, 0), 0);  // after a refused set-up the drive counts as set up
    EXPECT_EQ(Frames(board).back(), "F9 00 00 00 00");
}

TEST(VomegaControl, CallersGainsStandOverTheHdtsWhateverTheOrder)
{
    struct Case {
        const char* what;
        const char* hdt;
        std::function<void()> before;  // the caller's controller calls before the first motion
        size_t sent;                   // the frames they send
        const char* board;             // "get control" once the first motion command has gone out
        FrameList frames;              // what that command sent
    } cases[] = {
        {"gains before the first motion, HDT gains",
         "VOMEGA 75 65 45 10\n",
         [] { EXPECT_EQ(VWControl(7, 30, 8, 10), 0); },
         1,
         "ok 7 30 8 10",
         {"C1 4B 2D 41 0A", SETUP, "C1 07 1E 08 0A", "F9 00 00 00 00"}},
        {"gains before the first motion, no HDT gains",
         "",
         [] { EXPECT_EQ(VWControl(7, 30, 8, 10), 0); },
         1,
         "ok 7 30 8 10",
         {"D7", SETUP, "C1 07 1E 08 0A", "F9 00 00 00 00"}},
        {"controller off before the first motion",
         "VOMEGA 75 65 45 10\n",
         [] { EXPECT_EQ(VWControlOff(), 0); },
         1,
         "ok off",
         {"C1 4B 2D 41 0A", SETUP, "D7", "F9 00 00 00 00"}},
        {"the last of several counts; a refused one does not",
         "VOMEGA 75 65 45 10\n",
         [] {
             EXPECT_EQ(VWControlOff(), 0);
             EXPECT_EQ(VWControl(1, 2, 3, 4), 0);
             CaptureStdout();
             EXPECT_EQ(VWControl(1, 2, 3, 400), 1);
             GetCapturedStdout();
         },
         2,
         "ok 1 2 3 4",
         {"C1 4B 2D 41 0A", SETUP, "C1 01 02 03 04", "F9 00 00 00 00"}},
    };
    // One board for all cases, as in FramesFromTheHdtFile; each case's calls
    // replace the request of the one before (without any, the HDT's gains
    // stand: FramesFromTheHdtFile).
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    const std::string hdt = root.Path("/home/pi/talvik/bin/hdt.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::WriteFile(hdt, std::string(testkit::BOARD_HDT_LINE) + ROBOT + c.hdt);
        VWInitialised = 0;
        ASSERT_EQ(SERInit(1, 115200, 0), 0);
        const size_t before = Frames(board).size();
        c.before();
        const size_t sent = before + c.sent;
        ASSERT_TRUE(board.WaitForFrames(sent));
        EXPECT_EQ(VWStraight(0, 0), 0);
        FrameList frames = Frames(board, sent + c.frames.size());
        EXPECT_EQ(FrameList(frames.begin() + static_cast<long>(sent), frames.end()), c.frames);
        EXPECT_EQ(board.Control("get control"), c.board);
    }
}

TEST(VomegaControl, SetUpRunAnewAfterAFailedProbeRepeatsTheCallersGains)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt((std::string(ROBOT) + "VOMEGA 75 65 45 10\n").c_str()));
    EXPECT_EQ(VWControl(9, 8, 7, 6), 0);
    EXPECT_EQ(VWStraight(0, 0), 0);
    EXPECT_EQ(board.Control("get control"), "ok 9 8 7 6");

    // The board misses a probe: the next command sends the whole set-up again,
    // the HDT's gains with it, and then the caller's.
    board.Control("mode wrongprompt");
    CaptureStderr();
    EXPECT_EQ(VWSetSpeed(0, 0), 1);
    GetCapturedStderr();
    EXPECT_EQ(VWInitialised, 0);
    board.Control("mode normal");
    EXPECT_EQ(VWSetSpeed(0, 0), 0);
    FrameList frames = Frames(board);
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(FrameList(frames.end() - 4, frames.end()),
              (FrameList{"C1 4B 2D 41 0A", SETUP, "C1 09 08 07 06", "F8 00 00 00 00"}));
    EXPECT_EQ(board.Control("get control"), "ok 9 8 7 6");
}

TEST(VomegaQueries, WaitEndsOnAStall)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root, WithHdt((std::string(ROBOT) + "VOMEGA 75 65 45 10\n").c_str()));
    // 60 mm in front of the wall: the run of 500 mm stalls there.
    ASSERT_EQ(board.Control("place 1850 1000 0"), "ok");
    EXPECT_EQ(VWStraight(500, 200), 0);
    EXPECT_EQ(VWWait(), VW_STALLED);
    EXPECT_EQ(VWStatus(), VW_STALLED);
    EXPECT_TRUE(testkit::WaitFor([&] { return board.Control("get speed") == "ok 0 0"; }, 2s));  // stopped
    // A board that reports the stall at once ends the wait at once.
    board.Control("status 2");
    EXPECT_EQ(VWWait(), VW_STALLED);
    board.Control("status 1");
    EXPECT_EQ(VWWait(), 0);
}

}  // namespace
