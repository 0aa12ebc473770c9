// The library's serial link and board exchange against the simulated board:
// the two ends agree on the probe, the frames and the replies, at the line's
// real pace, and the library finds the board through the root's HDT file and
// usbSearch stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board_internal.h"
#include "boardsim_child.h"
#include "psd_sensors.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

using namespace std::chrono_literals;

TEST(BoardSimLink, TheLibraryFindsTheBoardAndExchangesEveryKindOfReply)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, testkit::Still());
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("psd 2 1234"), "ok");
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);

    // A sensor reading: prompt, four digits, the closing prompt left for the next probe.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF0, {{2, 8}}), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t digits[4] = {};
    ASSERT_EQ(talvik::BOARDRead(digits, 4), 4u);
    EXPECT_EQ(std::string(digits, digits + 4), "1234");

    // Set and read back the position estimate, negative values included.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xD1, {{-100, 16}, {13, 16}, {157, 16}}), 0);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF1), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t pos[6] = {};
    ASSERT_EQ(talvik::BOARDRead(pos, 6), 6u);
    EXPECT_EQ(talvik::BOARDSigned16(pos), -100);
    EXPECT_EQ(talvik::BOARDSigned16(pos + 2), 13);
    EXPECT_EQ(talvik::BOARDSigned16(pos + 4), 157);

    // A straight run, half done: its remaining distance.
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF9, {{250, 16}, {500, 16}}), 0);
    ASSERT_TRUE(sim.WaitForFrames(4));
    ASSERT_EQ(sim.Control("step 1000"), "ok");
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xFA), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t remain[2] = {};
    ASSERT_EQ(talvik::BOARDRead(remain, 2), 2u);
    EXPECT_NEAR(talvik::BOARDUnsigned16(remain), 250 + 20, 10) << "half done, less the wheels' start";

    // One carriage return per probe when the board answers at once.
    std::vector<std::string> all = sim.Frames(true);
    std::vector<std::string> expected = {
        "0D", "F0 02", "0D", "D1 FF 9C 00 0D 00 9D", "0D", "F1", "0D", "F9 00 FA 01 F4", "0D", "FA"};
    EXPECT_EQ(all, expected);
    SERClose(talvik::kBoardInterface);
}

TEST(BoardSimLink, AHangUpInTheMiddleOfAnExchangeIsSurvivedAndTheLinkReopened)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root);
    ASSERT_TRUE(sim.Ready());
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);
    ASSERT_EQ(sim.Control("hangup next 0"), "ok");
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xF1), 0);
    EXPECT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t pos[6] = {};
    EXPECT_EQ(talvik::BOARDRead(pos, 6), 0u) << "the reply never comes";
    // The old line is dead: the probe fails and closes it; the next one re-opens by path.
    EXPECT_EQ(talvik::BOARDProbe(), 1);
    ASSERT_TRUE(testkit::WaitFor([&] { return sim.Control("get pty") != "ok none"; }, 5000ms));
    ASSERT_EQ(SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0), 0);
    ASSERT_EQ(talvik::BOARDProbe(), 0);
    ASSERT_EQ(talvik::BOARDSend(0xDA), 0);
    ASSERT_EQ(talvik::BOARDWaitPrompt(), 0);
    uint8_t status = 0;
    ASSERT_EQ(talvik::BOARDRead(&status, 1), 1u);
    EXPECT_EQ(status, 1);
    SERClose(talvik::kBoardInterface);
    EXPECT_EQ(testkit::OpenDescriptors(), before);
}

namespace {

// Sensor readings and position queries, one after the other, against a board
// that answers as `fault` says: every value is the board's, or the call fails.
struct SlowCase {
    const char* name;
    std::vector<std::string> fault;  // control lines
    int rounds;
};

// One reading of sensor 2 and one position query: reading, result, x, y, heading.
std::vector<int> Round()
{
    const int raw = PSDGetRaw(2);
    int x = 0, y = 0, phi = 0;
    const int result = VWGetPosition(&x, &y, &phi);
    return {raw, result, x, y, phi};
}
// What the board holds: sensor 2 at 1234, the estimate set to (300, -200, 90).
const std::vector<int> kTrue = {1234, 0, 300, -200, 90};

}  // namespace

