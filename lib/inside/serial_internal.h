// serial_internal.h - internal: the probe with a given allowance of silence,
// and the byte I/O of the board exchange (whole frames, reads with a deadline).
//
// SERCheck is this probe with the full allowance; the board exchange
// (board.cpp) chooses a shorter one for a board that has just failed.
// In inside/ for the fuzz target that stands in for the line (fuzz_board_reply).
// Not part of the public API. Depends on: serial.cpp.
#pragma once

#include <algorithm>  // Required for: std::min
#include <chrono>     // Required for: std::chrono::milliseconds, steady_clock
#include <cstddef>    // Required for: size_t
#include <cstdint>    // Required for: uint8_t

namespace talvik {

// What the line still owes: the answers to what went out that have not been
// read yet, in the order the board sends them (a query's prompt and reply,
// then the prompts owed to carriage returns sent after it). Every exchange
// that ends before its whole answer came (its own limit, a caller's deadline,
// an interrupt, a lost answer) leaves it as it stands; the next probe reads it
// off before any prompt counts as its own, so nothing late is ever read as a
// later command's prompt or reply.
inline constexpr int kLineOwedMost = 32;  // prompts owed: a board that lost them costs a round trip each
struct LineOwed {
    bool replyPrompt = false;  // a query's prompt
    bool replyText = false;    // its text reply, up to and including the closing '>'
    int replyBytes = 0;        // its binary reply: this many bytes, of any value
    int prompts = 0;           // prompts owed to carriage returns

    bool Any() const { return replyPrompt || replyText || replyBytes > 0 || prompts > 0; }
    // Takes `byte` as the next of what is owed (other bytes before a prompt are
    // dropped as noise); true when it was a prompt. Nothing owed: false.
    bool Pay(uint8_t byte)
    {
        const bool prompt = byte == '>';
        if (replyPrompt) {
            replyPrompt = !prompt;
        } else if (replyBytes > 0) {
            --replyBytes;
            return false;
        } else if (replyText) {
            replyText = !prompt;
        } else if (prompts > 0) {
            prompts -= prompt ? 1 : 0;
        } else {
            return false;
        }
        return prompt;
    }
    void OweReturns(int returns) { prompts = std::min(prompts + returns, kLineOwedMost); }
};

// The probe of SERCheck, giving up once `silence` has passed without any byte.
// 0 when the prompt came (and the line was flushed), 1 otherwise (port closed).
// `owed` (when not null) is what the line owed before: read off first (with
// nothing owed the line is flushed first instead); a probe that fails adds
// the prompts owed to its carriage returns. Carriage returns sent while the
// board was slow to answer each owe a prompt too: a probe that got its
// prompt waits for those as long as the first answer took; a board that lost
// them (it was starting up) is let off them then. With a `deadline` it also
// gives up then, and fails, owing them, when they had not come by then.
int SERProbe(int interface, std::chrono::milliseconds silence,
             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
             LineOwed* owed = nullptr);

// What SERCheck allows: long enough for a board that resets when its port is opened.
inline constexpr std::chrono::milliseconds kSerProbeSilence{10000};

// Writes the bytes with one write (the rest after a partial one): 0 when all went, 1 otherwise.
int SERSendAll(int interface, const uint8_t* bytes, size_t size);

// One read of at most `size` bytes, waiting until `deadline` for the first:
// the count read, 0 at the deadline, -1 when the line is gone or no port is open.
int SERReceiveBefore(int interface, uint8_t* buffer, size_t size, std::chrono::steady_clock::time_point deadline);

}  // namespace talvik
