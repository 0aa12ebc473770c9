// The distance sensor module against the simulated board: the reply rules,
// the command frame, the table lookup over the HDT file's PSD lines and
// TABLE blocks, and the start-over after the board missed a probe.
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "boardsim_child.h"
#include "pty_peer.h"
#include "psd_sensors.h"
#include "testkit.h"

using namespace std::chrono_literals;

namespace {

// A TABLE block of `count` values base + i, eight to a line.
std::string Block(const std::string& name, int count, int base)
{
    std::string text = "TABLE " + name + "\n";
    for (int i = 0; i < count; ++i) text += std::to_string(base + i) + ((i % 8 == 7) ? "\n" : " ");
    return text + "\nEND TABLE\n";
}

std::string Hex(const std::string& bytes)
{
    std::string hex;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
    }
    if (!hex.empty()) hex.pop_back();
    return hex;
}

struct Rig {
    testkit::TempRoot root;
    testkit::BoardSim board;
    explicit Rig(const std::string& hdtExtra = "") : board(root, Options(hdtExtra)) {}
    static testkit::BoardSim::Options Options(const std::string& hdtExtra)
    {
        testkit::BoardSim::Options o;
        o.hdtExtra = hdtExtra;
        o.pacing = false;
        return o;
    }
    void Psd(int n, int raw) { ASSERT_EQ(board.Control("psd " + std::to_string(n) + " " + std::to_string(raw)), "ok"); }
};

}  // namespace

TEST(Psd, ReplyRules)
{
    Rig rig;
    ASSERT_TRUE(rig.board.Ready());
    struct Case {
        const char* reply;  // bytes after the command's prompt
        int raw;
    } cases[] = {
        {"56>", 56},
        {"7>", 0},
        {">", 0},
        {"1234>", 1234},
        {"0815>", 815},
        {"4095>", 4095},
        {"-12>", -12},
        {" 9>", 9},
        {"AB>", 0},
        {"12x4>", 12},
        // Not ended by the prompt within four characters, or not ended at all: no reading.
        {"1234", -1},
        {"12345>", -1},
        {"12", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ASSERT_EQ(rig.board.Control("reply " + Hex(c.reply)), "ok");
        testing::internal::CaptureStdout();
        EXPECT_EQ(PSDGetRaw(1), c.raw);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.raw < 0 ? "PSD: Timeout Receive!!!\n" : "");
        // The next reading is not thrown off by whatever the last reply left.
        rig.Psd(1, 321);
        EXPECT_EQ(PSDGetRaw(1), 321);
    }
}

TEST(Psd, CommandFrameCarriesTheSensorNumber)
{
    Rig rig;
    rig.Psd(3, 777);
    rig.Psd(2, 55);
    EXPECT_EQ(PSDGetRaw(3), 777);
    EXPECT_EQ(PSDGetRaw(2), 55);
    EXPECT_EQ(rig.board.Frames(), (std::vector<std::string>{"F0 03", "F0 02"}));
}

TEST(Psd, SensorNumberOutsideItsByteIsRefused)
{
    // The number goes out as one byte: 0 and 255 exactly, one past refused with
    // nothing on the wire (0x102 cut to its low byte would read sensor 2).
    struct Case {
        int (*call)(int);
        int psd;
        const char* frame;  // nullptr: refused
    } cases[] = {
        {PSDGetRaw, 0, "F0 00"},     {PSDGetRaw, 255, "F0 FF"}, {PSDGetRaw, 256, nullptr}, {PSDGetRaw, -1, nullptr},
        {PSDGetRaw, 0x102, nullptr}, {PSDGet, 255, "F0 FF"},    {PSDGet, 256, nullptr},    {PSDGet, -5, nullptr},
    };
    Rig rig("PSD 1 TabA\n" + Block("TabA", 128, 100));
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.psd);
        const size_t before = rig.board.Frames(true).size();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int value = c.call(c.psd);
        const std::string said = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();  // PSDGet on a sensor past the lines: "No table"
        if (c.frame != nullptr) {
            EXPECT_GE(value, 0);
            EXPECT_EQ(said, "");
            expected.emplace_back(c.frame);
            ASSERT_TRUE(rig.board.WaitForFrames(expected.size()));
        } else {
            EXPECT_EQ(value, -1);
            EXPECT_EQ(said, "PSD: sensor " + std::to_string(c.psd) + " out of range 0..255, nothing sent\n");
            EXPECT_EQ(rig.board.Frames(true).size(), before);  // not even a probe
        }
    }
    EXPECT_EQ(rig.board.Frames(), expected);
}

TEST(Psd, LookupThroughTheTable)
{
    // Entry i of the 128-value table holds 1000 + i.
    Rig rig("PSD 1 TabA\n" + Block("TabA", 128, 1000));
    struct Case {
        int raw;
        int distance;
    } cases[] = {
        {32, 1000},   {63, 1000},   {64, 1001}, {95, 1001}, {4095, 1126},  // the largest 12-bit reading
        {4096, 1127}, {4127, 1127},                                        // only these reach the last entry
        {0, 1000},    {31, 1000},                                          // below the first bucket: entry 0
        {4128, 1127}, {9999, 1127},                                        // past the table: its last entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        rig.Psd(1, c.raw);
        EXPECT_EQ(PSDGet(1), c.distance);
    }
}

