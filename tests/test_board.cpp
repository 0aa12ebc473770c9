// The board exchange over a real pseudo-terminal, first with an in-test peer
// (field encoding, the prompt wait, reply reading across reads, a line that
// hangs up), then against the simulated board (queries and commands on the
// paced line, a board that misbehaves, hangs up mid-exchange and comes back).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_internal.h"
#include "boardsim_child.h"
#include "message_internal.h"
#include "pty_peer.h"
#include "serial.h"
#include "serial_internal.h"
#include "serial_interrupt_internal.h"
#include "testkit.h"

namespace {

// A board that answers a carriage return with the prompt and a command byte
// with `reply` (after the fields, which it does not parse).
class ReplyBoard {
  public:
    explicit ReplyBoard(std::string reply)
        : peer([r = std::move(reply)](unsigned char byte) {
              if (byte == '\r') return std::string(">");
              if (byte >= 0xC0) return r;
              return std::string();
          })
    {
        LayBoardAt(root, peer.Path());
    }
    testkit::TempRoot root;
    PtyPeer peer;
};

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// One whole status query on a board that answers: probe, command, prompt, its byte.
void StatusExchangeGoesThrough()
{
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xDA), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t status = 0;
    EXPECT_EQ(talvik::BOARDRead(&status, 1), 1u);
}

}  // namespace

TEST(BoardSend, FieldsAreLowBitsMostSignificantByteFirst)
{
    struct Case {
        talvik::BoardField field;
        std::string wire;
    };
    const Case cases[] = {
        {{300, 16}, Bytes({0x01, 0x2C})},   {{-1, 16}, Bytes({0xFF, 0xFF})}, {{-300, 16}, Bytes({0xFE, 0xD4})},
        {{70000, 16}, Bytes({0x11, 0x70})}, {{0, 16}, Bytes({0x00, 0x00})},  {{5, 8}, Bytes({0x05})},
        {{-2, 8}, Bytes({0xFE})},           {{0x1FF, 8}, Bytes({0xFF})},
    };
    ReplyBoard board("");
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_EQ(talvik::BOARDSend(0x10, {c.field}), 0);
        expected += '\x10' + c.wire;
    }
    ASSERT_EQ(talvik::BOARDSend(0x11, {{1, 16}, {2, 16}, {3, 8}}), 0);
    expected += Bytes({0x11, 0x00, 0x01, 0x00, 0x02, 0x03});
    ASSERT_TRUE(board.peer.WaitReceived(expected.size()));
    EXPECT_EQ(board.peer.Received(), expected);
}

TEST(BoardExchange, QueryReadsTheReplyAfterThePrompt)
{
    // Echoes and noise before the prompt are dropped; the reply may hold a '>'.
    ReplyBoard board(Bytes({'x', 'y', '>', 0x01, '>', 0x0D, 0xFF}));
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF6), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t reply[4] = {};
    ASSERT_EQ(talvik::BOARDRead(reply, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), Bytes({0x01, '>', 0x0D, 0xFF}));
    EXPECT_EQ(board.peer.Received(), "\r\xF6");
}

TEST(BoardExchange, ReplyArrivingInPiecesIsGathered)
{
    testkit::TempRoot root;
    PtyPeer peer([](unsigned char byte) {
        if (byte == '\r') return std::string(">");
        return std::string();
    });
    LayBoardAt(root, peer.Path());
    ASSERT_EQ(talvik::BOARDProbe(), 0);  // the addressing rule opens interface 1 at 115200
    ASSERT_EQ(talvik::BOARDSend(0xF1), 0);
    ASSERT_TRUE(peer.WaitReceived(2));
    peer.Send(">\x01");
    std::thread later([&] {
        struct timespec ts {
            0, 50'000'000
        };
        nanosleep(&ts, nullptr);
        peer.Send(Bytes({0x2C, 0xFF, 0x38, 0x00, 0x64}));
    });
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t reply[6] = {};
    EXPECT_EQ(talvik::BOARDRead(reply, 6), 6u);
    later.join();
    EXPECT_EQ(talvik::BOARDSigned16(reply), 300);
    EXPECT_EQ(talvik::BOARDSigned16(reply + 2), -200);
    EXPECT_EQ(talvik::BOARDUnsigned16(reply + 4), 100);
}

TEST(BoardExchange, ShortReplyGivesTheCountThatCame)
{
    ReplyBoard board(">\x01");
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xD8), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(talvik::BOARDRead(reply, 4), 1u);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0xEE);
}

