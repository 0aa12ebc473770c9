// line.cpp - the board's serial line: a pseudo-terminal whose slave side the
// robot library opens (through the --link path), hang-up and come-back, and
// the pacing of what the board sends at the rate of a real 115200 baud line.
// Depends on: line.h, board.h (the protocol), clock.h, openpty from libutil.
#include "line.h"

#include "board.h"
#include "clock.h"

#include <fcntl.h>        // Required for: open, fcntl
#include <pty.h>          // Required for: openpty
#include <sys/inotify.h>  // Required for: the client's opens of the pty
#include <termios.h>      // Required for: cfmakeraw, cfsetspeed
#include <unistd.h>       // Required for: read, write, close, symlink, readlink

#include <algorithm>  // Required for: std::max
#include <cerrno>     // Required for: errno
#include <cstdio>     // Required for: rename
#include <cstring>    // Required for: strerror

namespace boardsim {

namespace {

constexpr size_t kOutLimit = 1 << 20;  // bytes queued for a client that never reads
constexpr size_t kReadsKept = 64;      // sizes of the client's last reads that `get reads` shows

// Watches the pty's device node for opens: a client that opens its port more
// than once (a board that resets on open would reset each time) shows in `get opens`.
void WatchOpens(Line& line)
{
    if (line.watch >= 0) close(line.watch);
    line.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes watched too: the kernel merges an event with an identical one
    // still queued, so only open-close-open shows as two opens.
    if (line.watch >= 0 && inotify_add_watch(line.watch, line.ptyPath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(line.watch);
        line.watch = -1;
    }
}

// Points the link at the pty: a new link beside it, renamed over the old one,
// so that a client re-opening by path never finds it missing.
bool PointLink(const Line& line, std::string* error)
{
    if (line.linkPath.empty()) return true;
    std::string tmp = line.linkPath + ".new." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(line.ptyPath.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), line.linkPath.c_str()) != 0) {
        *error = "cannot link " + line.linkPath + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void CloseFds(Line& line)
{
    if (line.master >= 0) close(line.master);
    if (line.slave >= 0) close(line.slave);
    line.master = -1;
    line.slave = -1;
}

void LineHangupWhenSent(Line& line, long ms)
{
    line.hangupWhenSent = true;
    line.hangupMs = ms;
}

}  // namespace

// Hands what the protocol answered to the line, in the pieces it answered them.
void LineTakeAnswers(Board& b)
{
    Protocol& p = b.protocol;
    for (const std::vector<uint8_t>& bytes : p.answers) LineSend(b.line, bytes);
    p.answers.clear();
    if (p.hangupWhenSent) {
        p.hangupWhenSent = false;
        LineHangupWhenSent(b.line, p.hangupMs);
    }
}

bool LineOpen(Board& b, std::string* error)
{
    Line& line = b.line;
    CloseFds(line);
    termios tio{};
    cfmakeraw(&tio);  // no echo of the board's own bytes before the client sets the line up
    cfsetspeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    char name[256] = {};
    if (openpty(&line.master, &line.slave, name, &tio, nullptr) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    fcntl(line.master, F_SETFD, FD_CLOEXEC);
    fcntl(line.slave, F_SETFD, FD_CLOEXEC);
    fcntl(line.master, F_SETFL, fcntl(line.master, F_GETFL) | O_NONBLOCK);
    line.ptyPath = name;
    WatchOpens(line);
    line.out.clear();
    line.outPos = 0;
    line.blocked = false;
    line.reopenAt = -1;
    line.hangupWhenSent = false;
    line.hangupAt = -1;
    ProtocolReset(b.protocol);
    return PointLink(line, error);
}

void LineHangup(Board& b, long ms)
{
    Line& line = b.line;
    // A device that is unplugged leaves no node behind: the link goes too, so that
    // it never resolves to a pty number that another process has taken since.
    LineRemoveLink(line);
    CloseFds(line);  // the client's descriptor now sees the hang-up
    line.out.clear();
    line.outPos = 0;
    line.hangupWhenSent = false;
    line.hangupAt = -1;
    ProtocolReset(b.protocol);
    line.reopenAt = ms >= 0 ? Now() + static_cast<double>(ms) / 1000.0 : -1;
}

double LineTimers(Board& b, double now)
{
    Line& line = b.line;
    if (LineUp(line) && line.hangupAt >= 0 && now >= line.hangupAt) LineHangup(b, line.hangupMs);
    if (!LineUp(line) && line.reopenAt >= 0 && now >= line.reopenAt) {
        std::string error;
        if (!LineOpen(b, &error)) {
            std::fprintf(stderr, "boardsim: %s\n", error.c_str());
            line.reopenAt = now + 0.1;  // try again shortly
        }
    }
    double next = -1;
    for (double t : {line.hangupAt, line.reopenAt})
        if (t >= 0 && (next < 0 || t < next)) next = t;
    return next;
}

bool LineUp(const Line& line)
{
    return line.master >= 0;
}

void LineSend(Line& line, const std::vector<uint8_t>& bytes)
{
    if (!LineUp(line)) return;
    if (line.out.size() - line.outPos + bytes.size() > kOutLimit) return;  // nobody reads: drop
    // The first byte after an idle spell goes at once; the line's rate counts from there.
    if (line.outPos >= line.out.size()) line.nextSend = std::max(line.nextSend, Now());
    line.out.insert(line.out.end(), bytes.begin(), bytes.end());
}

double LineWrite(Line& line, double now)
{
    if (!LineUp(line)) return -1;
    while (line.outPos < line.out.size()) {
        if (line.paceUs > 0 && now < line.nextSend) return line.nextSend;
        // Paced: one byte per write, as a UART hands them over; else all at once.
        size_t count = line.paceUs > 0 ? 1 : line.out.size() - line.outPos;
        ssize_t n = write(line.master, line.out.data() + line.outPos, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            line.blocked = (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!line.blocked) {  // the line is broken: forget what was queued
                line.out.clear();
                line.outPos = 0;
            }
            return -1;
        }
        line.blocked = false;
        line.outPos += static_cast<size_t>(n);
        if (line.paceUs > 0) {
            // Keep the average rate of the line: a late wake-up is made up by the next byte.
            double pace = static_cast<double>(line.paceUs) / 1e6;
            line.nextSend = std::max(line.nextSend + pace, now);
        }
    }
    line.out.clear();
    line.outPos = 0;
    if (line.hangupWhenSent) {
        // A moment's grace, so the last bytes reach the client before the line drops.
        line.hangupWhenSent = false;
        line.hangupAt = now + 0.02;
    }
    return -1;
}

void LineRead(Board& b, double now)
{
    const Line& line = b.line;
    if (!LineUp(line)) return;
    uint8_t buf[512];
    for (;;) {
        ssize_t n = read(line.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        b.line.reads.push_back(static_cast<size_t>(n));
        if (b.line.reads.size() > kReadsKept) b.line.reads.erase(b.line.reads.begin());
        for (ssize_t i = 0; i < n; ++i) {
            ProtocolByte(b, buf[i], now);
            LineTakeAnswers(b);
        }
        if (!LineUp(line)) return;
    }
}

void LineCountOpens(Line& line)
{
    if (line.watch < 0) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(line.watch, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if ((e->mask & IN_OPEN) != 0) ++line.opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void LineRemoveLink(const Line& line)
{
    if (line.linkPath.empty() || line.ptyPath.empty()) return;
    char target[256] = {};
    ssize_t n = readlink(line.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && line.ptyPath == std::string(target, static_cast<size_t>(n))) unlink(line.linkPath.c_str());
}

}  // namespace boardsim