TEST(Psd, LookupOverAShortTable)
{
    // Four values over the 12-bit range: index = raw x 4 / 4096 - 1.
    Rig rig("PSD 1 Short\n" + Block("Short", 4, 50));
    const int cases[][2] = {{0, 50},    {1023, 50}, {1024, 50}, {2048, 51},
                            {3072, 52}, {4095, 52}, {4096, 53}, {9999, 53}};
    for (auto [raw, distance] : cases) {
        rig.Psd(1, raw);
        EXPECT_EQ(PSDGet(1), distance) << "raw " << raw;
    }
}

TEST(Psd, SensorIsThePositionOfItsLine)
{
    // The lines' own numbers say nothing: the second PSD line is sensor 2.
    Rig rig("PSD 7 TabA\nPSD 1 TabB\n" + Block("TabA", 128, 100) + Block("TabB", 128, 500));
    rig.Psd(1, 64);
    rig.Psd(2, 64);
    EXPECT_EQ(PSDGet(2), 501);
    EXPECT_EQ(PSDGet(1), 101);
    // 1 or less: the first line (the board reads 0 for sensor 0: entry 0 of TabA)
    EXPECT_EQ(PSDGet(0), 100);
}

TEST(Psd, NoTableGivesTheRawReading)
{
    // Sensor 1 names a table that is missing, sensor 2 an empty one; there is no third line.
    Rig rig("PSD 1 Missing\nPSD 2 Empty\nTABLE Empty\nEND TABLE\n");
    rig.Psd(1, 640);
    rig.Psd(2, 650);
    rig.Psd(3, 660);
    for (auto [psd, raw] : {std::pair{1, 640}, {2, 650}, {3, 660}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(PSDGet(psd), raw) << "sensor " << psd;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("PSD: No table, returning raw value\n"),
                  std::string::npos);
    }
}

TEST(Psd, NoPsdLinesAtAll)
{
    Rig rig;
    rig.Psd(1, 99);
    testing::internal::CaptureStderr();
    EXPECT_EQ(PSDGet(1), 99);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PSD: No table, returning raw value\n");
    EXPECT_EQ(PSDInit(), 0);  // already set up
}

TEST(Psd, FailedProbeStartsOverWithTheNewFile)
{
    Rig rig("PSD 1 TabA\n" + Block("TabA", 128, 100));
    rig.Psd(1, 64);
    EXPECT_EQ(PSDGet(1), 101);
    EXPECT_EQ(PSDInitialised, 1);

    // The board goes away for a moment; meanwhile the HDT file gets another table.
    ASSERT_EQ(rig.board.Control("hangup 300"), "ok");
    testing::internal::CaptureStdout();
    EXPECT_EQ(PSDGet(1), -1);  // failed reading
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PSD: Timeout Check!!!\n");
    EXPECT_EQ(PSDInitialised, 0);
    rig.root.WriteHdt(std::string(testkit::BOARD_HDT_LINE) + "PSD 1 TabA\n" + Block("TabA", 128, 200));

    ASSERT_TRUE(testkit::WaitFor(
        [&] {
            std::string reply = rig.board.Control("get pty");
            return reply.rfind("ok /", 0) == 0;
        },
        5s));
    ASSERT_TRUE(testkit::WaitFor([&] { return std::filesystem::exists(rig.board.Device()); }, 5s));
    rig.Psd(1, 64);
    EXPECT_EQ(PSDGetRaw(1), 64);
    EXPECT_EQ(PSDInitialised, 1);
    EXPECT_EQ(PSDGet(1), 201);  // the records and tables were loaded again (the old ones freed: ASan)
    ASSERT_NE(PSDFirst, nullptr);
    EXPECT_EQ(PSDFirst->next, nullptr);
}

TEST(Psd, NoPortNoReading)
{
    Rig rig;
    // The board's line is gone for good: the port cannot be opened.
    ASSERT_EQ(rig.board.Control("hangup"), "ok");
    ASSERT_TRUE(testkit::WaitFor([&] { return !std::filesystem::exists(rig.board.Device()); }, 5s));
    EXPECT_EQ(PSDInit(), 1);
    EXPECT_EQ(PSDInitialised, 0);
    EXPECT_EQ(PSDGetRaw(1), -1);
    EXPECT_EQ(PSDGet(1), -1);
}

TEST(Psd, NoPromptAfterTheCommand)
{
    // A board that answers the probe but, after its first command, sends a
    // thousand bytes without a prompt; later commands get "56>".
    int commands = 0;
    bool sensorNext = false;
    testkit::TempRoot root;
    PtyPeer peer([&](unsigned char byte) {
        if (sensorNext) {
            sensorNext = false;
            return (++commands == 1) ? std::string(1000, 'x') : std::string(">56>");
        }
        if (byte == 0xF0) sensorNext = true;
        return std::string(byte == '\r' ? ">" : "");
    });
    LayBoardAt(root, peer.Path());

    testing::internal::CaptureStdout();
    EXPECT_EQ(PSDGetRaw(1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PSD: Timeout Receive!!!\n");
    EXPECT_EQ(PSDInitialised, 1);  // the board answered its probe: no start-over
    EXPECT_EQ(PSDGetRaw(1), 56);
}
