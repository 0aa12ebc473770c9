// The library's serial link and board exchange against the simulated board:
// the two ends agree on the probe, the frames and the replies, at the line's
// real pace, and the library finds the board through the root's HDT file and
// usbSearch stand-in.
#include <gtest/gtest.h>

#include "board_internal.h"
#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"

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
