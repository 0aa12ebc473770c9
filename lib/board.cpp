// board.cpp - the one command exchange with the I/O board on interface 1.
//
// Probe, command byte and fields in one write, skip to the reply's prompt,
// the whole reply. The callers (sensors, drive, board version) keep their own
// messages. An exchange has a time limit; one that fails (no prompt, a reply
// short or not well-formed, a failed probe) makes the next ones give up after
// 0.2 s of silence until one completes. However an exchange ends, what the
// line still owes it (the prompts of its carriage returns, a query's prompt
// and reply) is kept in one record, and the next probe reads that off before
// anything counts as its own answer, so that no late byte is read as part of a
// later reply. A caller may give a whole call a deadline besides.
// Depends on: serial (SERProbe, SERSendAll, SERReceiveBefore, the line's
// record of what is owed, the interrupt), messages.
#include "board_internal.h"

#include <algorithm>  // Required for: std::min, std::find_if
#include <chrono>     // Required for: the exchange's deadline
#include <vector>     // Required for: the frame of one command

#include "clock_internal.h"
#include "message_internal.h"
#include "serial.h"
#include "serial_internal.h"
#include "serial_interrupt_internal.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The commands that have a reply after their prompt (the others get none),
// and its length: 0 for text ended by a prompt (a sensor reading).
struct QueryReply {
    uint8_t command;
    int bytes;
};
constexpr QueryReply kQueries[] = {{0xF0, 0}, {0xF6, 4}, {0xD8, 4}, {0xF1, 6}, {0xFA, 2}, {0xDA, 1}};

// A board in good standing answers a query within this (a whole reply 0.7 s
// late, or a byte every 100 ms, still fits).
constexpr milliseconds kReplyLimit{2000};
// A board whose last exchange failed is given this much silence, for the
// probe and for the reply: short enough for the seven readings of a
// calibration point to take about 2 s, and a half-answering board not to
// cost seconds a call.
constexpr milliseconds kFailedBoardSilence{200};

struct Exchange {
    bool failed = false;                                   // the last exchange failed
    milliseconds cap{0};                                   // the caller's limit for every exchange (0: none)
    Clock::time_point callEnd = Clock::time_point::max();  // the caller's deadline for the call (max: none)
    talvik::LineOwed owed;                                 // what the line still owes to what went out
    Clock::time_point deadline;                            // of the reply of the exchange under way
    int promptReads = 0;                                   // reads spent waiting for the current prompt
    talvik::BoardFault fault = talvik::BoardFault::kNone;  // how the last failed exchange failed
};
Exchange State;

milliseconds Capped(milliseconds limit)
{
    return State.cap.count() > 0 ? std::min(limit, State.cap) : limit;
}

bool CallEnded()
{
    return Clock::now() >= State.callEnd;
}

bool CallBounded()
{
    return State.callEnd != Clock::time_point::max();
}

// A probe's silence or a reply's time: the library's own limit, or, while a
// caller's deadline bounds the call, up to that deadline.
milliseconds Allowance(milliseconds own)
{
    constexpr milliseconds kUpToTheDeadline{std::chrono::hours{24}};
    return Capped(CallBounded() ? kUpToTheDeadline : own);
}

// When the next reply byte must have come: within the exchange's limit and,
// for a board that has failed, within 0.2 s of the last one (a slow but
// steady board is still read).
Clock::time_point NextByteDue()
{
    return State.failed && !CallBounded()
               ? std::min(State.deadline, Clock::now() + talvik::ClockLineSpan(kFailedBoardSilence))
               : State.deadline;
}

// What is still owed stays in State.owed, however the exchange ended.
int Fail(int result, talvik::BoardFault fault = talvik::BoardFault::kNoReply)
{
    if (talvik::SERInterrupted()) {
        State.fault = talvik::BoardFault::kInterrupted;  // cut short: the board's standing is not known anew
        return result;
    }
    State.failed = true;
    State.fault = fault;
    return result;
}

}  // namespace

void talvik::BOARDSetExchangeLimit(std::chrono::milliseconds limit)
{
    State.cap = limit.count() > 0 ? limit : milliseconds{0};
}

void talvik::BOARDSetDeadline(std::chrono::steady_clock::time_point deadline)
{
    State.callEnd = deadline;
}

void talvik::BOARDClearDeadline(void)
{
    State.callEnd = Clock::time_point::max();
}

