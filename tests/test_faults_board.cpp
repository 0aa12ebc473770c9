// test_faults_board.cpp - the board misbehaving under the programs and the
// drive module: a hang-up in the middle of a manoeuvre, of VWWait and of a
// calibration step, with the line coming back; garbage and a slow line.
// Each case checks the messages, that the program neither crashes nor hangs
// nor leaks descriptors, that the next call recovers as the reset rules say,
// and that nothing written is lost.
#include "faults_rig.h"

#include <array>
#include <string>
#include <vector>

#include "rangecal_calc.h"
#include "serial.h"
#include "vomega.h"

namespace {

using namespace faults;

constexpr const char* VW_TIMEOUT = "VW: Timeout!!!\n";
constexpr const char* PSD_TIMEOUT = "PSD: Timeout Check!!!\n";
constexpr const char* STRAIGHT = "F9 00 32 00 C8";  // VWStraight(200, 50)

// The table file rangecal writes for points measured from these readings ('F' = Finish).
std::string ExpectedTable(const char* tableLine, const std::vector<rangecal::Readings>& points)
{
    rangecal::Calibration c;
    rangecal::StartMeasuring(c);
    for (const auto& r : points) rangecal::MeasurePoint(c, r);
    rangecal::FillTable(c);
    return std::string(tableLine) + rangecal::FormatTable(c.PSDtable);
}

rangecal::Readings Same(int raw)
{
    rangecal::Readings r;
    r.fill(raw);
    return r;
}

// rangecal up to its measuring screen for the front sensor.
void StartFrontCalibration(Rig& rig)
{
    rig.Start("rangecal");
    rig.SoftKey(1);  // Front (2)
    rig.SoftKey(0);  // Start, once the sensor's screen waits for it
}

// One Calibrate touch and its seven readings.
void Calibrate(Rig& rig, int raw, size_t frames = 7)
{
    ASSERT_EQ(rig.Control("psd 2 " + std::to_string(raw)), "ok");
    rig.SoftKey(0);
    ASSERT_EQ(rig.NewFrames(frames), FrameList(frames, "F0 02"));
}

// Finish, the table written, Done: rangecal ends with 0.
void FinishAndDone(Rig& rig)
{
    rig.SoftKey(2);  // Finish
    ASSERT_TRUE(rig.WaitWorkFile("PSD_Front.txt", "END TABLE\n"));
    rig.SoftKey(3);  // Done
    EXPECT_EQ(rig.Wait(), 0);
}

}  // namespace

TEST(BoardFaults, HangUpInTheMiddleOfAManoeuvre)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    rig.Touch(SOFT_KEY[0]);  // STRAIGHT: the set-up, then the run
    ASSERT_EQ(rig.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, STRAIGHT, HDT_CONTROL}));
    const int descriptors = rig.Descriptors();

    // The board takes the turn's frame, answers its prompt and drops the line.
    ASSERT_EQ(rig.Control("hangup next"), "ok");
    rig.Touch(SOFT_KEY[1]);
    ASSERT_TRUE(rig.WaitLine(false));
    rig.Touch(VV_PLUS);  // the controller frame cannot go: reported, the drive reset
    ASSERT_TRUE(rig.StderrHas(VW_TIMEOUT));
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_TRUE(rig.Running());
    rig.NewFrames(0);  // the turn (and maybe a controller frame) on the old line

    // Back again: the controller goes out at once, the next manoeuvre brings the whole set-up first.
    ASSERT_EQ(rig.Control("open").rfind("ok /", 0), 0u);
    ASSERT_TRUE(rig.WaitLine(true));
    rig.Touch(VV_PLUS);
    EXPECT_EQ(rig.NewFrames(1), FrameList{"C1 4D 2D 41 0A"});
    rig.Touch(SOFT_KEY[0]);
    EXPECT_EQ(rig.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, "C1 4D 2D 41 0A", STRAIGHT, "C1 4D 2D 41 0A"}));
    EXPECT_EQ(rig.Descriptors(), descriptors) << "the dead line's descriptor was let go";

    rig.Touch(SOFT_KEY[3]);  // EXIT
    EXPECT_EQ(rig.Wait(), 255) << rig.Stderr();
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n77\n45\n65\n10\n1\n");
    // Nothing but the drive's and the port's own messages.
    std::string others = rig.Stderr();
    for (const std::string& line : {std::string(VW_TIMEOUT), std::string("error opening port\n")})
        for (size_t at; (at = others.find(line)) != std::string::npos;) others.erase(at, line.size());
    EXPECT_EQ(others, "");
}

