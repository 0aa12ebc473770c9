// The board exchange over a real pseudo-terminal: field encoding, the prompt
// wait, reply reading across reads, and a line that hangs up mid-exchange.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board.h"
#include "pty_peer.h"
#include "serial.h"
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
        LayRoot(root, "USB 1 Board\n", DeviceLine("usb-Talvik_IO_Board-if00", peer.Path()));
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

}  // namespace

TEST(BoardSend, FieldsAreLowBitsMostSignificantByteFirst)
{
    struct Case {
        BoardField field;
        std::string wire;
    };
    const Case cases[] = {
        {{300, 16}, Bytes({0x01, 0x2C})},   {{-1, 16}, Bytes({0xFF, 0xFF})}, {{-300, 16}, Bytes({0xFE, 0xD4})},
        {{70000, 16}, Bytes({0x11, 0x70})}, {{0, 16}, Bytes({0x00, 0x00})},  {{5, 8}, Bytes({0x05})},
        {{-2, 8}, Bytes({0xFE})},           {{0x1FF, 8}, Bytes({0xFF})},
    };
    ReplyBoard board("");
    ASSERT_EQ(SERInit(BOARD_INTERFACE, BOARD_BAUD, 0), 0);
    std::string expected;
    for (const Case& c : cases) {
        ASSERT_EQ(BOARDSend(0x10, {c.field}), 0);
        expected += '\x10' + c.wire;
    }
    ASSERT_EQ(BOARDSend(0x11, {{1, 16}, {2, 16}, {3, 8}}), 0);
    expected += Bytes({0x11, 0x00, 0x01, 0x00, 0x02, 0x03});
    ASSERT_TRUE(board.peer.WaitReceived(expected.size()));
    EXPECT_EQ(board.peer.Received(), expected);
}

TEST(BoardExchange, QueryReadsTheReplyAfterThePrompt)
{
    // Echoes and noise before the prompt are dropped; the reply may hold a '>'.
    ReplyBoard board(Bytes({'x', 'y', '>', 0x01, '>', 0x0D, 0xFF}));
    ASSERT_EQ(SERInit(BOARD_INTERFACE, BOARD_BAUD, 0), 0);
    ASSERT_EQ(BOARDProbe(), 0);
    ASSERT_EQ(BOARDSend(0xF6), 0);
    ASSERT_EQ(BOARDWaitPrompt(), 0);
    uint8_t reply[4] = {};
    ASSERT_EQ(BOARDRead(reply, 4), 4u);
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
    LayRoot(root, "USB 1 Board\n", DeviceLine("usb-Talvik_IO_Board-if00", peer.Path()));
    ASSERT_EQ(BOARDProbe(), 0);  // the addressing rule opens interface 1 at 115200
    ASSERT_EQ(BOARDSend(0xF1), 0);
    ASSERT_TRUE(peer.WaitReceived(2));
    peer.Send(">\x01");
    std::thread later([&] {
        struct timespec ts {
            0, 50'000'000
        };
        nanosleep(&ts, nullptr);
        peer.Send(Bytes({0x2C, 0xFF, 0x38, 0x00, 0x64}));
    });
    ASSERT_EQ(BOARDWaitPrompt(), 0);
    uint8_t reply[6] = {};
    EXPECT_EQ(BOARDRead(reply, 6), 6u);
    later.join();
    EXPECT_EQ(BOARDSigned16(reply), 300);
    EXPECT_EQ(BOARDSigned16(reply + 2), -200);
    EXPECT_EQ(BOARDUnsigned16(reply + 4), 100);
}

TEST(BoardExchange, ShortReplyGivesTheCountThatCame)
{
    ReplyBoard board(">\x01");
    ASSERT_EQ(BOARDProbe(), 0);
    ASSERT_EQ(BOARDSend(0xD8), 0);
    ASSERT_EQ(BOARDWaitPrompt(), 0);
    uint8_t reply[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(BOARDRead(reply, 4), 1u);
    EXPECT_EQ(reply[0], 0x01);
    EXPECT_EQ(reply[1], 0xEE);
}

TEST(BoardExchange, NoPromptWithinAThousandReads)
{
    ReplyBoard board(std::string(1200, 'x'));
    ASSERT_EQ(BOARDProbe(), 0);
    ASSERT_EQ(BOARDSend(0xFA), 0);
    EXPECT_EQ(BOARDWaitPrompt(), -1);
}

TEST(BoardExchange, BoardSilentAfterTheCommand)
{
    ReplyBoard board("");
    ASSERT_EQ(BOARDProbe(), 0);
    ASSERT_EQ(BOARDSend(0xDA), 0);
    EXPECT_EQ(BOARDWaitPrompt(), -1);  // after 10 s of silence, not 1000 x 0.5 s
}

TEST(BoardExchange, LineHangsUpMidExchange)
{
    ReplyBoard board("");
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(BOARDProbe(), 0);
    ASSERT_EQ(BOARDSend(0xF1), 0);
    ASSERT_TRUE(board.peer.WaitReceived(2));
    board.peer.HangUp();
    EXPECT_EQ(BOARDWaitPrompt(), -1);
    uint8_t reply[6];
    EXPECT_EQ(BOARDRead(reply, 6), 0u);
    EXPECT_EQ(BOARDSend(0xF1), 1);
    EXPECT_EQ(BOARDProbe(), 1);  // closes the port
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before - 1);  // only the peer's master is gone
}

TEST(BoardDecode, SixteenBitReplies)
{
    const uint8_t bytes[][2] = {{0x00, 0x00}, {0x01, 0x2C}, {0xFF, 0xFF}, {0x80, 0x00}, {0x7F, 0xFF}};
    const int signedValues[] = {0, 300, -1, -32768, 32767};
    const int unsignedValues[] = {0, 300, 65535, 32768, 32767};
    for (size_t i = 0; i < std::size(bytes); ++i) {
        EXPECT_EQ(BOARDSigned16(bytes[i]), signedValues[i]);
        EXPECT_EQ(BOARDUnsigned16(bytes[i]), unsignedValues[i]);
    }
}
