// test_faults_display.cpp - the display going away under the programs: the
// X server ends while a program waits for a touch, and the window manager
// closes the window at each stage. The program must end at once with a
// message (no hang), the robot must stop, and what was written must stay.
#include "faults_rig.h"

#include <filesystem>
#include <string>

namespace {

using namespace faults;

// What Xlib reports when the connection breaks, before it ends the process with status 1.
constexpr const char* X_GONE = "X connection to :";

// rangecal on its measuring screen for the left sensor, one point taken.
void MeasureOnePoint(Rig& rig)
{
    rig.Start("rangecal");
    rig.SoftKey(0);  // Left (1)
    rig.SoftKey(0);  // Start
    ASSERT_EQ(rig.Control("psd 1 640"), "ok");
    rig.SoftKey(0);  // Calibrate
    ASSERT_EQ(rig.NewFrames(7), FrameList(7, "F0 01"));
    ASSERT_TRUE(rig.WaitIdle());
}

}  // namespace

TEST(DisplayFaults, XServerEndsUnderDrivetune)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    rig.Touch(VV_PLUS);
    ASSERT_EQ(rig.NewFrames(1), FrameList{"C1 4C 2D 41 0A"});
    rig.Touch(SOFT_KEY[0]);  // the robot drives off
    ASSERT_EQ(rig.NewFrames(5), (FrameList{HDT_CONTROL, SETUP, "C1 4C 2D 41 0A", "F9 00 32 00 C8", "C1 4C 2D 41 0A"}));
    ASSERT_TRUE(rig.WaitIdle());

    rig.StopX();
    const int status = rig.Wait();
    EXPECT_EQ(status, 1) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(X_GONE), std::string::npos) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(" broken"), std::string::npos) << rig.Stderr();
    // The robot does not drive on without its program, and the settings are kept.
    EXPECT_EQ(rig.NewFrames(1), FrameList{STOP});
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n76\n45\n65\n10\n1\n");
    EXPECT_NE(rig.File(LOG).find("(straight proportional) Vv =  76\n"), std::string::npos);
}

TEST(DisplayFaults, XServerEndsUnderRangecal)
{
    Rig rig;
    MeasureOnePoint(rig);
    rig.StopX();
    EXPECT_EQ(rig.Wait(), 1) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(X_GONE), std::string::npos) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(" broken"), std::string::npos) << rig.Stderr();
    // The table was not complete: no file, and no temporary file either.
    EXPECT_TRUE(std::filesystem::is_empty(rig.WorkFile("")));
}

TEST(DisplayFaults, XServerEndsBeforeTheFirstKey)
{
    // On the start screen nothing has been chosen: nothing is written.
    Rig rig;
    rig.Start("rangecal");
    ASSERT_TRUE(rig.WaitIdle());
    rig.StopX();
    EXPECT_EQ(rig.Wait(), 1);
    EXPECT_FALSE(testkit::FileExists(rig.WorkFile("PSD_Left.txt")));
}

TEST(DisplayFaults, WindowClosedWhileMeasuring)
{
    Rig rig;
    MeasureOnePoint(rig);
    rig.CloseWindow();
    EXPECT_EQ(rig.Wait(), 0) << rig.Stderr();
    EXPECT_TRUE(std::filesystem::is_empty(rig.WorkFile("")));
    EXPECT_EQ(rig.Stderr().find("rangecal"), std::string::npos) << rig.Stderr();
}

TEST(DisplayFaults, WindowClosedOnTheFinalScreen)
{
    Rig rig;
    MeasureOnePoint(rig);
    rig.SoftKey(2);  // Finish
    ASSERT_TRUE(rig.WaitWorkFile("PSD_Left.txt", "END TABLE\n"));
    const std::string table = testkit::ReadFile(rig.WorkFile("PSD_Left.txt"));
    ASSERT_TRUE(rig.WaitIdle());
    rig.CloseWindow();
    EXPECT_EQ(rig.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Left.txt")), table);
}

TEST(DisplayFaults, WindowClosedWhileTheBoardIsDown)
{
    // The stop cannot reach the board: reported, and the settings are still kept.
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    rig.Touch(TW_MINUS);
    ASSERT_EQ(rig.NewFrames(1), FrameList{"C1 4B 2D 41 09"});
    ASSERT_EQ(rig.Control("hangup"), "ok");
    ASSERT_TRUE(rig.WaitLine(false));
    ASSERT_TRUE(rig.WaitIdle());
    rig.CloseWindow();
    EXPECT_EQ(rig.Wait(), 0);
    EXPECT_NE(rig.Stderr().find("VW: Timeout!!!\n"), std::string::npos) << rig.Stderr();
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n75\n45\n65\n9\n1\n");
}
