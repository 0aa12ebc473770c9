// Shell commands and string helpers: OSExecute's output handling (final
// character, joined pieces, the 2055-character cut, a command that cannot be
// started), OSTrimline and OSStrcpy_n; the system information calls, each
// filling exactly its bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pty_peer.h"
#include "serial.h"
#include "system.h"
#include "testkit.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

struct ExecCase {
    const char* name;
    const char* command;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in messages instead
// of a dump of the struct, so it has to stay in the namespace of ExecCase.
void PrintTo(const ExecCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExecuteCases : public testing::TestWithParam<ExecCase> {};

// The last character goes whatever it is: "echo 656x416" loses its newline, but "printf abc" has
// none and comes back as "ab".
TEST_P(ExecuteCases, GivesTheOutputLessItsFinalCharacter)
{
    EXPECT_EQ(std::string(OSExecute(GetParam().command)), GetParam().expected);
}

// The closing echo adds a newline to the long runs. FillsTheBuffer therefore sends 2056 characters
// and loses just the newline, while OneOverIsCut sends 2057 and loses one y as well. The lambda at
// the end turns each name into part of a test name, so names must be unique and contain no spaces
// or punctuation.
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
                                 // Numbers 1 to 9 give 9 digits, 10 to 99 give 180 and 100 to 721
                                 // give 1866, together exactly 2055. The loop stops there, and the
                                 // rest of what seq prints is the part that must be cut.
                                 for (int i = 1; all.size() < 2055; ++i) all += std::to_string(i);
                                 return all.substr(0, 2055);
                             }()}),
    [](const testing::TestParamInfo<ExecCase>& p) { return std::string(p.param.name); });

TEST(Execute, NextCallOverwritesTheText)
{
    const char* first = OSExecute("echo first");
    EXPECT_STREQ(first, "first");
    const char* second = OSExecute("echo second");
    // On two char pointers EXPECT_EQ compares addresses, not text. Both calls return the same
    // buffer, so a caller that wants to keep a result must copy it before the next call.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "second");
}

TEST(Execute, CommandThatCannotBeStarted)
{
    // With no descriptor left for the pipe, popen fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // dup returns the lowest free number, so every descriptor below it is in use. With 0, 1 and 2
    // open it gives 3, and a limit of 3 then allows 0 to 2 only, which leaves nothing for a pipe.
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = old;
    // Just the soft limit drops. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again afterwards.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::string result = OSExecute("echo never");
    // Put back before the result is compared, so that failure reporting and later tests can open
    // files again.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(result, "Failed to run the command");
}

TEST(Trimline, CutsAtTheFirstLineEnd)
{
    // Either character ends the text, whichever comes first: "a\rb\nc" is cut at the \r and gives
    // "a".
    const std::pair<const char*, const char*> cases[] = {
        {"text\r\n", "text"}, {"\nrest", ""}, {"plain", "plain"}, {"a\rb\nc", "a"}, {"", ""},
    };
    for (auto [in, out] : cases) {
        // OSTrimline shortens the text in place, and a string literal must not be written to, so
        // it gets a copy that includes the terminator.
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
        // For "abcdef" and 3 this is 4 bytes, for "abc" and 0 a single byte that must become the
        // terminator. The '#' filling keeps a forgotten terminator from passing as a zero that was
        // already there.
        std::vector<char> dst((len < c.n ? len : c.n) + 1, '#');
        OSStrcpy_n(dst.data(), c.src, c.n);
        EXPECT_STREQ(dst.data(), c.out) << c.src << " " << c.n;
    }
}

// ---- System and board information ----

