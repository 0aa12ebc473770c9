// The simulated board's two command tables in-process: the control lines
// (each answered by one "ok" or "error" line) and the protocol's frames with
// the bytes the board answers, in each line mode; no pseudo-terminal.
#include <gtest/gtest.h>

#include "sim_steps.h"

#include <string>
#include <vector>

namespace {

using namespace boardsim;
using simsteps::Answer;
using simsteps::Control;
using simsteps::Started;
using Bytes = std::vector<uint8_t>;

// The reply is compared whole, so a row pins the exact wording of an error and the units and order
// of the values in an "ok" line.
struct ControlCase {
    const char* line;
    const char* reply;
};

TEST(SimControl, EachCommandIsAnsweredByOneOkOrErrorLine)
{
    // The rows are a script, not independent cases: each runs on the state the earlier ones left.
    // The box at 450 550 550 650 is refused because "place 500 600 90" put the robot inside it,
    // "get model" shows the gain of 80 set just before but still tau 200 since 0 was refused, and
    // the time reads 0.25 after one step of 250 ms. Moving or adding a row can change later
    // replies.
    const ControlCase cases[] = {
        {"", "error empty command"},
        {"frobnicate", "error unknown command: frobnicate"},
        {"get pose", "ok 1000 1000 0"},
        {"place 500 600 90", "ok"},
        {"get pose", "ok 500 600 90"},
        {"get position", "ok 0 0 0"},  // the robot was carried: the board's estimate knows nothing of it
        {"place 2500 600 0", "error the robot's centre must be inside the room"},
        {"psd 2 1234", "ok"},
        {"get psd 2", "ok 1234 1310"},
        {"psd 4 100", "error usage: psd N RAW|auto (N 1 to 3, RAW 0 to 9999)"},
        {"psd 2 10000", "error usage: psd N RAW|auto (N 1 to 3, RAW 0 to 9999)"},
        {"status 7", "ok"},
        {"version 1 2 3 256", "error usage: version B1 B2 B3 B4 (0 to 255)"},
        {"set motor-tau 0", "error motor-tau must be 1 to 5000 MS"},
        {"set clicks 1.5", "error clicks must be a whole number from 1 to 65535"},
        {"set motor-gain 80", "ok"},
        {"get model", "ok motor-tau 200 motor-gain 80 voltage-limit 12 friction 0 wheel-base 160 control-period 20 "
                      "speed-window 40 decel 500 turn-decel 360 slip 0 edge-jitter 0 start-phase 0 clicks 3500"},
        {"get control", "ok none"},
        {"get view", "ok closed"},
        {"get pty", "ok none"},
        {"step 250", "ok"},
        {"get time", "ok 0.250000"},
        {"box 450 550 550 650", "error the box would stand on the robot"},
        {"box 100 100 200 200", "ok"},
        {"clear", "ok"},
        {"load /nonexistent.world", "error cannot read /nonexistent.world: No such file or directory"},
        {"mode sideways", "error usage: mode normal|silent|wrongprompt|garbage|noprompt"},
        {"frames", "ok 0"},
    };
    Board b = Started();
    for (const ControlCase& c : cases) EXPECT_EQ(Control(b, c.line), c.reply) << c.line;
    bool quit = false;
    // This goes through ControlLine itself because the test needs the quit flag, which the Control
    // helper does not hand back.
    EXPECT_EQ(ControlLine(b, "quit", &quit), "ok");
    EXPECT_TRUE(quit);
}

struct FrameCase {
    const char* name;
    // Each of these must be answered "ok", so a refused command cannot be listed here.
    std::vector<const char*> setup;  // control lines first
    Bytes received;
    Bytes answered;
};

TEST(SimProtocol, EachFrameGetsTheBoardsAnswer)
{
    // In the world row the sensor sees the wall at 2000 from a rim at 1000 + 90, and 60 + 108000 /
    // 928 = 176.4 is sent as the digits 176 between two prompts. In the position row 0xFF 0x38 is
    // -200, high byte first, and the 13 inside the frame must not be taken for a probe. With "drop
    // 2" the first and third answers survive: one bare prompt and one version.
    const FrameCase cases[] = {
        {"probe", {}, {13}, {'>'}},
        {"version", {}, {0xF6}, {'>', 1, 0, 0, 0}},
        {"version set", {"version 9 8 7 6"}, {0xF6}, {'>', 9, 8, 7, 6}},
        {"sensor fixed", {"psd 2 1234"}, {0xF0, 2}, {'>', '1', '2', '3', '4', '>'}},
        {"sensor from the world", {}, {0xF0, 2}, {'>', '1', '7', '6', '>'}},  // 910 mm: 60 + 108000 / 928
        {"status", {}, {0xDA}, {'>', 1}},
        {"status forced", {"status 2"}, {0xDA}, {'>', 2}},
        {"remaining", {}, {0xFA}, {'>', 0, 0}},
        {"speed", {}, {0xD8}, {'>', 0, 0, 0, 0}},
        {"position set, 13 a field byte", {}, {0xD1, 0, 13, 0xFF, 0x38, 0, 50, 0xF1}, {'>', 0, 13, 0xFF, 0x38, 0, 50}},
        {"command without a reply", {}, {0xF7, 0x0D, 0xAC, 0, 90, 2, 0x58, 1}, {}},
        {"not a command", {}, {0x55}, {}},
        {"reply once", {"reply 01 FF"}, {0xF6, 0xF6}, {'>', 1, 0xFF, '>', 1, 0, 0, 0}},
        {"wrong prompt", {"mode wrongprompt"}, {13, 0xF6}, {'?', '>', 1, 0, 0, 0}},
        {"silent", {"mode silent"}, {13, 0xF6}, {}},
        {"every second answer dropped", {"drop 2"}, {13, 13, 0xF6, 0xF6}, {'>', '>', 1, 0, 0, 0}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board for each row keeps a mode, a drop count or a forced reply from leaking
        // into the next.
        Board b = Started();
        // ASSERT leaves the whole test, so one refused setup line also skips the rows after it.
        for (const char* line : c.setup) ASSERT_EQ(Control(b, line), "ok");
        EXPECT_EQ(Answer(b, c.received), c.answered);
    }
}

TEST(SimProtocol, FramesAreCountedAndSetTheBoardsState)
{
    Board b = Started();
    // Four commands arrive in one run of bytes, so each frame must end exactly where the next
    // begins. 0x0D 0xAC is 3500 and 2 0x58 is 600, while the four fields of 0xC1 are one byte
    // each. The unknown 0x55 still counts as a frame, which makes three.
    Answer(b, {0xF7, 0x0D, 0xAC, 0, 90, 2, 0x58, 1, 0xC1, 80, 40, 60, 12, 0x55, 13});
    EXPECT_EQ(Control(b, "frames"), "ok 3");  // the probe not counted
    EXPECT_EQ(Control(b, "get drive"), "ok 3500 90 600 1");
    EXPECT_EQ(Control(b, "get control"), "ok 80 40 60 12");
    // After this the control reads "off", which is distinct from the "none" of a board that was
    // never given any.
    Answer(b, {0xD7});
    EXPECT_EQ(Control(b, "get control"), "ok off");
}

TEST(SimProtocol, HangupNextSendsOnlyThePromptAndUnfinishedFramesAreGivenUp)
{
    Board b = Started();
    ASSERT_EQ(Control(b, "hangup next 300"), "ok");
    // A version answer normally carries four bytes after the prompt; here they are cut off. With
    // no terminal to close, the test can only check that the hangup is noted for the caller.
    EXPECT_EQ(Answer(b, {0xF6}), (Bytes{'>'}));
    EXPECT_TRUE(b.protocol.hangupWhenSent);
    EXPECT_EQ(b.protocol.hangupMs, 300);

    Board half = Started();
    // 0xF9 takes four field bytes and gets one, so the board waits for the rest until 0.5 s.
    Answer(half, {0xF9, 0});
    EXPECT_NEAR(ProtocolDeadline(half.protocol), 0.5, 1e-9);
    ProtocolTick(half.protocol, 0.6);
    // A negative deadline means that nothing is pending.
    EXPECT_LT(ProtocolDeadline(half.protocol), 0);
    // Had the half frame been kept, 13 would have been swallowed as its next field byte and no
    // prompt would come back. The count of 1 below is the abandoned frame, as probes are not
    // counted.
    EXPECT_EQ(Answer(half, {13}), (Bytes{'>'}));  // listening afresh
    EXPECT_EQ(Control(half, "frames"), "ok 1");
}

TEST(SimProtocol, LateAnswersGoOutWhenTheyFallDueInTheirOrder)
{
    Board b = Started();
    ASSERT_EQ(Control(b, "late 200"), "ok");
    EXPECT_EQ(Answer(b, {13, 0xF6}), Bytes{});
    const double due = ProtocolDeadline(b.protocol);
    ASSERT_GT(due, 0);
    ProtocolTick(b.protocol, due - 0.1);
    // Feeding no bytes only collects what the board has sent since the last call.
    EXPECT_EQ(Answer(b, {}), Bytes{});
    ProtocolTick(b.protocol, due + 0.01);
    // One tick past the deadline releases both held answers, the probe's before the version's.
    EXPECT_EQ(Answer(b, {}), (Bytes{'>', '>', 1, 0, 0, 0}));
    EXPECT_LT(ProtocolDeadline(b.protocol), 0);
}

TEST(SimProtocol, GarbageAndNoPromptNeverSendAPrompt)
{
    for (const char* mode : {"mode garbage", "mode noprompt"}) {
        SCOPED_TRACE(mode);
        Board b = Started();
        ASSERT_EQ(Control(b, mode), "ok");
        Bytes out = Answer(b, {0xF6});
        // Without this length check the loop below would pass on an empty answer, which is what
        // silent mode gives. The values are left open, apart from the prompt.
        EXPECT_GE(out.size(), 4u);
        for (uint8_t byte : out) EXPECT_NE(byte, '>');
    }
}

}  // namespace