TEST(BoardFaults, HangUpInTheMiddleOfVWWait)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options o;
    o.hdtExtra = "ENCODER 1 3500\nDRIVE 90 600 1 0\n";
    testkit::BoardSim board(root, o);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(VWStraight(500, 100), 0);
    const int descriptors = testkit::OpenDescriptors();

    // The first status poll gets its prompt and then a dead line; the board is back 300 ms later.
    ASSERT_EQ(board.Control("hangup next 300"), "ok");
    testing::internal::CaptureStderr();
    EXPECT_EQ(VWWait(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "VW: Incorrect No. Received Bytes!!!\n");
    EXPECT_EQ(VWInitialised, 0);
    const size_t before = board.Frames().size();

    ASSERT_TRUE(testkit::WaitFor([&] { return board.Control("get pty") != "ok none"; }, 5000ms));
    ASSERT_TRUE(testkit::WaitFor([&] { return testkit::FileExists(board.Device()); }, 5000ms));
    // The next wait runs the set-up again: its controller-off frame still meets the dead
    // line (reported), then the port is opened anew, the set-up frame sent and the wait ends.
    testing::internal::CaptureStderr();
    EXPECT_EQ(VWWait(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), VW_TIMEOUT);
    std::vector<std::string> after = board.Frames();
    after.erase(after.begin(), after.begin() + static_cast<long>(before));
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], SETUP);
    for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i], "DA");
    // The set-up counts as not done, so the next command sends it whole, controller included.
    EXPECT_EQ(VWStraight(0, 0), 0);
    EXPECT_TRUE(board.WaitForFrames(before + after.size() + 3));
    std::vector<std::string> last = board.Frames();
    EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()), (FrameList{"D7", SETUP, STOP}));
    SERClose(1);
    EXPECT_EQ(testkit::OpenDescriptors(), descriptors - 1);  // only the port, closed now
}

TEST(BoardFaults, HangUpInTheMiddleOfACalibrationStep)
{
    Rig rig;
    StartFrontCalibration(rig);
    Calibrate(rig, 640);  // index 19 at 300 mm

    // The first reading of the next step gets its prompt and a dead line; the other six fail.
    ASSERT_EQ(rig.Control("hangup next"), "ok");
    ASSERT_EQ(rig.Control("psd 2 800"), "ok");
    rig.SoftKey(0);
    EXPECT_EQ(rig.NewFrames(1), FrameList{"F0 02"});
    ASSERT_TRUE(rig.StderrHas("error opening port\n"));
    ASSERT_TRUE(rig.WaitIdle());  // the step is over
    EXPECT_TRUE(rig.Running());

    // Back again: the module starts over and the step at 280 mm is measured.
    ASSERT_EQ(rig.Control("open").rfind("ok /", 0), 0u);
    ASSERT_TRUE(rig.WaitLine(true));
    Calibrate(rig, 800);
    ASSERT_NO_FATAL_FAILURE(FinishAndDone(rig));
    EXPECT_EQ(rig.Stdout(), std::string("PSD: Timeout Receive!!!\n") + PSD_TIMEOUT);

    // The broken step gave a reply cut off after its prompt and six failed probes: seven failures.
    const rangecal::Readings broken = Same(-1);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")),
              ExpectedTable("TABLE PSD_TableFront\n", {Same(640), broken, Same(800)}));
}