TEST(BoardExchange, NoPromptWithinAThousandReads)
{
    ReplyBoard board(std::string(1200, 'x'));
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xFA), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), -1);
}

TEST(BoardExchange, BoardSilentAfterTheCommand)
{
    ReplyBoard board("");
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xDA), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), -1);  // within the reply's 2 s, not 1000 x 0.5 s
}

TEST(BoardExchange, LineHangsUpMidExchange)
{
    ReplyBoard board("");
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF1), 0);
    ASSERT_TRUE(board.peer.WaitReceived(2));
    board.peer.HangUp();
    EXPECT_EQ(talvik::BOARDWaitPrompt(), -1);
    uint8_t reply[6];
    EXPECT_EQ(talvik::BOARDRead(reply, 6), 0u);
    EXPECT_EQ(talvik::BOARDSend(0xF1), 1);
    EXPECT_EQ(talvik::BOARDProbe(), 1);  // closes the port
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before - 1);  // only the peer's master is gone
}

TEST(BoardDecode, SixteenBitReplies)
{
    const uint8_t bytes[][2] = {{0x00, 0x00}, {0x01, 0x2C}, {0xFF, 0xFF}, {0x80, 0x00}, {0x7F, 0xFF}};
    const int signedValues[] = {0, 300, -1, -32768, 32767};
    const int unsignedValues[] = {0, 300, 65535, 32768, 32767};
    for (size_t i = 0; i < std::size(bytes); ++i) {
        EXPECT_EQ(talvik::BOARDSigned16(bytes[i]), signedValues[i]);
        EXPECT_EQ(talvik::BOARDUnsigned16(bytes[i]), unsignedValues[i]);
    }
}

// ---- Against the simulated board ----

namespace {

// The reply of a sensor reading: digits up to the closing '>'.
std::string ReadDigits()
{
    char digits[5] = {};
    return talvik::BOARDReadText(digits, 4) < 0 ? "(no closing prompt)" : std::string(digits);
}

}  // namespace

TEST(BoardSimExchange, QueriesAndCommandsOnThePacedLine)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("psd 2 1234").substr(0, 2), "ok");
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);

    // A sensor reading: four digits ended by the prompt.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF0, {{2, 8}}), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    EXPECT_EQ(ReadDigits(), "1234");

    // The position estimate: set, then read back as three signed 16-bit values.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xD1, {{300, 16}, {-200, 16}, {157, 16}}), 0);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF1), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t pose[6] = {};
    ASSERT_EQ(talvik::BOARDRead(pose, 6), 6u);
    EXPECT_EQ(talvik::BOARDSigned16(pose), 300);
    EXPECT_EQ(talvik::BOARDSigned16(pose + 2), -200);
    EXPECT_EQ(talvik::BOARDSigned16(pose + 4), 157);

    // A command without a reply: its fields reach the board as sent.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xC1, {{7, 8}, {30, 8}, {7, 8}, {10, 8}}), 0);
    ASSERT_TRUE(board.WaitForFrames(4));
    EXPECT_EQ(board.Control("get control"), "ok 7 30 7 10");
    EXPECT_EQ(board.Frames(), (std::vector<std::string>{"F0 02", "D1 01 2C FF 38 00 9D", "F1", "C1 07 1E 07 0A"}));
    EXPECT_EQ(board.ProbeReturns(), 4u);  // one carriage return per probe
}

TEST(BoardSimExchange, BoardWithTheWrongPrompt)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("mode wrongprompt").substr(0, 2), "ok");
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(board.ProbeReturns(), 1000u);
}

TEST(BoardSimExchange, QueryWhosePromptNeverComes)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("mode noprompt").substr(0, 2), "ok");
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xD8), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), -1);
}

TEST(BoardSimExchange, BoardSendingGarbage)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(board.Control("mode garbage").substr(0, 2), "ok");
    EXPECT_EQ(talvik::BOARDProbe(), 1);
}

TEST(BoardSimExchange, HangUpMidExchangeAndComeBack)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(board.Control("hangup next 300").substr(0, 2), "ok");
    // The board sends the prompt of the command, then hangs up: the reply never
    // comes; nothing crashes, and the failed probe closes the port.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xFA), 0);
    uint8_t reply[2];
    (void)talvik::BOARDWaitPrompt();
    EXPECT_EQ(talvik::BOARDRead(reply, 2), 0u);
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before);
    // The board comes back on a new pty behind the same link: the next exchange
    // re-opens. (Probing while the link still names the dead pty could reach
    // another test's terminal that got the same number.)
    ASSERT_TRUE(testkit::WaitFor(
        [&] {
            std::string pty = board.Control("get pty");
            std::error_code ec;
            return pty != "ok none" && pty.size() > 3 &&
                   std::filesystem::read_symlink(board.Device(), ec).string() == pty.substr(3);
        },
        std::chrono::seconds(5)));
    EXPECT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xFA), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), 0);
    EXPECT_EQ(talvik::BOARDRead(reply, 2), 2u);
    EXPECT_EQ(testkit::OpenDescriptors(), before + 1);
}

