// Shell commands and string helpers: OSExecute's output handling (final
// character, joined pieces, the 2055-character cut, a command that cannot be
// started), OSTrimline and OSStrcpy_n.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "system.h"

struct ExecCase {
    const char* name;
    const char* command;
    std::string expected;
};

void PrintTo(const ExecCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExecuteCases : public testing::TestWithParam<ExecCase> {};

TEST_P(ExecuteCases, GivesTheOutputLessItsFinalCharacter)
{
    EXPECT_EQ(std::string(OSExecute(GetParam().command)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ExecuteCases,
    testing::Values(ExecCase{"OneLine", "echo 656x416", "656x416"}, ExecCase{"Nothing", "true", ""},
                    ExecCase{"StandardErrorIsNotCaptured", "echo lost >&2", ""},
                    ExecCase{"TwoLines", "printf 'a\\nb\\n'", "a\nb"}, ExecCase{"NoFinalNewline", "printf abc", "ab"},
                    ExecCase{"LongLineArrivesInPiecesAndIsJoined", "head -c 2000 /dev/zero | tr '\\0' x; echo",
                             std::string(2000, 'x')},
                    ExecCase{"FillsTheBuffer", "head -c 2055 /dev/zero | tr '\\0' y; echo", std::string(2055, 'y')},
                    ExecCase{"OneOverIsCut", "head -c 2056 /dev/zero | tr '\\0' y; echo", std::string(2055, 'y')},
                    ExecCase{"LongOutputIsCutAndTheCommandEnds", "seq 1 100000 | tr -d '\\n'; echo",
                             [] {
                                 std::string all;
                                 for (int i = 1; all.size() < 2055; ++i) all += std::to_string(i);
                                 return all.substr(0, 2055);
                             }()}),
    [](const testing::TestParamInfo<ExecCase>& p) { return std::string(p.param.name); });

TEST(Execute, NextCallOverwritesTheText)
{
    const char* first = OSExecute("echo first");
    EXPECT_STREQ(first, "first");
    const char* second = OSExecute("echo second");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
}

TEST(Execute, CommandThatCannotBeStarted)
{
    // With no descriptor left for the pipe, popen fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string result = OSExecute("echo never");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(result, "Failed to run the command");
}

TEST(Trimline, CutsAtTheFirstLineEnd)
{
    const std::pair<const char*, const char*> cases[] = {
        {"text\r\n", "text"}, {"\nrest", ""}, {"plain", "plain"}, {"a\rb\nc", "a"}, {"", ""},
    };
    for (auto [in, out] : cases) {
        std::vector<char> line(in, in + std::strlen(in) + 1);
        OSTrimline(line.data());
        EXPECT_STREQ(line.data(), out) << in;
    }
}

TEST(StrcpyN, CopiesAtMostNCharacters)
{
    struct Case {
        const char* src;
        unsigned n;
        const char* out;
    };
    const Case cases[] = {
        {"abcdef", 3, "abc"}, {"ab", 3, "ab"}, {"abc", 3, "abc"}, {"abc", 0, ""}, {"", 5, ""},
    };
    for (const Case& c : cases) {
        // Exactly the room the result needs, so an overrun shows under ASan.
        size_t len = std::strlen(c.src);
        std::vector<char> dst((len < c.n ? len : c.n) + 1, '#');
        OSStrcpy_n(dst.data(), c.src, c.n);
        EXPECT_STREQ(dst.data(), c.out) << c.src << " " << c.n;
    }
}