TEST(BoardFaults, GarbageIsReportedAndTheBoardRecovers)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    const int descriptors = rig.Descriptors();
    ASSERT_EQ(rig.Control("mode garbage"), "ok");
    rig.Touch(VV_PLUS);
    ASSERT_TRUE(rig.StderrHas(VW_TIMEOUT));
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_EQ(rig.Control("mode normal"), "ok");
    rig.Touch(TW_MINUS);
    EXPECT_EQ(rig.NewFrames(1), FrameList{"C1 4C 2D 41 09"});
    rig.Touch(SOFT_KEY[2]);  // CURVE of 90 degrees: the drive was reset, so the set-up comes first
    EXPECT_EQ(rig.NewFrames(5),
              (FrameList{HDT_CONTROL, SETUP, "C1 4C 2D 41 09", "C3 00 C8 00 9D 00 32", "C1 4C 2D 41 09"}));
    EXPECT_EQ(rig.Descriptors(), descriptors);
    rig.CloseWindow();
    EXPECT_EQ(rig.Wait(), 0);
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n9\n1\n");
}

TEST(BoardFaults, GarbageDuringACalibrationStepIsRefused)
{
    Rig rig;
    StartFrontCalibration(rig);
    Calibrate(rig, 640);
    ASSERT_EQ(rig.Control("mode garbage"), "ok");
    rig.SoftKey(0);  // seven readings that all time out in the probe
    ASSERT_TRUE(rig.WaitIdle());
    ASSERT_EQ(rig.Control("mode normal"), "ok");
    Calibrate(rig, 800);
    ASSERT_NO_FATAL_FAILURE(FinishAndDone(rig));
    std::string timeouts;
    for (int i = 0; i < 7; ++i) timeouts += PSD_TIMEOUT;
    EXPECT_EQ(rig.Stdout(), timeouts);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")),
              ExpectedTable("TABLE PSD_TableFront\n", {Same(640), Same(-1), Same(800)}));
}

TEST(BoardFaults, SlowBoardIsWaitedFor)
{
    // A byte every 100 ms from the board: every exchange still completes, with no message.
    Rig rig;
    StartFrontCalibration(rig);
    ASSERT_EQ(rig.Control("pace 100000"), "ok");
    Calibrate(rig, 99);
    ASSERT_NO_FATAL_FAILURE(FinishAndDone(rig));
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")), ExpectedTable("TABLE PSD_TableFront\n", {Same(99)}));
    EXPECT_EQ(rig.Stdout(), "");
    EXPECT_EQ(rig.Stderr().find("PSD:"), std::string::npos);
}

TEST(BoardFaults, SlowBoardUnderDrivetune)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    ASSERT_EQ(rig.Control("pace 100000"), "ok");
    rig.Touch(SOFT_KEY[0]);
    EXPECT_EQ(rig.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, HDT_CONTROL, STRAIGHT, HDT_CONTROL}));
    rig.Touch(SOFT_KEY[3]);  // EXIT: the stop and its status polls at the slow pace
    EXPECT_EQ(rig.Wait(), 255);
    FrameList frames = rig.NewFrames(0);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0], STOP);
    EXPECT_EQ(frames[1], "DA");
    EXPECT_EQ(rig.Stderr().find("VW:"), std::string::npos) << rig.Stderr();
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n");
}

TEST(BoardFaults, FourDigitReadingsFromASlowOrLateBoardAreTheBoardsOwn)
{
    // Before, a reading's closing '>' came after the next probe had flushed the
    // line and every later reading was read one byte off ("1234 0 0 0 ...").
    for (const char* fault : {"pace 2000", "pace 5000", "pace 10000", "late 700"}) {
        SCOPED_TRACE(fault);
        Rig rig;
        StartFrontCalibration(rig);
        ASSERT_EQ(rig.Control(fault), "ok");
        Calibrate(rig, 1234);  // seven readings, each after the last one's closing '>'
        ASSERT_NO_FATAL_FAILURE(FinishAndDone(rig));
        EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")),
                  ExpectedTable("TABLE PSD_TableFront\n", {Same(1234)}));
        EXPECT_EQ(rig.Stdout(), "");
        EXPECT_EQ(rig.Stderr().find("PSD:"), std::string::npos);
    }
}
