// main.cpp - boardsim, the simulated I/O board: command line, start-up and
// the one poll loop that serves the serial line, the control interface on
// standard input and the world's clock. Nothing here blocks: the control
// side can never hold up the serial side, nor the other way round.
// Depends on: board.h (all pieces), control.h, clock.h, curve.h, worldfile.h,
// sysroot.h, snapshot.h, view.h, camera_stream.h, ideal.h.
#include "board.h"
#include "camera_stream.h"
#include "clock.h"
#include "control.h"
#include "ideal.h"
#include "snapshot.h"
#include "sysroot.h"
#include "view.h"
#include "worldfile.h"

#include <fcntl.h>     // Required for: fcntl
#include <poll.h>      // Required for: ppoll
#include <signal.h>    // Required for: sigaction, sigprocmask
#include <sys/stat.h>  // Required for: fstat
#include <unistd.h>    // Required for: read, write

#include <algorithm>    // Required for: std::min
#include <cerrno>       // Required for: errno
#include <cmath>        // Required for: isfinite
#include <cstdio>       // Required for: fopen, fprintf
#include <cstdlib>      // Required for: strtol, strtod
#include <cstring>      // Required for: strerror
#include <filesystem>   // Required for: absolute
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view

namespace boardsim {

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int /*signal*/)
{
    gStop = 1;
}

const char* const kUsage = "usage: boardsim [--link PATH] [--log FILE] [--no-pacing] [--pace US] [--late MS]\n"
                           "                [--drop-every N] [--room WxH] [--ideal] [--noise MM]\n"
                           "                [--seed N] [--time-scale F] [--sysroot DIR] [--trace FILE]\n"
                           "                [--trace-period MS] [--world FILE] [--curve FILE] [--view]\n"
                           "                [--snapshot-on-exit FILE.svg] [--camera WxH] [--camera-port P]\n"
                           "                [--camera-fps N] [--camera-fov DEG] [--camera-height MM]\n"
                           "                [--camera-forward MM] [--clock FILE]\n";

// A control line longer than this is refused: no command comes near it.
constexpr size_t kControlLineMax = 4096;
// While a refused line's bytes are thrown away, standard input is read this often (s).
constexpr double kFloodPause = 0.01;
// While the drive moves, the loop wakes at least this often (s), so the trace keeps up.
constexpr double kMovingWake = 0.1;

struct Options {
    std::string link;
    std::string log;
    std::string sysroot;
    std::string trace;
    long tracePeriodMs = 5;
    bool pacing = true;
    long paceUs = -1;  // --pace: microseconds between the board's bytes (-1: the line's rate)
    bool room = false;
    std::string world;
    std::string curve;
    bool view = false;
    std::string snapshot;
    std::string clock;  // the file that publishes the simulated time
};

bool ParseRoom(World& world, const char* text)
{
    char* end = nullptr;
    double w = std::strtod(text, &end);
    if (*end != 'x' && *end != 'X') return false;
    double h = std::strtod(end + 1, &end);
    if (*end != '\0' || !std::isfinite(w) || !std::isfinite(h)) return false;
    // The robot must fit in the room.
    if (!RoomFits(w, h)) return false;
    world.width = w;
    world.height = h;
    return true;
}

