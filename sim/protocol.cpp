// protocol.cpp - the board's side of the command protocol: cuts the received
// bytes into frames by the command table, logs every frame, runs the command
// on the drive and queues the answer (or a misbehaviour) on the line.
// Depends on: protocol.h, board.h (the world's sensors, the drive, the trail), clock.h (late answers).
#include "protocol.h"

#include "board.h"
#include "clock.h"

#include <algorithm>  // Required for: std::max
#include <array>      // Required for: the command table
#include <cmath>      // Required for: lround
#include <cstdio>     // Required for: fprintf, fflush, snprintf
#include <string>     // Required for: std::to_string
#include <utility>    // Required for: std::move

namespace boardsim {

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

int FindCommand(uint8_t byte)
{
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (kCommands[i].byte == byte) return static_cast<int>(i);
    return -1;
}

const Command& CommandOf(const Protocol& p)
{
    return kCommands[static_cast<size_t>(p.command)];
}

void Send(Protocol& p, std::vector<uint8_t> bytes)
{
    p.answers.push_back(std::move(bytes));
}

void Send(Protocol& p, uint8_t byte)
{
    Send(p, std::vector<uint8_t>{byte});
}

// Every answer the board gives goes through here, so the fault modes that
// drop or delay answers treat a probe's prompt and a query's reply alike.
void Answer(Protocol& p, std::vector<uint8_t> bytes)
{
    ++p.answered;
    if (p.dropEvery > 0 && p.answered % p.dropEvery == 0) return;
    // Answers keep their order: one due at once still waits for those held back before it.
    if (p.lateMs > 0 || !p.late.empty()) {
        double due = Now() + static_cast<double>(p.lateMs) / 1000.0;
        if (!p.late.empty()) due = std::max(due, p.late.back().due);
        p.late.push_back({due, std::move(bytes)});
        return;
    }
    Send(p, std::move(bytes));
}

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

void LogFrame(const Protocol& p, const std::vector<uint8_t>& frame, double t)
{
    if (p.log == nullptr) return;
    std::fprintf(p.log, "%.6f", t);
    for (uint8_t b : frame) std::fprintf(p.log, " %02X", b);
    std::fprintf(p.log, "\n");
    std::fflush(p.log);  // tests read the log while the board runs
}

uint8_t RandomByteButPrompt(std::mt19937& rng)
{
    std::uniform_int_distribution<int> any(0, 254);
    int b = any(rng);
    return static_cast<uint8_t>(b >= kPrompt ? b + 1 : b);
}

void SendGarbage(Board& b, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(RandomByteButPrompt(b.world.rng));
    Answer(b.protocol, std::move(bytes));
}

long Hundredths(double rad)
{
    return std::lround(rad * 100.0);
}

// The reply bytes of a query, after its prompt.
std::vector<uint8_t> QueryReply(Board& b, const std::vector<uint8_t>& f)
{
    const Protocol& p = b.protocol;
    std::vector<uint8_t> out;
    switch (f[0]) {
    case 0xF0: {
        std::string digits = std::to_string(ProtocolPsdRaw(b, f[1]));
        out.assign(digits.begin(), digits.end());
        out.push_back(kPrompt);
        break;
    }
    case 0xF6:
        out.assign(p.version, p.version + 4);
        break;
    case 0xD8: {
        double v = 0;
        double w = 0;
        DriveMeasured(b.drive, &v, &w);  // what the encoders say, not the true speed
        Put16(&out, std::lround(v));
        Put16(&out, Hundredths(w));
        break;
    }
    case 0xF1: {
        DrivePose at = DrivePosition(b.drive);
        Put16(&out, std::lround(at.x));
        Put16(&out, std::lround(at.y));
        Put16(&out, Hundredths(at.heading));
        break;
    }
    case 0xFA:
        Put16(&out, DriveRemain(b.drive));
        break;
    case 0xDA:
        out.push_back(static_cast<uint8_t>(p.statusFixed >= 0 ? p.statusFixed : DriveStatus(b.drive)));
        break;
    default:
        break;
    }
    return out;
}

// Runs a command without a reply on the board's state.
void Execute(Board& b, const std::vector<uint8_t>& f)
{
    Protocol& p = b.protocol;
    switch (f[0]) {
    case 0xF7:
        p.driveKnown = true;
        p.drive[0] = Field16u(f, 1);
        p.drive[1] = Field16u(f, 3);
        p.drive[2] = Field16u(f, 5);
        p.drive[3] = f[7];
        DriveSetup(b.drive, p.drive[0]);
        break;
    case 0xC1:
        p.controlKnown = true;
        p.controlOff = false;
        for (int i = 0; i < 4; ++i) p.control[i] = f[1 + i];
        DriveControl(b.drive, p.control);
        break;
    case 0xD7:
        p.controlKnown = true;
        p.controlOff = true;
        DriveControlOff(b.drive);
        break;
    case 0xF8:
        DriveSetSpeed(b.drive, Field16(f, 1), Field16(f, 3));
        break;
    case 0xD1:
        DriveSetPosition(b.drive, Field16(f, 1), Field16(f, 3), Field16(f, 5));
        TrailAnchor(b);  // the view draws the estimate from where it was set
        break;
    case 0xF9:
        DriveStraight(b.drive, Field16(f, 1), Field16(f, 3));
        break;
    case 0xD9:
        DriveTurn(b.drive, Field16(f, 1), Field16(f, 3));
        break;
    case 0xC3:
        DriveCurve(b.drive, Field16(f, 1), Field16(f, 3), Field16(f, 5));
        break;
    default:
        break;
    }
}

void AnswerCarriageReturn(Board& b)
{
    switch (b.protocol.mode) {
    case Mode::Normal:
    case Mode::NoPrompt:
        Answer(b.protocol, {kPrompt});
        break;
    case Mode::WrongPrompt:
        Answer(b.protocol, {'?'});
        break;
    case Mode::Garbage:
        SendGarbage(b, 1);
        break;
    case Mode::Silent:
        break;
    }
}

void FrameDone(Board& b, double t)
{
    Protocol& p = b.protocol;
    const std::vector<uint8_t>& f = p.frame;
    const Command& command = CommandOf(p);
    LogFrame(p, f, t);
    ++p.frames;
    Execute(b, f);
    if (p.hangupNext && p.mode != Mode::Silent) {
        // Down in the middle of the exchange: the prompt goes out, the reply never does.
        p.hangupNext = false;
        Send(p, kPrompt);
        p.hangupWhenSent = true;
        p.hangupMs = p.hangupNextMs;
        return;
    }
    switch (p.mode) {
    case Mode::Silent:
        return;
    case Mode::Garbage:
        SendGarbage(b, 4);
        return;
    case Mode::NoPrompt:
        if (command.query) SendGarbage(b, kNoPromptFlood);
        return;
    case Mode::Normal:
    case Mode::WrongPrompt:
        break;
    }
    // A command without a reply is not acknowledged: a late '>' after it could
    // otherwise pass for the answer to the next probe. A query's reply follows
    // its prompt.
    if (!command.query) return;
    std::vector<uint8_t> answer{kPrompt};
    std::vector<uint8_t> reply = p.replyPending ? p.replyBytes : QueryReply(b, f);
    p.replyPending = false;
    answer.insert(answer.end(), reply.begin(), reply.end());
    Answer(p, std::move(answer));
}

}  // namespace