TEST(BoardSimLink, SlowAndLateRepliesAreReadWholeAndNeverMisread)
{
    const SlowCase cases[] = {
        {"2 ms a byte", {"pace 2000"}, 10},
        {"5 ms a byte", {"pace 5000"}, 10},
        {"10 ms a byte", {"pace 10000"}, 10},
        {"whole replies 0.7 s late", {"late 700"}, 3},
        {"0.7 s late, 5 ms a byte", {"late 700", "pace 5000"}, 2},
    };
    for (const SlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempRoot root;
        testkit::BoardSim sim(root, testkit::Still());
        ASSERT_TRUE(sim.Ready());
        SERPathInit = 0;  // each case's board has a root of its own
        PSDInitialised = 0;
        VWInitialised = 0;
        ASSERT_EQ(sim.Control("psd 2 1234"), "ok");
        ASSERT_EQ(VWSetPosition(300, -200, 90), 0);
        for (const std::string& line : c.fault) ASSERT_EQ(sim.Control(line), "ok");
        // The values first, the checks after: the captured streams are the library's alone.
        std::vector<std::vector<int>> got;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < c.rounds; ++i) got.push_back(Round());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        for (const auto& round : got) EXPECT_EQ(round, kTrue);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "");
        SERClose(talvik::kBoardInterface);
    }
}

TEST(BoardSimLink, AHalfAnsweringBoardGivesFailuresButNoWrongValueAndIsReadAgainAfterwards)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, testkit::Still());
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("psd 2 1234"), "ok");
    ASSERT_EQ(VWSetPosition(300, -200, 90), 0);
    for (const char* pace : {"pace 87", "pace 5000"}) {
        SCOPED_TRACE(pace);
        ASSERT_EQ(sim.Control(pace), "ok");
        ASSERT_EQ(sim.Control("drop 2"), "ok");  // every second answer, probes' prompts included
        std::vector<std::vector<int>> got;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 6; ++i) got.push_back(Round());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Every reading is the board's or a failure (-1), every position query
        // the board's or a failure (1 no answer to the probe, -1 none to the query).
        int failures = 0;
        for (const auto& r : got) {
            EXPECT_TRUE(r[0] == 1234 || r[0] == -1) << r[0];
            EXPECT_TRUE(r[1] == 0 || r[1] == 1 || r[1] == -1) << r[1];
            if (r[1] == 0) {
                EXPECT_EQ(std::vector<int>(r.begin() + 2, r.end()), std::vector<int>(kTrue.begin() + 2, kTrue.end()));
            }
            failures += (r[0] == -1) + (r[1] != 0);
        }
        EXPECT_GT(failures, 0);
        EXPECT_NE(out + err, "") << "each failure says so";

        // Answering again: the very next calls read true values.
        ASSERT_EQ(sim.Control("drop 0"), "ok");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Round(), kTrue);
    }
    SERClose(talvik::kBoardInterface);
}

TEST(BoardSimLink, TheDriveSetUpOpensThePortOnceAndEachFrameGoesInOneWrite)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options o = testkit::Still();
    o.hdtExtra = "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
    testkit::BoardSim sim(root, o);
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("get opens"), "ok 0");
    ASSERT_EQ(VWStraight(0, 0), 0);  // the set-up (controller and drive frames), then the stop
    ASSERT_TRUE(sim.WaitForFrames(3));
    EXPECT_EQ(sim.Frames(), (std::vector<std::string>{"C1 4B 2D 41 0A", "F7 0D AC 00 5A 02 58 02", "F9 00 00 00 00"}));
    EXPECT_EQ(sim.Control("get opens"), "ok 1");
    // The board's reads of the line: a read may take a frame and the next
    // probe's carriage return together, but none ends inside a frame.
    const std::vector<long> reads = testkit::Numbers(sim.Control("get reads"));
    const size_t pieces[] = {1, 5, 1, 8, 1, 5};  // carriage return, frame, ...
    std::vector<size_t> ends;
    size_t at = 0;
    for (size_t n : pieces) ends.push_back(at += n);
    size_t read = 0;
    for (long n : reads) {
        read += static_cast<size_t>(n);
        EXPECT_NE(std::find(ends.begin(), ends.end(), read), ends.end()) << "a read ending at byte " << read;
    }
    EXPECT_EQ(read, at);
    SERClose(talvik::kBoardInterface);
}

