// The sysinfo example end to end: against the simulated board and a private X
// server, its figures on standard output and in the window, ended by a real
// touch of the END soft key.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;

TEST(Sysinfo, ShowsTheFiguresAndEndsWithTheSoftKey)
{
    testkit::TempRoot root;
    testkit::StubBin stubs;
    stubs.Add("fbset", "printf '%s\\n' '    mode \"480x320\"'");
    stubs.Add("xdpyinfo", "printf '%s\\n' '  dimensions:    480x320 pixels (86x56 millimeters)'");
    stubs.Add("xset", "true");
    testkit::XServer x;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("version 1 2 3 4"), "ok");

    testkit::Child program({testkit::BinPath("sysinfo")});
    std::string out = program.ReadUntil("IO board", 30s);
    out = program.ReadUntil("\n", 2s);
    EXPECT_NE(out.find("Library    1.0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Machine    Talvik type 1 id 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Clock      700 MHz\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Supply     5V (3072)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("IO board   1.2.3.4\n"), std::string::npos) << out;
    EXPECT_EQ(board.Frames(), (std::vector<std::string>{"F6"}));

    Window w = testkit::FindWindow(x.Conn(), "Talvik7");
    ASSERT_NE(w, 0u);
    int width = 0, height = 0;
    testkit::WindowSize(x.Conn(), w, &width, &height);
    // Text in the window, the END key in the bar.
    int ink = 0;
    for (int py = 40; py < 80; py += 3)
        for (int px = 0; px < width / 2; px += 2) ink += testkit::Pixel(x.Conn(), w, px, py) == 0xFFFFFF;
    EXPECT_GT(ink, 0);
    EXPECT_EQ(testkit::Pixel(x.Conn(), w, width * 7 / 8, height - 4), 0x0000FFu);
    EXPECT_TRUE(program.Running());  // waits for its soft key
    testkit::Touch(x.Conn(), w, width * 7 / 8, height - 4);
    EXPECT_EQ(program.Wait(10s), 0) << program.Stderr();
}