int ProtocolPsdRaw(Board& b, int n)
{
    if (n < 1 || n > kPsdCount) return 0;
    if (b.protocol.psdFixed[n] >= 0) return b.protocol.psdFixed[n];
    return SensorsRead(b, n);
}

void ProtocolByte(Board& b, uint8_t byte, double t)
{
    Protocol& p = b.protocol;
    p.lastByte = t;
    if (p.command < 0) {
        p.frame.assign(1, byte);
        if (byte == kCarriageReturn) {
            LogFrame(p, p.frame, t);
            AnswerCarriageReturn(b);
            return;
        }
        p.command = FindCommand(byte);
        if (p.command < 0) {
            // Not a command: logged so a test sees it, otherwise ignored as a board would.
            LogFrame(p, p.frame, t);
            ++p.frames;
            return;
        }
    } else {
        // Field bytes are taken whatever their value (13 is a valid field byte).
        p.frame.push_back(byte);
    }
    if (p.frame.size() == 1 + static_cast<size_t>(CommandOf(p).fieldBytes)) {
        FrameDone(b, t);
        p.command = -1;
    }
}

double ProtocolDeadline(const Protocol& p)
{
    double next = p.command < 0 ? -1 : p.lastByte + kFrameGiveUp;
    for (const LateAnswer& a : p.late)
        if (next < 0 || a.due < next) next = a.due;
    return next;
}

void ProtocolTick(Protocol& p, double now)
{
    // Late answers in the order they became due.
    while (!p.late.empty() && p.late.front().due <= now) {
        Send(p, std::move(p.late.front().bytes));
        p.late.erase(p.late.begin());
    }
    if (p.command >= 0 && now >= p.lastByte + kFrameGiveUp) {
        // A client that stopped in the middle of a frame: log what came and listen afresh.
        LogFrame(p, p.frame, now);
        ++p.frames;
        p.command = -1;
    }
}

void ProtocolReset(Protocol& p)
{
    p.command = -1;
    p.late.clear();
}

}  // namespace boardsim
