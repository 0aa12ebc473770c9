// line.h - the board's serial line: a pseudo-terminal whose slave side the
// robot library opens (through the --link path), hang-up and come-back, and
// the pacing of what the board sends at the rate of a real 115200 baud line.
// Depends on: nothing (line.cpp: board.h, openpty from libutil).
#pragma once

#include <cstddef>  // Required for: size_t
#include <cstdint>  // Required for: uint8_t
#include <string>   // Required for: std::string
#include <vector>   // Required for: std::vector

namespace boardsim {

struct Board;

inline constexpr long kDefaultPaceUs = 87;  // one byte at 115200 baud, 8N1

struct Line {
    int master = -1;  // our end of the pty
    int slave = -1;   // held open so the line stays up between the client's opens
    std::string ptyPath;
    std::string linkPath;
    long paceUs = kDefaultPaceUs;
    std::vector<uint8_t> out;  // bytes waiting to be sent
    size_t outPos = 0;
    double nextSend = 0;          // when the next paced byte may go
    bool blocked = false;         // the pty would not take more: wait for POLLOUT
    double reopenAt = -1;         // come back after a hang-up at this time
    bool hangupWhenSent = false;  // `hangup next`: go down once the queued bytes are out
    long hangupMs = -1;           // ... and come back after this many ms (-1: stay down)
    double hangupAt = -1;         // when that hang-up happens
    int watch = -1;               // inotify descriptor watching the pty's device node
    long opens = 0;               // times a client opened the pty
    std::vector<size_t> reads;    // sizes of the last reads of what the client sent
};

// Opens a new pty (raw, 115200) and points the link at it. false on failure.
bool LineOpen(Board& b, std::string* error);
// Closes the line; with ms >= 0 it comes back after ms milliseconds.
void LineHangup(Board& b, long ms);
// Runs a hang-up or a come-back that is due; returns the time of the next one (negative: none).
double LineTimers(Board& b, double now);
bool LineUp(const Line& line);
// Queues bytes to send.
void LineSend(Line& line, const std::vector<uint8_t>& bytes);
// Sends what is due now; returns the time the next byte is due (negative: none).
double LineWrite(Line& line, double now);
// Reads what the client sent, feeds it to the protocol and queues its answers.
void LineRead(Board& b, double now);
// Queues what the protocol has answered (late answers that fell due included).
void LineTakeAnswers(Board& b);
// Counts the client's opens of the pty since the last call.
void LineCountOpens(Line& line);
// Removes the link when it still points at our pty.
void LineRemoveLink(const Line& line);

}  // namespace boardsim
