// test_message.cpp - the library's message handler: by default each message
// goes to its own stream as it always has; an installed handler receives each
// message once and whole with its kind; NULL silences them; TALVIK_QUIET
// drops the notes only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "talvik.h"
#include "testkit.h"

namespace {

struct Heard {
    std::vector<std::pair<std::string, int>> messages;
};

void Collect(const char* text, int kind, void* user)
{
    static_cast<Heard*>(user)->messages.emplace_back(text, kind);
}

// A 2 x 1 colour file and the image it is read into: a note-only call.
std::string ColourFile(const testkit::TempRoot& root)
{
    root.Write("/one.ppm", std::string("P6\n2 1\n255\n") + std::string(6, '\x7f'));
    return root.Path("/one.ppm");
}

void ReadImage(const std::string& path)
{
    ASSERT_EQ(IPSetSize(0), 0);
    std::vector<unsigned char> img(static_cast<size_t>(IP_WIDTH) * IP_HEIGHT * 3);
    ASSERT_EQ(IPReadFile(path.c_str(), img.data()), 3);
}

class Messages : public ::testing::Test {
  protected:
    void TearDown() override
    {
        TalvikSetMessageHandler(TalvikPrintMessage, nullptr);
        unsetenv("TALVIK_QUIET");
    }
    void SetUp() override { root_.WriteHdt("PSD PSD_FRONT \"\" 1 0\n"); }
    testkit::TempRoot root_;
};

TEST_F(Messages, DefaultPrintsEachOnItsOwnStream)
{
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

}  // namespace