TEST(BoardSimExchange, FailedBoardIsGivenUpOnQuicklyUntilItAnswers)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    auto returnsOfNextProbe = [&](int expected) {
        const size_t before = board.ProbeReturns();
        EXPECT_EQ(talvik::BOARDProbe(), expected);
        return board.ProbeReturns() - before;
    };

    // Hung up: no port to open, the probe fails at once and the board counts as failed.
    ASSERT_EQ(board.Control("hangup"), "ok");
    ASSERT_TRUE(testkit::WaitFor([&] { return !testkit::FileExists(board.Device()); }, std::chrono::seconds(5)));
    EXPECT_EQ(talvik::BOARDProbe(), 1);

    // Back on a new line but silent: each probe opens the port anew and gives up
    // after one carriage return (0.2 s), not twenty (10 s).
    ASSERT_EQ(board.Control("mode silent"), "ok");
    ASSERT_EQ(board.Control("open").rfind("ok /", 0), 0u);
    ASSERT_TRUE(testkit::WaitFor([&] { return testkit::FileExists(board.Device()); }, std::chrono::seconds(5)));
    size_t unanswered = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t returns = returnsOfNextProbe(1);
        EXPECT_LE(returns, 2u) << "probe " << i;
        unanswered += returns;
    }

    // Answering again: each carriage return the silent board left unanswered
    // is owed a prompt (a late board would still send it), so the first
    // prompts are taken as theirs, one round trip each, before one counts as
    // this probe's. Once an exchange has completed, the next probe that meets
    // silence has the whole allowance.
    ASSERT_EQ(board.Control("mode normal"), "ok");
    EXPECT_EQ(returnsOfNextProbe(0), unanswered + 1);
    EXPECT_TRUE(talvik::BOARDFailed()) << "a probe alone is not a completed exchange";
    ASSERT_EQ(talvik::BOARDSend(0xD7), 0);
    EXPECT_FALSE(talvik::BOARDFailed());
    ASSERT_EQ(board.Control("mode silent"), "ok");
    EXPECT_GE(returnsOfNextProbe(1), 15u);  // half a second a try for 10 s
    EXPECT_LE(returnsOfNextProbe(1), 2u);   // and then the short one again
    EXPECT_EQ(SERType, -1);
}

TEST(BoardSimExchange, AProgramThatIsEndingCapsEveryExchange)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("mode silent"), "ok");
    // A board in good standing would get 10 s of silence (about 20 carriage
    // returns); an ending program's final stop gives it 300 ms.
    talvik::BOARDSetExchangeLimit(std::chrono::milliseconds(300));
    const size_t before = board.ProbeReturns();
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_EQ(board.ProbeReturns() - before, 1u);
    // Answering: the capped exchange completes as any other.
    ASSERT_EQ(board.Control("mode normal"), "ok");
    ASSERT_NO_FATAL_FAILURE(StatusExchangeGoesThrough());
    EXPECT_FALSE(talvik::BOARDFailed());
    talvik::BOARDSetExchangeLimit(std::chrono::milliseconds(0));
}

namespace {

// One sensor reading (0xF0, sensor 1: a text reply) by hand: -1 when the exchange failed.
int RawReading()
{
    char text[5] = {};
    if (talvik::BOARDProbe() != 0 || talvik::BOARDSend(0xF0, {{1, 8}}) != 0 || talvik::BOARDWaitPrompt() != 0 ||
        talvik::BOARDReadText(text, 4) < 0)
        return -1;
    return std::atoi(text);
}

}  // namespace