namespace {

// A sequence of different queries, each with a value of its own: the three
// sensors and the position estimate. A result is the board's value or a failure.
struct Query {
    const char* name;
    int (*ask)(int* value);  // 0 and the value, or nonzero for a failure
    int truth;
};
int Sensor1(int* v)
{
    return (*v = PSDGetRaw(1)) < 0;
}
int Sensor2(int* v)
{
    return (*v = PSDGetRaw(2)) < 0;
}
int Sensor3(int* v)
{
    return (*v = PSDGetRaw(3)) < 0;
}
int PositionX(int* v)
{
    int y = 0, phi = 0;
    const int result = VWGetPosition(v, &y, &phi);
    // The three fields as one number: any shifted byte changes it.
    *v = *v * 1000000 + (y + 500) * 1000 + (phi + 180);
    return result;
}
const Query kQueries[] = {
    {"sensor 1", Sensor1, 1234},
    {"sensor 2", Sensor2, 567},
    {"position", PositionX, 300 * 1000000 + 300 * 1000 + 270},
    {"sensor 3", Sensor3, 4095},
};

// The board's values for kQueries.
bool SetValues(testkit::BoardSim& sim)
{
    return sim.Control("psd 1 1234") == "ok" && sim.Control("psd 2 567") == "ok" && sim.Control("psd 3 4095") == "ok" &&
           VWSetPosition(300, -200, 90) == 0;
}

// One query of the sequence: "" when it gave its own value or failed, else what it gave.
std::string Misread(const Query& q)
{
    int value = 0;
    if (q.ask(&value) != 0) return "";
    return value == q.truth ? "" : std::string(q.name) + " read " + std::to_string(value);
}

}  // namespace

// A board that fails once and then answers late (for a while, or for good):
// whatever limit ends an exchange (the library's own 0.2 s after a failure,
// its 2 s for a reply, the probe's wait for the prompts it is owed), nothing
// that comes late is read as a later query's prompt or value. Once the board
// answers on time again, every query reads right within a few exchanges.
TEST(BoardSimLink, AfterAFailureALateBoardIsNeverMisread)
{
    constexpr int kRounds = 3;  // of the four queries, while late
    // Stated bound: queries after "late 0" that may still fail. The answers held
    // back come out within the lateness (2.5 s at most) and a failed query
    // takes at least the 0.2 s of silence after a failure.
    constexpr int kRecoveryQueries = 13;
    for (const int lateMs : {100, 300, 700, 1500, 2500}) {
        SCOPED_TRACE("late " + std::to_string(lateMs) + " ms after a failure");
        testkit::TempRoot root;
        testkit::BoardSim sim(root, testkit::Still());
        ASSERT_TRUE(sim.Ready());
        SERPathInit = 0;
        PSDInitialised = 0;
        VWInitialised = 0;
        ASSERT_TRUE(SetValues(sim));
        // The failure: the reply of one query does not come (every second answer left out, once).
        ASSERT_EQ(sim.Control("drop 2"), "ok");
        EXPECT_EQ(PSDGetRaw(1), -1);
        ASSERT_EQ(sim.Control("drop 0"), "ok");
        ASSERT_EQ(sim.Control("late " + std::to_string(lateMs)), "ok");
        std::vector<std::string> misread;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int round = 0; round < kRounds; ++round)
            for (const Query& q : kQueries)
                if (std::string m = Misread(q); !m.empty()) misread.push_back(m);
        // On time again: a few more may fail while the late answers come in, none is misread.
        ASSERT_EQ(sim.Control("late 0"), "ok");
        int failedAfter = 0, lastFailed = -1;
        for (int i = 0; i < kRecoveryQueries + 8; ++i) {
            const Query& q = kQueries[i % 4];
            int value = 0;
            if (q.ask(&value) != 0) {
                ++failedAfter;
                lastFailed = i;
            } else if (value != q.truth) {
                misread.push_back(std::string(q.name) + " read " + std::to_string(value) + " after late 0");
            }
        }
        (void)testing::internal::GetCapturedStdout();
        (void)testing::internal::GetCapturedStderr();
        EXPECT_EQ(misread, std::vector<std::string>{});
        EXPECT_LT(lastFailed, kRecoveryQueries) << failedAfter << " failed after late 0";
        RecordProperty("late_" + std::to_string(lateMs) + "_ms_last_failure_after_late_0", lastFailed + 1);
        SERClose(talvik::kBoardInterface);
    }
}
