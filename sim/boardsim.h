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

#include <cstdint>   // Required for: uint8_t
#include <cstdio>    // Required for: FILE
#include <optional>  // Required for: std::optional
#include <random>    // Required for: std::mt19937
#include <string>    // Required for: std::string
#include <vector>    // Required for: std::vector

namespace boardsim {

// Seconds since the program started (monotonic clock).
double Now();

// ---------------------------------------------------------------- world.cpp

inline constexpr double kRobotRadius = 90.0;  // mm; the PSDs sit on the rim
inline constexpr int kPsdCount = 3;           // 1 left, 2 front, 3 right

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
    long answers = 0;                  // answers due so far (carriage returns and queries)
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
// Counts the client's opens of the pty since the last call.
void LineCountOpens();
// Removes the link when it still points at our pty.
void LineRemoveLink();

// -------------------------------------------------------------- control.cpp

// Answers one control line with one line that begins with "ok" or "error".
// Sets *quit for the quit command.
std::string ControlLine(const std::string& line, bool* quit);
// The name of a line mode, as `mode` takes it.
const char* LineModeName(Mode mode);

// -------------------------------------------------------------- sysroot.cpp

// Lays out a ready robot root in `dir` for the link `link`, with the camera's source
// `video` as its HDT file's VIDEO line (none when empty). false and *error on failure.
bool SysrootLayout(const std::string& dir, const std::string& link, const std::string& video, std::string* error);
// What a person runs next against this root.
std::string SysrootHint(const std::string& dir);
// `text` as one single-quoted shell word.
std::string ShellWord(const std::string& text);

// ------------------------------------------------------------------- text.cpp

// The words of one line of a text file, up to a '#' that begins a comment.
std::vector<std::string> FileWords(const std::string& line);
// A whole word as a finite number.
bool WordNumber(const std::string& word, double* out);
// The lines of a text file; false and *error ("cannot read FILE: reason") when it cannot be read.
bool FileLines(const std::string& path, std::vector<std::string>* lines, std::string* error);

// ------------------------------------------------------------- geometry.cpp

struct Point {
    double x = 0;  // mm
    double y = 0;  // mm
};

// A rectangular obstacle, sides parallel to the room's (x1 < x2, y1 < y2).
struct Box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    unsigned rgb = 0x808080;  // as the camera sees it
    double tall = 300;        // mm
};

// A free wall: a line segment with no thickness.
struct Segment {
    Point a, b;
};

// What stands in the room besides its own four walls.
struct Furniture {
    std::vector<Box> boxes;
    std::vector<Segment> walls;
};
extern Furniture gFurniture;

// How far a round body of kRobotRadius at (x, y) reaches into the room's walls,
// the boxes and the free walls, summed (0 when it is clear of all of them).
double BodyPenetration(double x, double y);
// The same in a room and furniture of the caller's.
double BodyPenetration(double x, double y, double width, double height, const Furniture& furniture);
// Distance along the ray from `from` in direction `angle` (rad) to the first
// surface it meets; 0 when `from` is not in free space.
// The distance from p to the segment from a to b, mm.
double SegmentDistance(Point p, Point a, Point b);
double RayLength(Point from, double angle);

inline constexpr double kPsdCone = 0.035;  // rad (2 degrees): half the width of a sensor's beam
inline constexpr int kPsdConeRays = 3;     // rays across the beam: its two edges and its axis

// One sensor's view: where it sits, the ray of its beam that meets the nearest
// surface, and that ray's length (noise not included).
struct PsdRay {
    Point from;
    Point to;
    double distance = 0;  // mm
};
PsdRay PsdRayAt(const Pose& pose, int n);

// --------------------------------------------------------------- curve.cpp

// One row of a distance-to-raw curve: the raw reading at a distance and the
// standard deviation of its noise (raw units).
struct CurveRow {
    double distance = 0;  // mm
    double raw = 0;
    double noise = 0;
};
// The rows of the curve file in use; empty: the built-in curve.
extern std::vector<CurveRow> gCurve;

// Reads a curve file into gCurve; false and *error ("FILE:LINE: ...") on a bad file.
bool CurveLoad(const std::string& path, std::string* error);
// The noiseless raw reading at a distance.
int PsdRawNoiseless(double mm);

// --------------------------------------------------------------- worldfile.cpp

// What a world file describes.
struct WorldDescription {
    bool hasRoom = false;
    double width = 2000;
    double height = 2000;
    Furniture furniture;
    bool hasRobot = false;
    Pose robot;  // heading in rad
    int robotLine = 0;
};

// Reads one line of the world format (comments already allowed) into *d.
// `only` names the keywords accepted ("" for all). false and *error on a bad line.
bool WorldLine(const std::string& line, const char* only, WorldDescription* d, std::string* error);
// Reads a world file; false and *error ("FILE:LINE: ...") on a bad one.
bool WorldRead(const std::string& path, WorldDescription* d, std::string* error);
// Puts the described room, furniture and robot in place, the path cleared.
void WorldApply(const WorldDescription& d);

// ------------------------------------------------------------------ trail.cpp

