// test_endings.cpp - every ending of the touch programs comes within its bound
// when the board does not answer: a signal, the window's close and EXIT, for
// drivetune, drivescope and rangecal, against a silent board and against one
// that leaves out every second answer, between two exchanges and in the
// middle of one with a board that has just gone silent. The robot's stop is
// the last motion frame the board gets when it answers; when it never does,
// the program says the robot may still be moving, and never that the board
// did not answer the exchange the ending cut short.
#include "faults_rig.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace faults;

// The programs' endings take at most about 4 s (docs/robustness.md); a test
// fails only where one takes half as long again.
constexpr auto kEndingBound = 6s;

enum class Ending { Terminate, Close, Exit };
using Case = std::tuple<std::string, std::string, Ending>;  // program, boardsim control line, ending

const char* EndingName(Ending e)
{
    return e == Ending::Terminate ? "SIGTERM" : e == Ending::Close ? "close" : "EXIT";
}

int ExpectedStatus(const std::string& program, Ending e)
{
    if (e == Ending::Terminate) return 128 + SIGTERM;
    return e == Ending::Exit && program == "drivetune" ? 255 : 0;
}

// The frames that stop the robot: drivetune's VWStraight(0, 0), drivescope's VWSetSpeed(0, 0).
bool IsStop(const std::string& frame)
{
    return frame == STOP || frame == "F8 00 00 00 00";
}

// The stop reached the board: the last frame after `before` other than status queries.
void ExpectStopLast(Rig& rig, size_t before)
{
    std::vector<std::string> frames = rig.Frames();
    frames.erase(frames.begin(), frames.begin() + static_cast<long>(std::min(before, frames.size())));
    while (!frames.empty() && frames.back() == "DA") frames.pop_back();
    ASSERT_FALSE(frames.empty()) << rig.Stderr();
    EXPECT_TRUE(IsStop(frames.back())) << frames.back() << "\n" << rig.Stderr();
}

class Endings : public testing::TestWithParam<Case> {};

TEST_P(Endings, AreBoundedAndStopTheRobot)
{
    const auto& [program, fault, ending] = GetParam();
    Rig rig;
    // The program at work: drivetune's robot driving off, rangecal's first
    // step measured, drivescope waiting for a test.
    if (program == "drivetune") {
        ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
        rig.SoftKey(0);  // STRAIGHT
        ASSERT_EQ(rig.NewFrames(5).size(), 5u);
    } else if (program == "rangecal") {
        ASSERT_NO_FATAL_FAILURE(rig.Start("rangecal"));
        rig.SoftKey(1);  // Front (2)
        rig.SoftKey(0);  // Start
    } else {
        ASSERT_NO_FATAL_FAILURE(rig.Start(program));
    }
    ASSERT_EQ(rig.Control(fault), "ok");
    if (program == "rangecal") {
        rig.SoftKey(0);  // Calibrate: seven readings the board does not answer whole
        ASSERT_TRUE(rig.StderrHas("rangecal: no answer from the I/O board (sensor 2)\n"));
    }
    ASSERT_TRUE(rig.WaitIdle());
    const size_t before = rig.Frames().size();

    const auto start = std::chrono::steady_clock::now();
    if (ending == Ending::Terminate)
        rig.Signal(SIGTERM);
    else if (ending == Ending::Close)
        rig.CloseWindow();
    else
        rig.TouchNow(SOFT_KEY[3]);
    const int status = rig.ProgramRig::Wait(kEndingBound);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s, %s, %s: ended in %.2f s\n", program.c_str(), fault.c_str(), EndingName(ending), took);
    RecordProperty("ending_seconds", std::to_string(took));
    ASSERT_EQ(status, ExpectedStatus(program, ending)) << "-1: not ended within the bound\n" << rig.Stderr();

    if (program == "rangecal") return;  // nothing of it moves the robot
    if (fault == "mode silent") {
        EXPECT_NE(rig.Stderr().find("the robot may still be moving"), std::string::npos) << rig.Stderr();
        return;
    }
    // The board answers now and then: the stop reached it, and only status queries came after it.
    ExpectStopLast(rig, before);
}

