// boardsim.h - the pieces of the simulated I/O board and the state they share.
//
// The board is one single-threaded program: main.cpp runs the poll loop;
// line.cpp owns the pseudo-terminal and paces what the board sends;
// protocol.cpp cuts received bytes into frames, logs them and answers them;
// drive.cpp runs the motors, encoders and speed controllers (drive.h);
// world.cpp moves the robot through its room and measures the walls;
// control.cpp answers the control lines on standard input; sysroot.cpp lays
// out a ready robot root. Everything the pieces share is declared here.
#pragma once

#include <cstdint>  // Required for: uint8_t
#include <cstdio>   // Required for: FILE
#include <random>   // Required for: std::mt19937
#include <string>   // Required for: std::string
#include <vector>   // Required for: std::vector

namespace boardsim {

// Seconds since the program started (monotonic clock).
double Now();

// ---------------------------------------------------------------- world.cpp

inline constexpr double ROBOT_RADIUS = 90.0;  // mm; the PSDs sit on the rim
inline constexpr int PSD_COUNT = 3;           // 1 left, 2 front, 3 right

struct Pose {
    double x = 0;        // mm
    double y = 0;        // mm
    double heading = 0;  // rad, 0 = +x
};

struct World {
    double width = 2000;     // mm; the room spans 0 .. width (x), 0 .. height (y)
    double height = 2000;    // mm
    double timeScale = 1;    // simulated seconds per real second
    double simTime = 0;      // simulated seconds so far
    long long simNanos = 0;  // the same in nanoseconds, the clock the ticks count on
    long long ticks = 0;     // drive ticks run
    Pose pose;               // where the robot really is (room coordinates, origin in a corner)
    double noise = 0;        // standard deviation of the PSD distances, mm
    std::mt19937 rng{1};
};
extern World gWorld;

// Moves the world on by `seconds` of simulated time (the drive in steps of 1 ms).
void WorldAdvance(double seconds);
// Puts the robot at a room pose (its centre inside the room); false when outside.
bool WorldPlace(double x, double y, double heading_deg);
// The robot in the middle of the room facing +x, the board's estimate at 0 0 0.
void WorldStart();
// Distance from PSD n (1..3) to the wall it faces, noise included; -1 for another n.
double WorldPsdDistance(int n);
// Raw reading of the typical infrared curve for a distance: larger raw is closer.
int PsdRawFromDistance(double mm);
// The distance that a raw reading stands for (the curve's inverse).
double PsdDistanceFromRaw(double raw);

// ------------------------------------------------------------- protocol.cpp

enum class Mode { Normal, Silent, WrongPrompt, Garbage, NoPrompt };

struct Board {
    Mode mode = Mode::Normal;
    int psdFixed[PSD_COUNT + 1] = {-1, -1, -1, -1};  // -1: from the world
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
};
extern Board gBoard;

// One byte from the line, received at time `t`.
void ProtocolByte(uint8_t byte, double t);
// Time at which an unfinished frame is given up, or a negative value for none.
double ProtocolDeadline();
// Gives up an unfinished frame whose deadline has passed.
void ProtocolTick(double now);
// Forgets an unfinished frame (the line went down).
void ProtocolReset();
// Raw reading of PSD n as the board would answer it now.
int ProtocolPsdRaw(int n);

// ----------------------------------------------------------------- line.cpp

inline constexpr long DEFAULT_PACE_US = 87;  // one byte at 115200 baud, 8N1

struct Line {
    int master = -1;  // our end of the pty
    int slave = -1;   // held open so the line stays up between the client's opens
    std::string ptyPath;
    std::string linkPath;
    long paceUs = DEFAULT_PACE_US;
    std::vector<uint8_t> out;  // bytes waiting to be sent
    size_t outPos = 0;
    double nextSend = 0;          // when the next paced byte may go
    bool blocked = false;         // the pty would not take more: wait for POLLOUT
    double reopenAt = -1;         // come back after a hang-up at this time
    bool hangupWhenSent = false;  // `hangup next`: go down once the queued bytes are out
    long hangupMs = -1;           // ... and come back after this many ms (-1: stay down)
    double hangupAt = -1;         // when that hang-up happens
};
extern Line gLine;

// Opens a new pty (raw, 115200) and points the link at it. false on failure.
bool LineOpen(std::string* error);
// Closes the line; with ms >= 0 it comes back after ms milliseconds.
void LineHangup(long ms);
// Closes the line once what is queued has been sent (as LineHangup(ms)).
void LineHangupWhenSent(long ms);
// Runs a hang-up or a come-back that is due; returns the time of the next one (negative: none).
double LineTimers(double now);
bool LineUp();
// Queues bytes to send.
void LineSend(const std::vector<uint8_t>& bytes);
void LineSend(uint8_t byte);
// Sends what is due now; returns the time the next byte is due (negative: none).
double LineWrite(double now);
// Reads what the client sent and feeds it to the protocol.
void LineRead(double now);
// Removes the link when it still points at our pty.
void LineRemoveLink();

// -------------------------------------------------------------- control.cpp

// Answers one control line with one line that begins with "ok" or "error".
// Sets *quit for the quit command.
std::string ControlLine(const std::string& line, bool* quit);

// -------------------------------------------------------------- sysroot.cpp

// Lays out a ready robot root in `dir` for the link `link`. false and *error on failure.
bool SysrootLayout(const std::string& dir, const std::string& link, std::string* error);
// What a person runs next against this root.
std::string SysrootHint(const std::string& dir);
// `text` as one single-quoted shell word.
std::string ShellWord(const std::string& text);

}  // namespace boardsim
