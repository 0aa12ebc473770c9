// protocol.cpp - the board's side of the command protocol: cuts the received
// bytes into frames by the command table, logs every frame, runs the command
// on the drive and queues the answer (or a misbehaviour) on the line.
// Depends on: boardsim.h (world, line), drive.h (the motion commands and reports).
#include "boardsim.h"

#include "drive.h"

#include <array>   // Required for: the command table
#include <cmath>   // Required for: lround
#include <cstdio>  // Required for: fprintf, fflush, snprintf
#include <string>  // Required for: std::to_string

namespace boardsim {

Board gBoard;

namespace {

constexpr uint8_t kPrompt = '>';
constexpr uint8_t kCarriageReturn = 13;
constexpr double kFrameGiveUp = 0.5;     // s of silence after which an unfinished frame is dropped
constexpr size_t kNoPromptFlood = 1100;  // more than the 1000 reads a caller allows for the prompt

struct Command {
    uint8_t byte;
    int fieldBytes;  // request bytes after the command byte
    bool query;      // has a reply after its prompt
};

constexpr std::array<Command, 14> kCommands = {{
    {0xF0, 1, true},   // PSD raw reading: sensor
    {0xF6, 0, true},   // board version
    {0xF7, 7, false},  // drive set-up: clicks, value 1, value 2 (16 each), type (8)
    {0xC1, 4, false},  // controller parameters Vv Tv Vw Tw
    {0xD7, 0, false},  // controller off
    {0xF8, 4, false},  // set speed v, w
    {0xD8, 0, true},   // get speed
    {0xD1, 6, false},  // set position x, y, heading
    {0xF1, 0, true},   // get position
    {0xF9, 4, false},  // straight: speed, distance
    {0xD9, 4, false},  // turn: angular speed, angle
    {0xC3, 6, false},  // curve / drive: distance, angle, speed
    {0xFA, 0, true},   // remaining distance
    {0xDA, 0, true},   // status
}};

const Command* FindCommand(uint8_t byte)
{
    for (const Command& c : kCommands)
        if (c.byte == byte) return &c;
    return nullptr;
}

// Answers held back by `late MS`: when each is due, and its bytes.
struct LateAnswer {
    double due;
    std::vector<uint8_t> bytes;
};
std::vector<LateAnswer> gLate;

// Every answer the board gives goes through here, so the fault modes that
// drop or delay answers treat a probe's prompt and a query's reply alike.
void Answer(const std::vector<uint8_t>& bytes)
{
    ++gBoard.answers;
    if (gBoard.dropEvery > 0 && gBoard.answers % gBoard.dropEvery == 0) return;
    if (gBoard.lateMs > 0) {
        gLate.push_back({Now() + static_cast<double>(gBoard.lateMs) / 1000.0, bytes});
        return;
    }
    LineSend(bytes);
}

// The frame being received.
std::vector<uint8_t> gFrame;
const Command* gCommand = nullptr;
double gLastByte = 0;

int Field16(const std::vector<uint8_t>& f, size_t at)
{
    return static_cast<int16_t>(static_cast<uint16_t>((f[at] << 8) | f[at + 1]));
}
unsigned Field16u(const std::vector<uint8_t>& f, size_t at)
{
    return (f[at] << 8) | f[at + 1];
}

void Put16(std::vector<uint8_t>* out, long value)
{
    auto v = static_cast<uint16_t>(value);
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v & 0xFF));
}

void LogFrame(const std::vector<uint8_t>& frame, double t)
{
    if (gBoard.log == nullptr) return;
    std::fprintf(gBoard.log, "%.6f", t);
    for (uint8_t b : frame) std::fprintf(gBoard.log, " %02X", b);
    std::fprintf(gBoard.log, "\n");
    std::fflush(gBoard.log);  // tests read the log while the board runs
}

uint8_t RandomByteButPrompt()
{
    std::uniform_int_distribution<int> any(0, 254);
    int b = any(gWorld.rng);
    return static_cast<uint8_t>(b >= kPrompt ? b + 1 : b);
}

void SendGarbage(size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(RandomByteButPrompt());
    Answer(bytes);
}

long Hundredths(double rad)
{
    return std::lround(rad * 100.0);
}

// The reply bytes of a query, after its prompt.
std::vector<uint8_t> QueryReply(const std::vector<uint8_t>& f)
{
    std::vector<uint8_t> out;
    switch (f[0]) {
    case 0xF0: {
        std::string digits = std::to_string(ProtocolPsdRaw(f[1]));
        out.assign(digits.begin(), digits.end());
        out.push_back(kPrompt);
        break;
    }
    case 0xF6:
        out.assign(gBoard.version, gBoard.version + 4);
        break;
    case 0xD8: {
        double v = 0;
        double w = 0;
        DriveMeasured(&v, &w);  // what the encoders say, not the true speed
        Put16(&out, std::lround(v));
        Put16(&out, Hundredths(w));
        break;
    }
    case 0xF1: {
        DrivePose p = DrivePosition();
        Put16(&out, std::lround(p.x));
        Put16(&out, std::lround(p.y));
        Put16(&out, Hundredths(p.heading));
        break;
    }
    case 0xFA:
        Put16(&out, DriveRemain());
        break;
    case 0xDA:
        out.push_back(static_cast<uint8_t>(gBoard.statusFixed >= 0 ? gBoard.statusFixed : DriveStatus()));
        break;
    default:
        break;
    }
    return out;
}