TEST(BoardSimExchange, ACallersDeadlineBoundsTheWholeCallAndLeavesNoLatePromptBehind)
{
    using std::chrono::milliseconds;
    using Clock = std::chrono::steady_clock;
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    ASSERT_EQ(board.Control("psd 1 1234"), "ok");
    ASSERT_EQ(RawReading(), 1234);
    // Silent: the probe, given 10 s by the library, ends by the deadline; an
    // exchange begun after it fails at once and sends nothing.
    ASSERT_EQ(board.Control("mode silent"), "ok");
    auto start = Clock::now();
    talvik::BOARDSetDeadline(start + milliseconds(300));
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_GE(Clock::now() - start, milliseconds(290));
    EXPECT_LT(Clock::now() - start, milliseconds(1500));
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kNoAnswer);
    const size_t returns = board.ProbeReturns();
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_EQ(board.ProbeReturns(), returns);
    talvik::BOARDClearDeadline();
    ASSERT_EQ(board.Control("mode normal"), "ok");
    // A late board: a deadline shorter than its lateness cuts the probe with
    // its prompt still to come; the next call, given time, reads the right
    // value, not that prompt as its own or as a byte of the reply.
    ASSERT_EQ(board.Control("late 400"), "ok");
    for (const int value : {777, 4095, 62}) {
        ASSERT_EQ(board.Control("psd 1 " + std::to_string(value)), "ok");
        talvik::BOARDSetDeadline(Clock::now() + milliseconds(200));
        EXPECT_EQ(RawReading(), -1);
        // Longer than the lateness, and longer than the library's 0.2 s after a failure: read.
        talvik::BOARDSetDeadline(Clock::now() + milliseconds(5000));
        EXPECT_EQ(RawReading(), value);
        talvik::BOARDClearDeadline();
    }
    ASSERT_EQ(board.Control("late 0"), "ok");
    EXPECT_EQ(RawReading(), 62);
}

TEST(BoardSimExchange, AnInterruptEndsTheExchangeUnderWayAtOnceAndSaysWhichStepFailed)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    talvik::SERAllowInterrupt();
    // A silent board in good standing holds a probe for 10 s; an interrupt
    // from another thread ends it within a read slice (0.1 s).
    ASSERT_EQ(board.Control("mode silent"), "ok");
    std::thread interrupter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        talvik::SERInterrupt(true);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    interrupter.join();
    EXPECT_LT(took, std::chrono::seconds(2));  // a bound far from the 10 s it would wait
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kInterrupted);
    // While interrupted nothing waits; taken back, the board is read again.
    ASSERT_EQ(board.Control("mode normal"), "ok");
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kInterrupted);
    talvik::SERInterrupt(false);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kNone);
    // A query whose prompt never comes: the fault is the reply's.
    ASSERT_EQ(board.Control("mode noprompt"), "ok");
    ASSERT_EQ(talvik::BOARDSend(0xDA), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), -1);
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kNoReply);
    talvik::BOARDClearFault();
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kNone);
    ASSERT_EQ(board.Control("mode normal"), "ok");
}

namespace {

// The window's close seen during an exchange: a watch that answers true ends
// a silent board's probe within a slice as the interrupt does, without the
// message of a board that does not answer, and leaves the board's standing as
// it was: taken back, the next exchange goes out whole.
std::atomic<bool> gWatchSays{false};
std::atomic<int> gWatchAsked{0};
bool Watch()
{
    ++gWatchAsked;
    return gWatchSays;
}

}  // namespace

TEST(BoardSimExchange, AWatchThatSeesTheEndingCutsASilentExchangeShort)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);
    ASSERT_TRUE(board.Ready());
    talvik::BOARDAllowInterrupt(Watch);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(board.Control("mode silent"), "ok");
    std::thread closer([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        gWatchSays = true;  // read on the exchange's thread after a silent slice
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    closer.join();
    EXPECT_LT(took, std::chrono::seconds(2));  // far from the 10 s of a board in good standing
    EXPECT_GT(gWatchAsked.load(), 0);
    EXPECT_TRUE(talvik::BOARDInterrupted());
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kInterrupted);
    EXPECT_FALSE(talvik::BOARDFailed());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    talvik::BOARDFaultMessage(talvik::kMessageError, "no answer\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    // While interrupted no command goes out: a motion frame is held back.
    const size_t framesBefore = board.Frames().size();
    EXPECT_EQ(talvik::BOARDSend(0xF9, {{100, 16}, {50, 16}}), 1);
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kInterrupted);
    gWatchSays = false;
    talvik::BOARDResume();
    ASSERT_EQ(board.Control("mode normal"), "ok");
    ASSERT_NO_FATAL_FAILURE(StatusExchangeGoesThrough());
    EXPECT_EQ(talvik::BOARDLastFault(), talvik::BoardFault::kNone);
    ASSERT_TRUE(board.WaitForFrames(framesBefore + 1));
    const std::vector<std::string> frames = board.Frames();
    EXPECT_EQ(std::vector<std::string>(frames.begin() + static_cast<long>(framesBefore), frames.end()),
              std::vector<std::string>{"DA"});
    talvik::BOARDAllowInterrupt(nullptr);
}
