// test_vomega.cpp - the drive module against the simulated board over a real
// pseudo-terminal: the frames it sends (read back from boardsim's log), the
// decoding of the replies, the status polling and the failures.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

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
        {"parameters outside a byte are held to it, never wrapped",
         "VOMEGA 300 65 45 -5\n",
         {"C1 FF 2D 41 00", "F7 00 00 00 00 00 00 04", "F9 00 00 00 00"}},
        {"drive type 0 0 is 4, 1 1 is 3, 0 1 is 1",
         "DRIVE 1 2 0 0\nDRIVE 1 2 5 -1\n",
         {"D7", "F7 00 00 00 01 00 02 03", "F9 00 00 00 00"}},
        {"type 0 1", "DRIVE -1 2 0 7\n", {"D7", "F7 00 00 FF FF 00 02 01", "F9 00 00 00 00"}},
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
    EXPECT_EQ(VWControl(300, -1, 256, 511), 0);
    EXPECT_EQ(VWControlOff(), 0);
    EXPECT_EQ(VWInitialised, 0);  // neither call sets the drive up
    EXPECT_EQ(Frames(board, 3), (FrameList{"C1 4B 2D 41 0A", "C1 2C FF 00 FF", "D7"}));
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
        {VWStraight(70000, -1), "F9 FF FF 11 70"},  // cut to the low 16 bits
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
    // Behind and one millimetre aside: the arc is far beyond the int range.
    EXPECT_EQ(VWDrive(-30000, 1, 50), 0);
    EXPECT_EQ(VWDrive(30000, 1, 50), 0);
    FrameList frames = Frames(board, 4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2], "C3 FF FF 02 74 00 32");  // saturated arc, angle nearly 2 pi
    EXPECT_EQ(frames[3].substr(0, 3), "C3 ");
    EXPECT_EQ(frames[3].substr(9), "00 00 00 32");  // angle 0: straight on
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
    }
    EXPECT_EQ(Frames(board, 15),
              (FrameList{"D7", SETUP, "F1", "D8", "D8", "FA", "FA", "DA", "DA", "DA", "DA", "DA", "DA", "DA", "DA"}));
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
    using namespace std::chrono_literals;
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
        {"VWWait", VWWait()},
        {"VWStalled", VWStalled()},
    };
    std::string err = GetCapturedStderr();
    EXPECT_EQ(GetCapturedStdout(), "");
    // The first failure resets the drive; each later motion command runs the set-up
    // again, whose probes fail too, and returns its set-up failure value.
    const int expected[] = {1, 1, 1, -1, -1, -1, -1};
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].result, expected[i]) << cases[i].what;
    EXPECT_EQ(err.substr(0, 15), "VW: Timeout!!!\n");
    EXPECT_EQ(err.find_first_not_of("VW: Timeout!!!\n"), std::string::npos);
    EXPECT_EQ(VWInitialised, 0);
    EXPECT_EQ(v, 9);

    board.Control("mode normal");
    EXPECT_EQ(VWStraight(100, 50), 0);
    FrameList frames = Frames(board);
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(FrameList(frames.end() - 3, frames.end()), (FrameList{"D7", SETUP, "F9 00 32 00 64"}));
}

}  // namespace
