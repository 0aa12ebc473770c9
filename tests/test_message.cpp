// test_message.cpp - the library's message handler: by default each message
// goes to its own stream as it always has; an installed handler receives each
// message once and whole with its kind; NULL silences them; TALVIK_QUIET
// drops the notes only; a failed board call says its failure once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board_internal.h"
#include "boardsim_child.h"
#include "talvik.h"
#include "testkit.h"

namespace {

// Log of what an installed handler was given, in order of arrival. Keeping text and kind together
// lets one vector comparison check wording, kind, order and count, so a repeated or split message
// fails as surely as a missing one.
struct Heard {
    std::vector<std::pair<std::string, int>> messages;
};

// The `user` pointer must be a Heard that stays alive as long as this handler is installed. The
// text is copied into a std::string, so the log does not depend on the sender's buffer.
void Collect(const char* text, int kind, void* user)
{
    static_cast<Heard*>(user)->messages.emplace_back(text, kind);
}

// A 2 x 1 colour file and the image it is read into: a note-only call.
std::string ColourFile(const testkit::TempRoot& root)
{
    // The six bytes after the header are the whole picture: 2 x 1 pixels at 3 bytes each.
    root.Write("/one.ppm", std::string("P6\n2 1\n255\n") + std::string(6, '\x7f'));
    return root.Path("/one.ppm");
}

// An ASSERT here returns from this helper only; the calling test is marked failed but runs on.
void ReadImage(const std::string& path)
{
    // The size is set before the buffer is allocated, because the buffer is measured from IP_WIDTH
    // and IP_HEIGHT.
    ASSERT_EQ(IPSetSize(0), 0);
    std::vector<unsigned char> img(static_cast<size_t>(IP_WIDTH) * IP_HEIGHT * 3);
    ASSERT_EQ(IPReadFile(path.c_str(), img.data()), 3);
}

class Messages : public ::testing::Test {
  protected:
    void TearDown() override
    {
        // Handler and environment belong to the process, not to the fixture. A test may have left
        // the handler pointing at its own local Heard, which is already destroyed here, so the
        // default must return before another message is sent.
        TalvikSetMessageHandler(TalvikPrintMessage, nullptr);
        unsetenv("TALVIK_QUIET");
    }
    void SetUp() override { root_.WriteHdt("PSD PSD_FRONT \"\" 1 0\n"); }
    testkit::TempRoot root_;
};

TEST_F(Messages, DefaultPrintsEachOnItsOwnStream)
{
    // Both streams are captured so that a message on the wrong one breaks two comparisons: the
    // error must be missing from stdout and the notes from stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SERInit(9, 115200, 0), 1);
    ReadImage(ColourFile(root_));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "incorrect interface, 9 invalid\n");
    EXPECT_EQ(out, "image code 6\nRead P6 file " + root_.Path("/one.ppm") + ": W2 H1\n");
}

TEST_F(Messages, HandlerGetsEachMessageOnceWithItsKind)
{
    Heard heard;
    TalvikSetMessageHandler(Collect, &heard);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SERInit(9, 115200, 0), 1);
    EXPECT_EQ(HDTValidate(root_.Path("/missing.txt").c_str()), -1);
    ReadImage(ColourFile(root_));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The order is that of the calls, errors and notes mixed. Errors carry a second bit naming
    // their stream; notes carry the note kind alone.
    const std::vector<std::pair<std::string, int>> expected = {
        {"incorrect interface, 9 invalid\n", TALVIK_MESSAGE_ERROR | TALVIK_MESSAGE_STDERR},
        {"HDTValidate: Cannot open file '" + root_.Path("/missing.txt") + "'!\n",
         TALVIK_MESSAGE_ERROR | TALVIK_MESSAGE_STDERR},
        {"image code 6\n", TALVIK_MESSAGE_NOTE},
        {"Read P6 file " + root_.Path("/one.ppm") + ": W2 H1\n", TALVIK_MESSAGE_NOTE},
    };
    EXPECT_EQ(heard.messages, expected);
}