namespace {

bool AllDigits(const char* text)
{
    // An empty field counts as a failure, so a figure that was never filled in cannot pass as a
    // number.
    if (*text == '\0') return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// A field of `width` bytes holds `text` and zeros up to its end.
void ExpectField(const char* field, size_t width, const std::string& text)
{
    // Strictly less, because at least one zero must follow the text inside the field.
    ASSERT_LT(text.size(), width);
    EXPECT_EQ(std::string(field, text.size()), text);
    // Checks the whole remainder and not just the terminator, so marker bytes left behind the text
    // are found.
    for (size_t i = text.size(); i < width; ++i) EXPECT_EQ(field[i], '\0') << "byte " << i;
}

// A `cat` stand-in that shows known texts for /proc/cpuinfo and /proc/meminfo
// (each only when given) and is cat otherwise.
void FakeProc(const testkit::StubBin& stub, const std::string& cpuinfo, const std::string& meminfo = "")
{
    std::string script;
    for (auto [file, text] : {std::pair{"cpuinfo", &cpuinfo}, {"meminfo", &meminfo}}) {
        if (text->empty()) continue;
        testkit::WriteFile(stub.Dir() + "/" + file, *text);
        script += std::string("if [ \"$1\" = /proc/") + file + " ]; then exec /bin/cat '" + stub.Dir() + "/" + file +
                  "'; fi\n";
    }
    stub.Add("cat", script + "exec /bin/cat \"$@\"");
}

}  // namespace

TEST(Info, ConstantsFillExactlyTheirBytes)
{
    std::vector<char> buffer(120, '\x55');
    EXPECT_EQ(OSVersion(buffer.data()), 0);
    ExpectField(buffer.data(), OS_VERSION_SIZE, "1.0");
    // The first byte after the field still holds the marker, which shows that the call stopped at
    // its own size.
    EXPECT_EQ(buffer[OS_VERSION_SIZE], '\x55');

    std::fill(buffer.begin(), buffer.end(), '\x55');
    EXPECT_EQ(OSMachineName(buffer.data()), 1);
    ExpectField(buffer.data(), OS_MACHINE_NAME_SIZE, "Talvik");
    EXPECT_EQ(buffer[OS_MACHINE_NAME_SIZE], '\x55');

    EXPECT_EQ(OSMachineSpeed(), 700000000);
    EXPECT_EQ(OSMachineType(), 1);
    EXPECT_EQ(OSMachineID(), 1);
    CaptureStdout();
    CaptureStderr();
    // Both streams are captured because OSError is expected to print nothing and just return 0.
    EXPECT_EQ(OSError("text", 7, 1), 0);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST(Info, CpuOfAPc)
{
    // A PC's cpuinfo has no "Processor" line and spells "bogomips" in lower case: every field stays empty.
    testkit::StubBin stub;
    FakeProc(stub, "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)\n"
                   "bogomips\t: 4190.15\n");
    std::vector<char> buffer(OS_CPU_SIZE, '\x55');
    EXPECT_EQ(OSInfoCPU(buffer.data()), 0);
    for (int f = 0; f < 4; ++f) ExpectField(buffer.data() + f * OS_CPU_FIELD, OS_CPU_FIELD, "");
}

TEST(Info, CpuOfARobotAndTextsTooLongForTheirField)
{
    testkit::StubBin stub;
    FakeProc(stub, "processor\t: 0\nmodel name\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 38.40\n"
                   "Processor\t: ARMv7 Processor rev 4 (v7l)\nBogoMIPS\t: 76.80\n");
    std::vector<char> buffer(OS_CPU_SIZE);
    EXPECT_EQ(OSInfoCPU(buffer.data()), 0);
    // The space after the colon belongs to the value. The lower-case "processor" line is not
    // taken, and of the two BogoMIPS lines the first wins, giving 38.40 and not 76.80. Fields 2
    // and 3 repeat fields 0 and 1.
    ExpectField(buffer.data() + 0 * OS_CPU_FIELD, OS_CPU_FIELD, " ARMv7 Processor rev 4 (v7l)");
    ExpectField(buffer.data() + 1 * OS_CPU_FIELD, OS_CPU_FIELD, " 38.40");
    ExpectField(buffer.data() + 2 * OS_CPU_FIELD, OS_CPU_FIELD, " ARMv7 Processor rev 4 (v7l)");
    ExpectField(buffer.data() + 3 * OS_CPU_FIELD, OS_CPU_FIELD, " 38.40");

    const std::string longName(300, 'P');
    FakeProc(stub, "Processor\t: " + longName + "\nBogoMIPS\t: " + longName + "\n");
    EXPECT_EQ(OSInfoCPU(buffer.data()), 0);  // exactly 200 bytes: ASan sees any overrun
    // A cut field holds the space after the colon, then OS_CPU_FIELD - 2 letters, then one zero,
    // which adds up to OS_CPU_FIELD bytes.
    std::string cut = longName.substr(0, OS_CPU_FIELD - 2);
    cut.insert(cut.begin(), ' ');
    for (int f = 0; f < 4; ++f) ExpectField(buffer.data() + f * OS_CPU_FIELD, OS_CPU_FIELD, cut);
}

TEST(Info, ProcessCount)
{
    // A process list of a header and 120 processes.
    testkit::StubBin stub;
    stub.Add("ps", "echo 'USER PID COMMAND'\ni=0\nwhile [ $i -lt 120 ]; do echo \"pi $i x\"; i=$((i+1)); done");
    std::vector<char> buffer(OS_PROC_SIZE, '\x55');
    EXPECT_EQ(OSInfoProc(buffer.data()), 0);
    // The header line is counted too, so 120 processes give 121.
    ExpectField(buffer.data(), OS_PROC_SIZE, "121");
}

TEST(Info, ProcessCountOnThisMachine)
{
    std::vector<char> buffer(OS_PROC_SIZE);
    EXPECT_EQ(OSInfoProc(buffer.data()), 0);
    EXPECT_TRUE(AllDigits(buffer.data())) << buffer.data();
    EXPECT_GE(std::atoi(buffer.data()), 2);  // the header and at least this process
}

TEST(Info, MemoryFiguresAreBareNumbers)
{
    // One-letter files in the working directory must not change the commands.
    testkit::StubBin stub;
    FakeProc(stub, "", "MemTotal:        3884332 kB\nMemFree:          215004 kB\nMemAvailable:    2990000 kB\n");
    testkit::TempRoot dir;
    // These are the characters of the class [:space:]. Left unquoted in a shell command, it is a
    // file name pattern that would match these files and be replaced by their names.
    for (const char* name : {"a", "c", "e", "p", "s", ":"}) testkit::WriteFile(dir.Dir() + "/" + name, "");
    // With a null buffer getcwd allocates the string itself, hence the free below.
    char* old = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
    std::vector<char> buffer(OS_MEM_SIZE, '\x55');
    EXPECT_EQ(OSInfoMem(buffer.data()), 0);
    ASSERT_EQ(chdir(old), 0);
    free(old);

    // ps is not replaced in this test, so the process count varies and can only be checked for
    // being a number.
    EXPECT_TRUE(AllDigits(buffer.data() + OS_MEM_PROCS)) << buffer.data() + OS_MEM_PROCS;
    const char* total = buffer.data() + OS_MEM_TOTAL;
    const char* freeKb = buffer.data() + OS_MEM_FREE;
    ExpectField(total, OS_MEM_FREE - OS_MEM_TOTAL, "3884332");
    ExpectField(freeKb, OS_MEM_SIZE - OS_MEM_FREE, "215004");
}

TEST(Info, UptimeVoltageAndValue)
{
    std::vector<char> buffer(OS_MISC_SIZE, '\x55');
    EXPECT_EQ(OSInfoMisc(buffer.data()), 0);
    double uptime = std::atof(testkit::ReadFile("/proc/uptime").c_str());
    EXPECT_TRUE(AllDigits(buffer.data())) << buffer.data();
    // The field holds whole seconds and /proc/uptime is read after the call, so the two may differ
    // a little.
    EXPECT_NEAR(std::atof(buffer.data()), uptime, 5.0);
    ExpectField(buffer.data() + OS_MISC_VOLTAGE, OS_MISC_VALUE - OS_MISC_VOLTAGE, "5V");
    int value = 0;
    // Copied bytewise because the offset in a char buffer need not be aligned for an int.
    std::memcpy(&value, buffer.data() + OS_MISC_VALUE, sizeof value);
    EXPECT_EQ(value, 3072);
}

namespace {

// A board whose answers a test can change while it runs.
struct VersionBoard {
    // Atomic, so a test can switch it while the peer's handler reads it.
    std::atomic<int> mode{0};  // 0 normal, 1 wrong prompt, 2 endless noise after the command
    testkit::TempRoot root;
    // Declared after mode and root, so both exist before the handler can run and are destroyed
    // after the peer.
    PtyPeer peer{[this](unsigned char byte) {
        if (byte == '\r') return std::string(mode == 1 ? "?" : ">");
        if (byte != 0xF6) return std::string();
        if (mode == 2) return std::string(1200, 'x');
        // The prompt does not come first: "ab" has to be skipped up to '>' before the four version
        // bytes are taken.
        return std::string("ab>\x01\x02\x03\x04", 7);
    }};
    VersionBoard() { LayBoardAt(root, peer.Path()); }
};

}  // namespace

TEST(VersionIO, FourBytesAsReceived)
{
    VersionBoard board;
    // The fifth byte is a guard. The reply is raw bytes without a terminator, so '#' must survive
    // the call.
    char buffer[OS_VERSION_IO_SIZE + 1] = {0, 0, 0, 0, '#'};
    EXPECT_EQ(OSInitialised, 0);
    EXPECT_EQ(OSVersionIO(buffer), 0);
    EXPECT_EQ(std::string(buffer, 5), std::string("\x01\x02\x03\x04#", 5));
    EXPECT_EQ(OSInitialised, 1);
    // First the carriage return that probes for the prompt, then the command byte, each sent once.
    EXPECT_EQ(board.peer.Received(), "\r\xF6");
}

TEST(VersionIO, BoardThatDoesNotAnswerTheProbe)
{
    VersionBoard board;
    board.mode = 1;
    char buffer[OS_VERSION_IO_SIZE] = {};
    CaptureStderr();
    EXPECT_EQ(OSVersionIO(buffer), 1);
    EXPECT_EQ(GetCapturedStderr(), "BOARD_VER: Timeout!!!\n");
    EXPECT_EQ(OSInitialised, 0);
    EXPECT_EQ(SERType, -1);  // the failed probe closed the port
    board.mode = 0;
    // The same board now answers '>', so a failed probe must leave a state from which the next
    // call can start over.
    EXPECT_EQ(OSVersionIO(buffer), 0);  // opened again
    EXPECT_EQ(OSInitialised, 1);
    EXPECT_EQ(SERType, 1);
}

TEST(VersionIO, ReplyWithoutPrompt)
{
    VersionBoard board;
    board.mode = 2;
    char buffer[OS_VERSION_IO_SIZE] = {};
    CaptureStdout();
    // The probe succeeded here, so the port stays initialised. The result is -1 instead of 1, and
    // the message goes to standard output, unlike that of a failed probe.
    EXPECT_EQ(OSVersionIO(buffer), -1);
    EXPECT_EQ(GetCapturedStdout(), "BOARD_VER: Timeout Receive!!!\n");
    EXPECT_EQ(OSInitialised, 1);
}

TEST(VersionIO, PortThatCannotBeOpened)
{
    testkit::TempRoot root;
    // Nothing creates this device in the temporary root, so the failure comes from opening the
    // port, before any probe.
    LayBoardAt(root, root.Path("/dev/none"));
    char buffer[OS_VERSION_IO_SIZE] = {};
    CaptureStderr();
    EXPECT_EQ(OSVersionIO(buffer), 1);
    EXPECT_EQ(GetCapturedStderr(), "error opening port\n");
    EXPECT_EQ(OSInitialised, 0);
}