bool ParseNumber(const char* text, double lo, double hi, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Returns false (after a message) on a bad command line.
bool ParseArgs(Board& b, int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        double v = 0;
        int camera = CameraOption(argc, argv, &i, &b.camera);
        if (camera < 0) return false;
        if (camera > 0) continue;
        if (a == "--no-pacing") {
            o->pacing = false;
        } else if (a == "--pace" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 10'000'000, &v) || v != std::floor(v)) {
                std::fprintf(stderr, "boardsim: bad pace %s (whole us between bytes, 0 to 10000000)\n", argv[i]);
                return false;
            }
            o->paceUs = static_cast<long>(v);
        } else if (a == "--late" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 60'000, &v) || v != std::floor(v)) {
                std::fprintf(stderr, "boardsim: bad lateness %s (whole ms, 0 to 60000)\n", argv[i]);
                return false;
            }
            b.protocol.lateMs = static_cast<long>(v);
        } else if (a == "--drop-every" && hasValue) {
            if (!ParseNumber(argv[++i], 2, 1000, &v) || v != std::floor(v)) {
                std::fprintf(stderr, "boardsim: bad drop count %s (every Nth answer, 2 to 1000)\n", argv[i]);
                return false;
            }
            b.protocol.dropEvery = static_cast<int>(v);
        } else if (a == "--link" && hasValue) {
            o->link = argv[++i];
        } else if (a == "--log" && hasValue) {
            o->log = argv[++i];
        } else if (a == "--sysroot" && hasValue) {
            o->sysroot = argv[++i];
        } else if (a == "--ideal") {
            BoardIdeal(b);
        } else if (a == "--view") {
            o->view = true;
        } else if (a == "--world" && hasValue) {
            o->world = argv[++i];
        } else if (a == "--curve" && hasValue) {
            o->curve = argv[++i];
        } else if (a == "--clock" && hasValue) {
            o->clock = argv[++i];
        } else if (a == "--snapshot-on-exit" && hasValue) {
            o->snapshot = argv[++i];
        } else if (a == "--trace" && hasValue) {
            o->trace = argv[++i];
        } else if (a == "--trace-period" && hasValue) {
            if (!ParseNumber(argv[++i], 1, 60000, &v) || v != std::floor(v)) {
                std::fprintf(stderr, "boardsim: bad trace period %s (whole ms, 1 to 60000)\n", argv[i]);
                return false;
            }
            o->tracePeriodMs = static_cast<long>(v);
        } else if (a == "--room" && hasValue) {
            o->room = true;
            if (!ParseRoom(b.world, argv[++i])) {
                std::fprintf(stderr, "boardsim: bad room %s (WxH in mm, each above %g)\n", argv[i], 2 * kRobotRadius);
                return false;
            }
        } else if (a == "--noise" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 10000, &b.world.noise)) {
                std::fprintf(stderr, "boardsim: bad noise %s\n", argv[i]);
                return false;
            }
        } else if (a == "--seed" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 4294967295.0, &v)) {
                std::fprintf(stderr, "boardsim: bad seed %s\n", argv[i]);
                return false;
            }
            b.world.rng.seed(static_cast<std::mt19937::result_type>(v));
            DriveSeed(b.drive, static_cast<unsigned>(v));
        } else if (a == "--time-scale" && hasValue) {
            if (!ParseNumber(argv[++i], 0, 1000, &b.world.timeScale)) {
                std::fprintf(stderr, "boardsim: bad time scale %s (0 to 1000)\n", argv[i]);
                return false;
            }
        } else {
            std::fprintf(stderr, "boardsim: unknown or incomplete option %s\n%s", a.c_str(), kUsage);
            return false;
        }
    }
    if (o->room && !o->world.empty()) {
        std::fprintf(stderr, "boardsim: --room and --world exclude each other (a world file has its room line)\n");
        return false;
    }
    return true;
}

// The world file and the sensors' curve file; false after a message.
bool LoadFiles(Board& b, const Options& o)
{
    std::string error;
    if (!o.curve.empty() && !CurveLoad(o.curve, &b.curve, &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return false;
    }
    if (!o.world.empty()) {
        WorldDescription d;
        if (!WorldRead(o.world, &d, &error)) {
            std::fprintf(stderr, "boardsim: %s\n", error.c_str());
            return false;
        }
        WorldApply(b, d);
    }
    return true;
}

// Standard output: the control replies. When it is a pipe it is written
// without blocking, so a test that reads late cannot stall the board.
struct Output {
    bool pipe = false;
    std::string pending;
    bool broken = false;
} gOut;

void Emit(const std::string& line)
{
    if (gOut.broken) return;
    gOut.pending += line;
    gOut.pending += '\n';
}

void FlushOutput(bool wait)
{
    while (!gOut.pending.empty() && !gOut.broken) {
        ssize_t n = write(STDOUT_FILENO, gOut.pending.data(), gOut.pending.size());
        if (n > 0) {
            gOut.pending.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait) return;
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        gOut.broken = true;  // nobody reads any more: go on serving the line
        gOut.pending.clear();
    }
}

struct Input {
    bool open = true;
    std::string partial;
    bool discarding = false;  // in a refused line: throw bytes away up to its line feed
    double resumeAt = -1;     // while discarding: read again at this time
} gIn;

void ReadControl(Board& b, bool* quit)
{
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        gIn.open = false;  // end of input: keep serving the board until ended
        return;
    }
    std::string_view got(buf, static_cast<size_t>(n));
    while (!got.empty()) {
        size_t nl = got.find('\n');
        if (gIn.discarding) {
            if (nl == std::string_view::npos) {
                // A flood without line feeds: look again a little later, so it cannot take the loop.
                gIn.resumeAt = Now() + kFloodPause;
                return;
            }
            gIn.discarding = false;
            got.remove_prefix(nl + 1);
            continue;
        }
        gIn.partial.append(got.substr(0, nl));
        if (gIn.partial.size() > kControlLineMax) {
            Emit("error control line longer than " + std::to_string(kControlLineMax) + " bytes");
            gIn.partial.clear();
            gIn.discarding = nl == std::string_view::npos;
            if (nl == std::string_view::npos) return;
            got.remove_prefix(nl + 1);
            continue;
        }
        if (nl == std::string_view::npos) return;
        got.remove_prefix(nl + 1);
        std::string line;
        line.swap(gIn.partial);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Emit(ControlLine(b, line, quit));
        if (*quit) return;
    }
}

