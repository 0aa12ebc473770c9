// protocol.h - the board's side of the command protocol: the received bytes
// cut into frames by the command table, every frame logged, each command run
// on the drive and its answer (or a misbehaviour) handed to the line.
// Depends on: constants.h (protocol.cpp: board.h).
#pragma once

#include "constants.h"

#include <cstdint>  // Required for: uint8_t
#include <cstdio>   // Required for: FILE
#include <vector>   // Required for: std::vector

namespace boardsim {

struct Board;

enum class Mode { Normal, Silent, WrongPrompt, Garbage, NoPrompt };

// An answer held back by `late MS`: when it is due, and its bytes.
struct LateAnswer {
    double due;
    std::vector<uint8_t> bytes;
};

struct Protocol {
    Mode mode = Mode::Normal;
    int psdFixed[kPsdCount + 1] = {-1, -1, -1, -1};  // -1: from the world
    int statusFixed = -1;                            // -1: from the world
    bool hangupNext = false;                         // `hangup next`: after the next command's prompt
    long hangupNextMs = -1;
    uint8_t version[4] = {1, 0, 0, 0};
    bool replyPending = false;  // `reply HEX...` waiting for the next query
    std::vector<uint8_t> replyBytes;
    bool controlKnown = false;  // a 0xC1 or 0xD7 has come
    bool controlOff = false;
    int control[4] = {0, 0, 0, 0};  // Vv Tv Vw Tw
    bool driveKnown = false;
    unsigned drive[4] = {0, 0, 0, 0};  // clicks, drive value 1, drive value 2, type
    long frames = 0;                   // frames received, carriage returns not counted
    long lateMs = 0;                   // `late MS`: every answer goes out this much later
    int dropEvery = 0;                 // `drop N`: every Nth answer is not sent (0: none)
    long answered = 0;                 // answers due so far (carriage returns and queries)
    std::vector<LateAnswer> late;      // answers held back, in the order they fall due
    FILE* log = nullptr;
    // The frame being received: its bytes, its row of the command table (-1: none), its last byte's time.
    std::vector<uint8_t> frame;
    int command = -1;
    double lastByte = 0;
    // What the board answers, in the pieces it sent them, until the line takes them.
    std::vector<std::vector<uint8_t>> answers;
    bool hangupWhenSent = false;  // the line goes down once the answers are out ...
    long hangupMs = -1;           // ... and comes back after this many ms (-1: stays down)
};

// One byte from the line, received at time `t`.
void ProtocolByte(Board& b, uint8_t byte, double t);
// Time at which an unfinished frame is given up or a late answer falls due, or a negative value for none.
double ProtocolDeadline(const Protocol& p);
// Hands on the late answers that are due and gives up an unfinished frame whose deadline has passed.
void ProtocolTick(Protocol& p, double now);
// Forgets an unfinished frame and the late answers (the line went down).
void ProtocolReset(Protocol& p);
// Raw reading of PSD n as the board would answer it now.
int ProtocolPsdRaw(Board& b, int n);

}  // namespace boardsim
