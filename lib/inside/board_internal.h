// board_internal.h - internal: the one command exchange with the I/O board.
//
// Every board command (sensor readings, the drive, the board version) runs
// the same steps on serial interface 1: probe until the prompt, send the
// command byte and its fields, and for a query skip up to the next prompt and
// read the whole reply. The callers keep their own messages and results; this
// file only moves bytes. Not part of the public API.
#pragma once

#include <chrono>            // Required for: std::chrono::milliseconds, steady_clock
#include <cstddef>           // Required for: size_t
#include <cstdint>           // Required for: uint8_t
#include <initializer_list>  // Required for: the field lists of BOARDSend

namespace talvik {

// One request field: the low `bits` (8 or 16) of `value`, most significant byte first.
struct BoardField {
    int value;
    int bits;
};

inline constexpr int kBoardInterface = 1;
inline constexpr int kBoardBaud = 115200;
inline constexpr int kBoardPromptReads = 1000;  // reads allowed while waiting for '>'

// Probe the board as SERCheck(1) does. 0 when it answered with the prompt, 1
// otherwise (the failed probe has closed the port, so the next call re-opens it).
// While the board is in good standing a probe waits up to 10 s of silence (a
// board that resets when its port opens needs that); after a failed exchange
// the probes and replies give up after 0.2 s of silence until an exchange
// completes. Whatever the line still owes to earlier exchanges (serial_internal.h,
// LineOwed) is read off before a prompt counts as this probe's.
int BOARDProbe(void);

// Send the command byte and its fields in one write, and start the reply's
// time limit (2 s; after a failed exchange also no more than 0.2 s between
// two bytes). 0 when every byte was written, 1 otherwise (nothing is written
// while interrupted). A command without a reply completes its exchange here.
int BOARDSend(uint8_t command, std::initializer_list<BoardField> fields = {});

// Read and drop bytes up to and including the first '>' (at most 1000 reads,
// within the exchange's time limit). 0 when the prompt came, -1 otherwise.
int BOARDWaitPrompt(void);

// Read exactly `size` reply bytes within the exchange's time limit. Returns the
// count read; fewer than `size` is a failed exchange.
size_t BOARDRead(uint8_t* buffer, size_t size);

// Read a text reply: up to `most` characters ended by '>', the '>' read too,
// within the time limit. `text` (most + 1 bytes) gets the characters,
// NUL-ended. Returns their count, or -1 (an empty `text`) when the reply is
// incomplete or longer than `most`: a failed exchange.
int BOARDReadText(char* text, size_t most);

// Whether the last exchange failed.
bool BOARDFailed(void);

// How the last exchange failed, for a caller that reports the two apart:
// kNoAnswer when its port could not be opened or its probe got no prompt (or
// its command could not be written), kNoReply when the command went out but its
// reply did not come whole. BOARDClearFault forgets it, so that a call that
// failed before any exchange (its port would not open) is seen as kNone.
// kInterrupted when BOARDInterrupt cut it short (it says nothing of the board).
enum class BoardFault { kNone, kNoAnswer, kNoReply, kInterrupted };
BoardFault BOARDLastFault(void);
void BOARDClearFault(void);

// A limit for every exchange from now on (its probe's silence and its reply),
// for a program that is ending and must not wait long for a board that does
// not answer, e.g. 300 ms for the final stop. 0 takes the limit away.
void BOARDSetExchangeLimit(std::chrono::milliseconds limit);

// A deadline for every exchange until BOARDClearDeadline, for a caller that
// bounds a whole call of several exchanges (the Python module's timeout=):
// the probe's silence, the answers it owes and the
// reply all end by then, as if the board had fallen silent there, and an
// exchange begun after it fails at once (kNoAnswer) without sending anything.
// Up to it, the call's allowances are the caller's: the library's own (10 s for
// a probe, 2 s for a reply, 0.2 s of silence after a failure) do not apply. A
// probe cut short before the answers it owes came fails too, and what the line
// still owes is kept as after any other ending. The port's
// reads end within 0.1 s of it once SERAllowInterrupt was called (0.5 s
// otherwise).
void BOARDSetDeadline(std::chrono::steady_clock::time_point deadline);
void BOARDClearDeadline(void);

// A program that is ending (a signal, its window's close) must not wait for
// a board that has just gone silent. BOARDAllowInterrupt, once at the start:
// from then on the waits of an exchange go in 0.1 s slices and, after each
// slice without a byte, `watch` (when given) is asked whether the program is
// to end. BOARDInterrupt (safe in a signal handler: one atomic store), or a
// watch that answers true, ends the exchange under way within 0.1 s, and every
// exchange begun after it fails at once, as kInterrupted, until BOARDResume
// takes it back (for the ending's own stop). An interrupted exchange leaves
// the board's standing as it was and sends no message of a board that does
// not answer: its caller reports the ending instead.
void BOARDAllowInterrupt(bool (*watch)() = nullptr);
void BOARDInterrupt(void);
void BOARDResume(void);
bool BOARDInterrupted(void);

// The message of a failed exchange (`kind` as message_internal.h has them);
// none for an interrupted one.
void BOARDFaultMessage(int kind, const char* text);

// Decoding of 16-bit replies, most significant byte first.
inline int BOARDSigned16(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
}
inline int BOARDUnsigned16(const uint8_t* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

}  // namespace talvik