// A signal that came while the loop was busy: ppoll lets signals in only while
// it waits, and an input that is always ready never lets it wait.
bool SignalPending(const sigset_t& ending)
{
    timespec none{0, 0};
    return sigtimedwait(&ending, nullptr, &none) > 0;
}

// The real time of the next thing that must happen (a paced byte, a hang-up or
// come-back, a frame given up); negative when there is none.
double NextDeadline(const Board& b, double due, double timers)
{
    double next = due;
    for (double t : {timers, ProtocolDeadline(b.protocol), ViewDeadline(b, Now())})
        if (t >= 0 && (next < 0 || t < next)) next = t;
    return next;
}

int Run(Board& b, const sigset_t& ending, ClockFile& clock)
{
    bool quit = false;
    double lastWorld = Now();
    ClockFilePublish(clock, b.world.simNanos, lastWorld, b.world.timeScale);
    double due = -1;
    double timers = -1;
    while (!quit && gStop == 0 && !SignalPending(ending)) {
        pollfd fds[4];
        nfds_t count = 0;
        int lineIndex = -1;
        int inIndex = -1;
        int viewIndex = -1;
        if (LineUp(b.line)) {
            lineIndex = static_cast<int>(count);
            short events = POLLIN;
            if (b.line.blocked) events |= POLLOUT;
            fds[count++] = pollfd{b.line.master, events, 0};
        }
        if (gIn.open && (gIn.resumeAt < 0 || Now() >= gIn.resumeAt)) {
            gIn.resumeAt = -1;
            inIndex = static_cast<int>(count);
            fds[count++] = pollfd{STDIN_FILENO, POLLIN, 0};
        }
        if (!gOut.pending.empty() && !gOut.broken) fds[count++] = pollfd{STDOUT_FILENO, POLLOUT, 0};
        if (ViewCommandFd() >= 0) {
            viewIndex = static_cast<int>(count);
            fds[count++] = pollfd{ViewCommandFd(), POLLIN, 0};
        }

        double next = NextDeadline(b, due, timers);
        for (double t : {gIn.resumeAt, DriveResting(b.drive) ? -1.0 : Now() + kMovingWake,
                         DriveResting(b.drive) ? -1.0 : CameraDeadline(b, Now())})
            if (t >= 0 && (next < 0 || t < next)) next = t;
        timespec wait{};
        timespec* waitp = nullptr;
        if (next >= 0) {
            double left = std::max(0.0, next - Now());
            wait.tv_sec = static_cast<time_t>(left);
            wait.tv_nsec = static_cast<long>((left - static_cast<double>(wait.tv_sec)) * 1e9);
            waitp = &wait;
        }
        sigset_t none;
        sigemptyset(&none);
        int ready = ppoll(fds, count, waitp, &none);
        if (ready < 0 && errno != EINTR) {
            std::perror("boardsim: poll");
            return 1;
        }

        double now = Now();
        WorldAdvance(b, (now - lastWorld) * b.world.timeScale);
        lastWorld = now;

        // The line first: bytes that came before a control line are handled before it.
        if (lineIndex >= 0 && ready > 0 && (fds[lineIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            LineRead(b, now);
        ProtocolTick(b.protocol, now);
        LineTakeAnswers(b);
        if (inIndex >= 0 && ready > 0 && (fds[inIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ReadControl(b, &quit);
        if (viewIndex >= 0 && ready > 0 && (fds[viewIndex].revents & POLLIN) != 0) ViewCommands(b, &quit);
        due = LineWrite(b.line, Now());
        timers = LineTimers(b, Now());
        DriveTraceFlush(b.drive);  // before the replies, so a reader that got one finds the rows too
        FlushOutput(false);
        // Last, when the replies are on their way: the view is never served before the line.
        ViewPublish(b, Now());
        CameraTurn(b, Now());
        // The simulated time as of lastWorld, a control line's steps included.
        ClockFilePublish(clock, b.world.simNanos, lastWorld, b.world.timeScale);
    }
    FlushOutput(true);
    return 0;
}

}  // namespace

}  // namespace boardsim

namespace {

using namespace boardsim;

// Signals end the loop in order (the link is removed); they are let in only
// while polling. The set to let in.
sigset_t CatchSignals()
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    return block;
}

// The programs run from anywhere: every path the root hands out is absolute.
void AbsoluteSysroot(Options* options)
{
    if (options->sysroot.empty()) return;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(options->sysroot, ec);
    if (!ec) options->sysroot = abs.lexically_normal().string();
    while (options->sysroot.size() > 1 && options->sysroot.back() == '/') options->sysroot.pop_back();
    if (options->link.empty()) options->link = options->sysroot + "/dev/ttyBOARD";
    if (options->log.empty()) options->log = options->sysroot + "/boardsim.log";
    if (options->clock.empty()) options->clock = options->sysroot + "/boardsim.clock";
}

// The frame log and the trace, when asked for; false (with the message) when one cannot be written.
bool OpenOutputFiles(Board& b, const Options& options, FILE** trace)
{
    if (!options.log.empty()) {
        b.protocol.log = std::fopen(options.log.c_str(), "w");
        if (b.protocol.log == nullptr) {
            std::fprintf(stderr, "boardsim: cannot write the log %s: %s\n", options.log.c_str(), std::strerror(errno));
            return false;
        }
    }
    if (!options.trace.empty()) {
        *trace = std::fopen(options.trace.c_str(), "w");
        if (*trace == nullptr) {
            std::fprintf(stderr, "boardsim: cannot write the trace %s: %s\n", options.trace.c_str(),
                         std::strerror(errno));
            return false;
        }
        DriveTrace(b.drive, *trace, std::lround(static_cast<double>(options.tracePeriodMs) / 1000.0 / kDriveTick));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace boardsim;
    Board board;
    Options options;
    if (!ParseArgs(board, argc, argv, &options)) return 2;
    if (!options.pacing) board.line.paceUs = 0;
    if (options.paceUs >= 0) board.line.paceUs = options.paceUs;
    WorldStart(board);
    if (!LoadFiles(board, options)) return 2;

    sigset_t block = CatchSignals();
    AbsoluteSysroot(&options);
    board.line.linkPath = options.link;
    board.viewInfo = ViewInfo;
    std::string error;
    // The camera's thread is ended on every way out, early failures included.
    struct CameraEnd {
        ~CameraEnd() { CameraStop(); }
    } cameraEnd;
    if (!CameraBegin(board, &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    if (!options.sysroot.empty() &&
        !SysrootLayout(options.sysroot, options.link, board.curve, CameraSourceOf(board), &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }
    FILE* trace = nullptr;
    if (!OpenOutputFiles(board, options, &trace)) return 1;
    if (!LineOpen(board, &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        return 1;
    }

    if (options.view && !ViewOpen(board, &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        LineRemoveLink(board.line);
        return 1;
    }

    // Published before "ready": a program started then finds the time in it.
    ClockFile clock;
    if (!options.clock.empty() && !ClockFileOpen(clock, options.clock, &error)) {
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
        ViewClose();
        LineRemoveLink(board.line);
        return 1;
    }
    ClockFilePublish(clock, board.world.simNanos, Now(), board.world.timeScale);
    struct stat st {};
    gOut.pipe = fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode);
    int outFlags = fcntl(STDOUT_FILENO, F_GETFL);
    if (gOut.pipe && outFlags >= 0) fcntl(STDOUT_FILENO, F_SETFL, outFlags | O_NONBLOCK);

    Emit("pty " + board.line.ptyPath);
    if (board.camera.on) Emit("camera " + CameraSourceOf(board));
    if (!options.sysroot.empty()) {
        std::string hint = SysrootHint(options.sysroot, options.clock);
        if (!hint.empty() && hint.back() == '\n') hint.pop_back();
        Emit(hint);
    }
    Emit("ready");
    FlushOutput(true);

    int status = Run(board, block, clock);
    ClockFileClose(clock);
    const bool cameraShot =
        options.snapshot.size() > 4 && options.snapshot.compare(options.snapshot.size() - 4, 4, ".ppm") == 0;
    if (!options.snapshot.empty() && !(cameraShot ? CameraSnapshotWrite(board, options.snapshot, &error)
                                                  : SnapshotWrite(board, options.snapshot, &error)))
        std::fprintf(stderr, "boardsim: %s\n", error.c_str());
    ViewClose();
    CameraStop();
    LineRemoveLink(board.line);
    if (board.protocol.log != nullptr) std::fclose(board.protocol.log);
    if (trace != nullptr) {
        DriveTrace(board.drive, nullptr, 1);
        std::fclose(trace);
    }
    if (gOut.pipe && outFlags >= 0) fcntl(STDOUT_FILENO, F_SETFL, outFlags);
    return status;
}