// The path driven: where the robot really went, and where its board believes it went,
// drawn in room coordinates from the last time the two were made to agree.
struct Trail {
    std::vector<Point> truth;
    std::vector<Point> odometry;
    Pose roomAnchor;           // the robot's pose when the two last agreed ...
    Pose odometryAnchor;       // ... and the board's estimate then
    double apart = 0;          // mm: how far the estimate's path has strayed from the true path
    unsigned long resets = 0;  // times the paths were cleared or thinned (not only grown)
};
extern Trail gTrail;

// Notes the robot's pose after a step of travel (a point every few mm).
void TrailRecord();
// Forgets the path; the board's estimate is taken to agree with the pose from now on.
void TrailClear();
// The board's estimate is taken to agree with the pose from now on (the path stays).
void TrailAnchor();
// The board's position estimate as it reports it (its own frame).
Pose BoardEstimate();
// The board's position estimate in room coordinates.
Pose TrailOdometryInRoom();

// -------------------------------------------------------------- picture.cpp

// Room millimetres to picture pixels and back: the room drawn to scale with its
// origin at the bottom left, y up, in the picture's left part; a panel of text on the right.
struct Scale {
    double pxPerMm = 1;
    double originX = 0;  // pixel of the room's corner (0, 0)
    double originY = 0;
    int width = 0;  // the whole picture
    int height = 0;
};
inline constexpr int kPanelWidth = 300;        // px
inline constexpr int kMargin = 20;             // px around the room
inline constexpr int kMinPictureHeight = 420;  // px: the panel's text
Scale ScaleFor(double roomWidth, double roomHeight, int width, int height);
// The window size that shows a room at a comfortable scale.
void PictureSize(double roomWidth, double roomHeight, int* width, int* height);
Point ToPixel(const Scale& s, Point mm);
Point ToRoom(const Scale& s, Point px);
// Where the robot's turning handle is drawn, in pixels: just beyond its rim, ahead.
Point TurnHandle(const Scale& s, const Pose& pose);

// Everything the picture shows, taken from the board at one moment.
struct Scene {
    double width = 0;
    double height = 0;
    Furniture furniture;
    Pose pose;
    Pose odometry;  // the board's estimate in room coordinates
    Pose estimate;  // the board's estimate as it reports it
    bool odometryDiffers = false;
    std::vector<Point> trail;          // the paths' points from index `trailFrom` on
    std::vector<Point> odometryTrail;  // ... and from `odometryFrom` on
    size_t trailFrom = 0;
    size_t odometryFrom = 0;
    unsigned long trailResets = 0;
    PsdRay rays[kPsdCount + 1];
    int raw[kPsdCount + 1] = {};
    double targetV = 0, targetW = 0;      // mm/s, rad/s
    double measuredV = 0, measuredW = 0;  // mm/s, rad/s
    int status = 1;
    std::string line;  // "up", "hung up", "down"
    std::string mode;  // "normal", "silent", ...
    double simTime = 0;
    bool camera = false;   // the simulated camera is on: its field of view is drawn
    Point cameraAt;        // where it sits (room mm)
    Point cameraEdges[2];  // where the edges of its view meet a surface, left and right
};

// The board now (the main thread's view of it). No random numbers are drawn.
// The paths from the given indices on (0, 0: whole).
Scene SceneNow(size_t trailFrom = 0, size_t odometryFrom = 0);

struct Shape {
    enum Kind { Fill, Outline, Lines, Disc, Circle, Text } kind = Lines;
    std::vector<Point> points;  // pixels: rectangle corners, polyline, centre or text baseline
    double radius = 0;          // Disc, Circle
    unsigned rgb = 0;
    int width = 1;  // line width
    std::string text;
};
// The picture of a scene at a scale, as shapes in pixels, back to front.
std::vector<Shape> Picture(const Scene& scene, const Scale& s);

// --------------------------------------------------------------- furnish.cpp

// The control commands that furnish the room and picture it, given the line's
// words: the reply, or nothing when the words do not fit the command's usage.
std::optional<std::string> CommandFurnish(const std::vector<std::string>& words);   // box ... / wall ...
std::optional<std::string> CommandClear(const std::vector<std::string>& words);     // clear / clear path
std::optional<std::string> CommandLoad(const std::vector<std::string>& words);      // load FILE
std::optional<std::string> CommandSnapshot(const std::vector<std::string>& words);  // snapshot FILE.svg

// ---------------------------------------------------------------- snapshot.cpp

// Writes the picture of the board now as SVG. false and *error on failure.
bool SnapshotWrite(const std::string& path, std::string* error);

// -------------------------------------------------------------------- view.cpp

// Opens the view window (its own thread draws it). false and *error when no display answers.
bool ViewOpen(std::string* error);
// True while the window is open.
bool ViewIsOpen();
// Hands the board's state to the view when it changed (at most about 60 times a second).
void ViewPublish(double now);
// When the view next wants a publish while the robot moves; negative: not needed.
double ViewDeadline(double now);
// The descriptor that becomes readable when the view has commands for the board.
int ViewCommandFd();
// Runs the commands from the view (mouse drags, keys) as control lines.
void ViewCommands(bool* quit);
// `get view`: "open SCALE X0 Y0 FRAMES" or "closed".
std::string ViewInfo();
// Closes the window and ends its thread.
void ViewClose();

}  // namespace boardsim