TEST_F(Messages, NullHandlerSilencesEverything)
{
    // The return values are still checked below, so silence must not change what the calls report.
    TalvikSetMessageHandler(nullptr, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SERInit(9, 115200, 0), 1);
    ReadImage(ColourFile(root_));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Messages, QuietDropsNotesButNotFailures)
{
    // The value counts, not just the variable's presence: "yes" quiets like "1", while "0" keeps
    // the notes. Changing it between rounds must take effect at once, within one process.
    const struct {
        const char* value;
        bool quiet;
    } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("TALVIK_QUIET", c.value, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(SERInit(9, 115200, 0), 1);
        ReadImage(ColourFile(root_));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "incorrect interface, 9 invalid\n");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.empty(), c.quiet) << out;
    }
}

// Each call against a board that fails it, in one of its fault modes: the
// handler hears exactly the one message of that failure (a drive call's set-up
// included). A short exchange limit keeps a silent board's waits brief.
TEST(BoardMessages, AFailedCallSaysItsFailureOnce)
{
    testkit::TempRoot root;
    testkit::BoardSim board(root);  // no PSD lines: no sensor has a table
    ASSERT_TRUE(board.Ready());
    talvik::BOARDSetExchangeLimit(std::chrono::milliseconds(300));
    // The lambdas in the table capture these buffers by reference, so they are declared first and
    // outlive it.
    char version[OS_VERSION_IO_SIZE + 1] = {};
    int speed[2] = {};
    // A silent board gives 1 from the VW calls and OSVersionIO, a missing prompt gives -1. The PSD
    // calls return -1 both ways, so only the message tells those two failures apart.
    const struct {
        const char* mode;
        const char* what;
        std::function<int()> call;
        int result;
        const char* message;
    } cases[] = {
        {"silent", "VWSetSpeed (the set-up's first frame)", [] { return VWSetSpeed(100, 0); }, 1, "VW: Timeout!!!\n"},
        {"silent", "VWGetSpeed", [&] { return VWGetSpeed(&speed[0], &speed[1]); }, 1, "VW: Timeout!!!\n"},
        {"silent", "VWStraight", [] { return VWStraight(100, 50); }, 1, "VW: Timeout!!!\n"},
        {"silent", "PSDGetRaw", [] { return PSDGetRaw(1); }, -1, "PSD: Timeout Check!!!\n"},
        {"silent", "PSDGet (no table)", [] { return PSDGet(1); }, -1, "PSD: Timeout Check!!!\n"},
        {"silent", "OSVersionIO", [&] { return OSVersionIO(version); }, 1, "BOARD_VER: Timeout!!!\n"},
        {"noprompt", "VWGetSpeed", [&] { return VWGetSpeed(&speed[0], &speed[1]); }, -1, "VW: Timeout Receive!!!\n"},
        {"noprompt", "PSDGetRaw", [] { return PSDGetRaw(1); }, -1, "PSD: Timeout Receive!!!\n"},
        {"noprompt", "OSVersionIO", [&] { return OSVersionIO(version); }, -1, "BOARD_VER: Timeout Receive!!!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.what);
        // The mode is switched before the handler goes in, so a failed switch leaves the test with
        // no handler pointing at a dead Heard.
        ASSERT_EQ(board.Control(std::string("mode ") + c.mode), "ok");
        Heard heard;
        TalvikSetMessageHandler(Collect, &heard);
        EXPECT_EQ(c.call(), c.result);
        // This test has no fixture to restore the default, and `heard` ends with each round.
        TalvikSetMessageHandler(TalvikPrintMessage, nullptr);
        std::vector<std::string> texts;
        for (const auto& m : heard.messages) texts.push_back(m.first);
        EXPECT_EQ(texts, std::vector<std::string>{c.message});
    }
    talvik::BOARDSetExchangeLimit(std::chrono::milliseconds(0));
}

}  // namespace