INSTANTIATE_TEST_SUITE_P(Programs, Endings,
                         testing::Combine(testing::Values("drivetune", "drivescope", "rangecal"),
                                          testing::Values("mode silent", "drop 2"),
                                          testing::Values(Ending::Terminate, Ending::Close, Ending::Exit)),
                         [](const testing::TestParamInfo<Case>& c) {
                             return std::get<0>(c.param) + "_" +
                                    (std::get<1>(c.param) == "drop 2" ? "HalfAnswering" : "Silent") + "_" +
                                    EndingName(std::get<2>(c.param));
                         });

// An ending in the middle of an exchange: the board falls silent while the
// program waits for a touch, the touch starts an exchange (drivetune's
// STRAIGHT, drivescope's LINE STEP, rangecal's Calibrate), whose probe a board
// that answered until then is given 10 s for; the signal or the close comes
// while it waits. The exchange is cut short within 0.1 s, and the ending is
// the one between two exchanges: the stop's tries (about 1 s on a silent
// board) and, after a signal, a stop that failed shown for 2 s; so the whole
// ending is over within about 4 s (kEndingBound allows for a loaded machine).
// Either the board stays silent or it answers again once the ending has come,
// and then it takes the stop. Nothing says the board did not answer.
enum class After { Silent, Answers };
using ExchangeCase = std::tuple<std::string, Ending, After>;  // program, ending, the board after it

class EndingsInAnExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(EndingsInAnExchange, AreBoundedAndNeverBlameTheBoard)
{
    const auto& [program, ending, after] = GetParam();
    Rig rig;
    if (program == "drivetune") {
        ASSERT_NO_FATAL_FAILURE(rig.StartDrivetune());
    } else {
        ASSERT_NO_FATAL_FAILURE(rig.Start(program));
    }
    if (program == "rangecal") {
        rig.SoftKey(1);  // Front (2)
        rig.SoftKey(0);  // Start
    }
    ASSERT_TRUE(rig.WaitIdle());
    const size_t before = rig.Frames().size();
    ASSERT_EQ(rig.Control("mode silent"), "ok");
    rig.SoftKey(0);  // STRAIGHT, LINE STEP, Calibrate: the probe waits for the silent board
    std::this_thread::sleep_for(500ms);

    const auto start = std::chrono::steady_clock::now();
    if (ending == Ending::Terminate)
        rig.Signal(SIGTERM);
    else
        rig.CloseWindow();
    if (after == After::Answers) {
        ASSERT_EQ(rig.Control("mode normal"), "ok");
    }
    const int status = rig.ProgramRig::Wait(kEndingBound);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s, %s in an exchange, board %s: ended in %.2f s\n", program.c_str(), EndingName(ending),
                after == After::Silent ? "silent" : "answering again", took);
    RecordProperty("ending_seconds", std::to_string(took));
    ASSERT_EQ(status, ExpectedStatus(program, ending)) << "-1: not ended within the bound\n" << rig.Stderr();

    const std::string said = rig.Stderr() + rig.Stdout();
    for (const char* blame : {"no answer from the I/O board", "No answer from the I/O board",
                              "the board does not answer", "Timeout Receive", "Timeout Check"})
        EXPECT_EQ(said.find(blame), std::string::npos) << blame << " in:\n" << said;
    if (program == "rangecal") return;  // nothing of it moves the robot
    if (after == After::Silent) {
        EXPECT_NE(rig.Stderr().find("the robot may still be moving"), std::string::npos) << rig.Stderr();
        return;
    }
    // The board answers again: the stop reached it, and nothing said it failed.
    EXPECT_EQ(said.find("Timeout"), std::string::npos) << said;
    EXPECT_EQ(said.find("the robot may still be moving"), std::string::npos) << said;
    ExpectStopLast(rig, before);
}

INSTANTIATE_TEST_SUITE_P(Programs, EndingsInAnExchange,
                         testing::Combine(testing::Values("drivetune", "drivescope", "rangecal"),
                                          testing::Values(Ending::Terminate, Ending::Close),
                                          testing::Values(After::Silent, After::Answers)),
                         [](const testing::TestParamInfo<ExchangeCase>& c) {
                             return std::get<0>(c.param) + "_" + EndingName(std::get<1>(c.param)) + "_" +
                                    (std::get<2>(c.param) == After::Silent ? "BoardSilent" : "BoardAnswersAgain");
                         });

}  // namespace
