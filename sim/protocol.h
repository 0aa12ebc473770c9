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
// Time at which an unfinished frame is given up, or a negative value for none.
double ProtocolDeadline(const Protocol& p);
// Gives up an unfinished frame whose deadline has passed.
void ProtocolTick(Protocol& p, double now);
// Forgets an unfinished frame (the line went down).
void ProtocolReset(Protocol& p);
// Raw reading of PSD n as the board would answer it now.
int ProtocolPsdRaw(Board& b, int n);

}  // namespace boardsim