// Runs a command without a reply on the board's state.
void Execute(const std::vector<uint8_t>& f)
{
    switch (f[0]) {
    case 0xF7:
        gBoard.driveKnown = true;
        gBoard.drive[0] = Field16u(f, 1);
        gBoard.drive[1] = Field16u(f, 3);
        gBoard.drive[2] = Field16u(f, 5);
        gBoard.drive[3] = f[7];
        DriveSetup(gBoard.drive[0]);
        break;
    case 0xC1:
        gBoard.controlKnown = true;
        gBoard.controlOff = false;
        for (int i = 0; i < 4; ++i) gBoard.control[i] = f[1 + i];
        DriveControl(gBoard.control);
        break;
    case 0xD7:
        gBoard.controlKnown = true;
        gBoard.controlOff = true;
        DriveControlOff();
        break;
    case 0xF8:
        DriveSetSpeed(Field16(f, 1), Field16(f, 3));
        break;
    case 0xD1:
        DriveSetPosition(Field16(f, 1), Field16(f, 3), Field16(f, 5));
        TrailAnchor();  // the view draws the estimate from where it was set
        break;
    case 0xF9:
        DriveStraight(Field16(f, 1), Field16(f, 3));
        break;
    case 0xD9:
        DriveTurn(Field16(f, 1), Field16(f, 3));
        break;
    case 0xC3:
        DriveCurve(Field16(f, 1), Field16(f, 3), Field16(f, 5));
        break;
    default:
        break;
    }
}

void AnswerCarriageReturn()
{
    switch (gBoard.mode) {
    case Mode::Normal:
    case Mode::NoPrompt:
        Answer({kPrompt});
        break;
    case Mode::WrongPrompt:
        Answer({'?'});
        break;
    case Mode::Garbage:
        SendGarbage(1);
        break;
    case Mode::Silent:
        break;
    }
}

void FrameDone(double t)
{
    const std::vector<uint8_t>& f = gFrame;
    LogFrame(f, t);
    ++gBoard.frames;
    Execute(f);
    if (gBoard.hangupNext && gBoard.mode != Mode::Silent) {
        // Down in the middle of the exchange: the prompt goes out, the reply never does.
        gBoard.hangupNext = false;
        LineSend(kPrompt);
        LineHangupWhenSent(gBoard.hangupNextMs);
        return;
    }
    switch (gBoard.mode) {
    case Mode::Silent:
        return;
    case Mode::Garbage:
        SendGarbage(4);
        return;
    case Mode::NoPrompt:
        if (gCommand->query) SendGarbage(kNoPromptFlood);
        return;
    case Mode::Normal:
    case Mode::WrongPrompt:
        break;
    }
    // A command without a reply is not acknowledged: a late '>' after it could
    // otherwise pass for the answer to the next probe. A query's reply follows
    // its prompt.
    if (!gCommand->query) return;
    std::vector<uint8_t> answer{kPrompt};
    std::vector<uint8_t> reply = gBoard.replyPending ? gBoard.replyBytes : QueryReply(f);
    gBoard.replyPending = false;
    answer.insert(answer.end(), reply.begin(), reply.end());
    Answer(answer);
}

}  // namespace

int ProtocolPsdRaw(int n)
{
    if (n < 1 || n > kPsdCount) return 0;
    if (gBoard.psdFixed[n] >= 0) return gBoard.psdFixed[n];
    return PsdRawFromDistance(WorldPsdDistance(n));
}

void ProtocolByte(uint8_t byte, double t)
{
    gLastByte = t;
    if (gCommand == nullptr) {
        gFrame.assign(1, byte);
        if (byte == kCarriageReturn) {
            LogFrame(gFrame, t);
            AnswerCarriageReturn();
            return;
        }
        gCommand = FindCommand(byte);
        if (gCommand == nullptr) {
            // Not a command: logged so a test sees it, otherwise ignored as a board would.
            LogFrame(gFrame, t);
            ++gBoard.frames;
            return;
        }
    } else {
        // Field bytes are taken whatever their value (13 is a valid field byte).
        gFrame.push_back(byte);
    }
    if (gFrame.size() == 1 + static_cast<size_t>(gCommand->fieldBytes)) {
        FrameDone(t);
        gCommand = nullptr;
    }
}

double ProtocolDeadline()
{
    double next = gCommand == nullptr ? -1 : gLastByte + kFrameGiveUp;
    for (const LateAnswer& a : gLate)
        if (next < 0 || a.due < next) next = a.due;
    return next;
}

void ProtocolTick(double now)
{
    // Late answers in the order they became due.
    while (!gLate.empty() && gLate.front().due <= now) {
        LineSend(gLate.front().bytes);
        gLate.erase(gLate.begin());
    }
    if (gCommand != nullptr && now >= gLastByte + kFrameGiveUp) {
        // A client that stopped in the middle of a frame: log what came and listen afresh.
        LogFrame(gFrame, now);
        ++gBoard.frames;
        gCommand = nullptr;
    }
}

void ProtocolReset()
{
    gCommand = nullptr;
    gLate.clear();
}

}  // namespace boardsim
