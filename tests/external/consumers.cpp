// The example projects built against the installed tree (tests/install.cmake,
// fixture `installed`) run for real: each in a window on a private X server,
// the simulated board at the other end of its serial line, touches on its
// soft keys, its readings checked on standard output and on the wire.
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;

namespace {

constexpr auto LIMIT = 10s;

// One example program with its robot root, X server and board.
class Consumer {
  public:
    explicit Consumer(const std::string& program)
    {
        stubs_.Add("fbset", "exit 0");  // no LCD frame buffer: a 640 x 480 window
        testkit::Child::Options o;
        o.env = {"LD_LIBRARY_PATH=" STAGE_LIBDIR};
        prog_ = std::make_unique<testkit::Child>(std::vector<std::string>{std::string(STAGE_DIR "/") + program}, o);
        d_ = x_.Conn();
        w_ = testkit::FindWindow(d_, "Talvik7", LIMIT);
        if (w_ != 0) testkit::WindowSize(d_, w_, &width_, &height_);
    }
    bool HasWindow() const { return w_ != 0; }
    testkit::BoardSim& Board() { return board_; }
    testkit::Child& Program() { return *prog_; }
    // Soft key k (0 = leftmost) of the bar along the bottom.
    void Touch(int k) { testkit::Touch(d_, w_, width_ / 8 + k * width_ / 4, height_ - 5); }

  private:
    testkit::TempRoot root_;
    testkit::StubBin stubs_;
    testkit::XServer x_;
    testkit::BoardSim board_{root_};
    std::unique_ptr<testkit::Child> prog_;
    Display* d_ = nullptr;
    Window w_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace

TEST(InstalledTree, CProgramWithPkgConfigReadsTheSensorsUntilEnd)
{
    Consumer c("c-pkgconfig/sensors");
    ASSERT_TRUE(c.HasWindow()) << c.Program().Stderr();
    const std::string first = c.Program().ReadUntil("right ", LIMIT);
    EXPECT_NE(first.find("left "), std::string::npos) << first;

    ASSERT_EQ(c.Board().Control("psd 1 111"), "ok");
    ASSERT_EQ(c.Board().Control("psd 2 222"), "ok");
    ASSERT_EQ(c.Board().Control("psd 3 333"), "ok");
    c.Touch(0);  // READ
    const std::string again = c.Program().ReadUntil("right 333\n", LIMIT);
    EXPECT_NE(again.find("left 111\nfront 222\nright 333\n"), std::string::npos) << again;

    // A board that has gone away: the example says so, goes on, and reads it again once it is back.
    ASSERT_EQ(c.Board().Control("hangup"), "ok");
    c.Touch(0);
    const std::string failed = c.Program().ReadUntil("right no reading\n", LIMIT);
    EXPECT_NE(failed.find("left no reading\nfront no reading\nright no reading\n"), std::string::npos) << failed;
    ASSERT_EQ(c.Board().Control("open").rfind("ok", 0), 0u);
    c.Touch(0);
    const std::string readAgain = "right no reading\nleft 111\nfront 222\nright 333\n";
    const std::string back = c.Program().ReadUntil(readAgain, LIMIT);
    EXPECT_NE(back.find(readAgain), std::string::npos) << back;

    c.Touch(3);  // END
    EXPECT_EQ(c.Program().Wait(LIMIT), 0) << c.Program().Stderr();
    const std::vector<std::string> frames = c.Board().Frames();
    const std::vector<std::string> expected = {"F0 01", "F0 02", "F0 03", "F0 01", "F0 02",
                                               "F0 03", "F0 01", "F0 02", "F0 03"};
    EXPECT_EQ(frames, expected);
}

TEST(InstalledTree, CxxProgramWithFindPackageShowsTheBoardVersionAndFrontSensor)
{
    Consumer c("cxx-cmake/boardinfo");
    ASSERT_TRUE(c.HasWindow()) << c.Program().Stderr();
    const std::string first = c.Program().ReadUntil("front ", LIMIT);
    EXPECT_NE(first.find("board 1.0.0.0\n"), std::string::npos) << first;

    ASSERT_EQ(c.Board().Control("psd 2 2048"), "ok");
    c.Touch(0);  // READ
    const std::string again = c.Program().ReadUntil("front 2048\n", LIMIT);
    EXPECT_NE(again.find("front 2048\n"), std::string::npos) << again;

    c.Touch(3);  // END
    EXPECT_EQ(c.Program().Wait(LIMIT), 0) << c.Program().Stderr();
    const std::vector<std::string> frames = c.Board().Frames();
    const std::vector<std::string> expected = {"F6", "F0 02", "F0 02"};
    EXPECT_EQ(frames, expected);
}