int talvik::BOARDProbe(void)
{
    if (CallEnded()) return Fail(1, talvik::BoardFault::kNoAnswer);  // nothing sent
    const int result = talvik::SERProbe(talvik::kBoardInterface,
                                        State.failed && !CallBounded() ? Capped(kFailedBoardSilence)
                                                                       : Allowance(talvik::kSerProbeSilence),
                                        State.callEnd, &State.owed);
    if (result != 0) return Fail(1, talvik::BoardFault::kNoAnswer);
    State.fault = talvik::BoardFault::kNone;
    return 0;
}

int talvik::BOARDSend(uint8_t command, std::initializer_list<talvik::BoardField> fields)
{
    // An interrupt that came after the probe: no command (a motion) goes out once the program is ending.
    if (talvik::SERInterrupted()) return Fail(1);
    std::vector<uint8_t> frame{command};
    for (const talvik::BoardField& field : fields) {
        const auto value = static_cast<unsigned>(field.value);  // two's complement for negatives
        if (field.bits == 16) frame.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        frame.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    // One write: a frame in pieces can be cut by the board's frame time-out.
    if (talvik::SERSendAll(talvik::kBoardInterface, frame.data(), frame.size()) != 0)
        return Fail(1, talvik::BoardFault::kNoAnswer);  // a part may have gone: a late answer is not known
    const auto* query = std::find_if(std::begin(kQueries), std::end(kQueries),
                                     [command](const QueryReply& q) { return q.command == command; });
    if (query != std::end(kQueries)) {
        State.owed.replyPrompt = true;
        State.owed.replyText = query->bytes == 0;
        State.owed.replyBytes = query->bytes;
    }
    State.deadline = std::min(Clock::now() + talvik::ClockLineSpan(Allowance(kReplyLimit)), State.callEnd);
    State.promptReads = 0;
    if (query == std::end(kQueries)) State.failed = false;  // nothing more to come: the exchange is complete
    return 0;
}

int talvik::BOARDWaitPrompt(void)
{
    while (State.promptReads < talvik::kBoardPromptReads) {
        uint8_t byte = 0;
        if (talvik::SERReceiveBefore(talvik::kBoardInterface, &byte, 1, NextByteDue()) != 1) break;
        ++State.promptReads;
        if (State.owed.Pay(byte)) return 0;
    }
    return Fail(-1);
}

size_t talvik::BOARDRead(uint8_t* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const int count = talvik::SERReceiveBefore(talvik::kBoardInterface, buffer + got, size - got, NextByteDue());
        if (count <= 0) break;  // the time limit passed, or the line is gone
        for (int i = 0; i < count; ++i) (void)State.owed.Pay(buffer[got + static_cast<size_t>(i)]);
        got += static_cast<size_t>(count);
    }
    if (got < size)
        (void)Fail(0);
    else
        State.failed = false;
    return got;
}

int talvik::BOARDReadText(char* text, size_t most)
{
    // One byte a read: what follows the closing prompt is not this reply's.
    for (size_t length = 0; length <= most; ++length) {
        uint8_t byte = 0;
        if (talvik::SERReceiveBefore(talvik::kBoardInterface, &byte, 1, NextByteDue()) != 1) break;
        if (State.owed.Pay(byte)) {
            text[length] = '\0';
            State.failed = false;
            return static_cast<int>(length);
        }
        if (length == most) break;  // too long: no closing prompt where it belongs
        text[length] = static_cast<char>(byte);
    }
    text[0] = '\0';
    return Fail(-1);
}

bool talvik::BOARDFailed(void)
{
    return State.failed;
}

talvik::BoardFault talvik::BOARDLastFault(void)
{
    return State.fault;
}

void talvik::BOARDClearFault(void)
{
    State.fault = talvik::BoardFault::kNone;
}

void talvik::BOARDAllowInterrupt(bool (*watch)())
{
    talvik::SERAllowInterrupt();
    talvik::SERWatch(watch);
}

void talvik::BOARDInterrupt(void)
{
    talvik::SERInterrupt(true);
}

void talvik::BOARDResume(void)
{
    talvik::SERInterrupt(false);
}

bool talvik::BOARDInterrupted(void)
{
    return talvik::SERInterrupted();
}

void talvik::BOARDFaultMessage(int kind, const char* text)
{
    if (State.fault != talvik::BoardFault::kInterrupted) talvik::TalvikMessage(kind, text);
}
