// line.cpp - the board's serial line: a pseudo-terminal whose slave side the
// robot library opens (through the --link path), hang-up and come-back, and
// the pacing of what the board sends at the rate of a real 115200 baud line.
// Depends on: boardsim.h (protocol), openpty from libutil.
#include "boardsim.h"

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

Line gLine;

namespace {

constexpr size_t kOutLimit = 1 << 20;  // bytes queued for a client that never reads
constexpr size_t kReadsKept = 64;      // sizes of the client's last reads that `get reads` shows

// Watches the pty's device node for opens: a client that opens its port more
// than once (a board that resets on open would reset each time) shows in `get opens`.
void WatchOpens()
{
    if (gLine.watch >= 0) close(gLine.watch);
    gLine.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closes watched too: the kernel merges an event with an identical one
    // still queued, so only open-close-open shows as two opens.
    if (gLine.watch >= 0 && inotify_add_watch(gLine.watch, gLine.ptyPath.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(gLine.watch);
        gLine.watch = -1;
    }
}

// Points the link at the pty: a new link beside it, renamed over the old one,
// so that a client re-opening by path never finds it missing.
bool PointLink(std::string* error)
{
    if (gLine.linkPath.empty()) return true;
    std::string tmp = gLine.linkPath + ".new." + std::to_string(getpid());
    unlink(tmp.c_str());
    if (symlink(gLine.ptyPath.c_str(), tmp.c_str()) != 0 || rename(tmp.c_str(), gLine.linkPath.c_str()) != 0) {
        *error = "cannot link " + gLine.linkPath + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

void CloseFds()
{
    if (gLine.master >= 0) close(gLine.master);
    if (gLine.slave >= 0) close(gLine.slave);
    gLine.master = -1;
    gLine.slave = -1;
}

}  // namespace

bool LineOpen(std::string* error)
{
    CloseFds();
    termios tio{};
    cfmakeraw(&tio);  // no echo of the board's own bytes before the client sets the line up
    cfsetspeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    char name[256] = {};
    if (openpty(&gLine.master, &gLine.slave, name, &tio, nullptr) != 0) {
        *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    fcntl(gLine.master, F_SETFD, FD_CLOEXEC);
    fcntl(gLine.slave, F_SETFD, FD_CLOEXEC);
    fcntl(gLine.master, F_SETFL, fcntl(gLine.master, F_GETFL) | O_NONBLOCK);
    gLine.ptyPath = name;
    WatchOpens();
    gLine.out.clear();
    gLine.outPos = 0;
    gLine.blocked = false;
    gLine.reopenAt = -1;
    gLine.hangupWhenSent = false;
    gLine.hangupAt = -1;
    ProtocolReset();
    return PointLink(error);
}

void LineHangup(long ms)
{
    // A device that is unplugged leaves no node behind: the link goes too, so that
    // it never resolves to a pty number that another process has taken since.
    LineRemoveLink();
    CloseFds();  // the client's descriptor now sees the hang-up
    gLine.out.clear();
    gLine.outPos = 0;
    gLine.hangupWhenSent = false;
    gLine.hangupAt = -1;
    ProtocolReset();
    gLine.reopenAt = ms >= 0 ? Now() + static_cast<double>(ms) / 1000.0 : -1;
}

void LineHangupWhenSent(long ms)
{
    gLine.hangupWhenSent = true;
    gLine.hangupMs = ms;
}

double LineTimers(double now)
{
    if (LineUp() && gLine.hangupAt >= 0 && now >= gLine.hangupAt) LineHangup(gLine.hangupMs);
    if (!LineUp() && gLine.reopenAt >= 0 && now >= gLine.reopenAt) {
        std::string error;
        if (!LineOpen(&error)) {
            std::fprintf(stderr, "boardsim: %s\n", error.c_str());
            gLine.reopenAt = now + 0.1;  // try again shortly
        }
    }
    double next = -1;
    for (double t : {gLine.hangupAt, gLine.reopenAt})
        if (t >= 0 && (next < 0 || t < next)) next = t;
    return next;
}

bool LineUp()
{
    return gLine.master >= 0;
}

void LineSend(const std::vector<uint8_t>& bytes)
{
    if (!LineUp()) return;
    if (gLine.out.size() - gLine.outPos + bytes.size() > kOutLimit) return;  // nobody reads: drop
    // The first byte after an idle spell goes at once; the line's rate counts from there.
    if (gLine.outPos >= gLine.out.size()) gLine.nextSend = std::max(gLine.nextSend, Now());
    gLine.out.insert(gLine.out.end(), bytes.begin(), bytes.end());
}

void LineSend(uint8_t byte)
{
    LineSend(std::vector<uint8_t>{byte});
}

double LineWrite(double now)
{
    if (!LineUp()) return -1;
    while (gLine.outPos < gLine.out.size()) {
        if (gLine.paceUs > 0 && now < gLine.nextSend) return gLine.nextSend;
        // Paced: one byte per write, as a UART hands them over; else all at once.
        size_t count = gLine.paceUs > 0 ? 1 : gLine.out.size() - gLine.outPos;
        ssize_t n = write(gLine.master, gLine.out.data() + gLine.outPos, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            gLine.blocked = (errno == EAGAIN || errno == EWOULDBLOCK);
            if (!gLine.blocked) {  // the line is broken: forget what was queued
                gLine.out.clear();
                gLine.outPos = 0;
            }
            return -1;
        }
        gLine.blocked = false;
        gLine.outPos += static_cast<size_t>(n);
        if (gLine.paceUs > 0) {
            // Keep the average rate of the line: a late wake-up is made up by the next byte.
            double pace = static_cast<double>(gLine.paceUs) / 1e6;
            gLine.nextSend = std::max(gLine.nextSend + pace, now);
        }
    }
    gLine.out.clear();
    gLine.outPos = 0;
    if (gLine.hangupWhenSent) {
        // A moment's grace, so the last bytes reach the client before the line drops.
        gLine.hangupWhenSent = false;
        gLine.hangupAt = now + 0.02;
    }
    return -1;
}

void LineRead(double now)
{
    if (!LineUp()) return;
    uint8_t buf[512];
    for (;;) {
        ssize_t n = read(gLine.master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        gLine.reads.push_back(static_cast<size_t>(n));
        if (gLine.reads.size() > kReadsKept) gLine.reads.erase(gLine.reads.begin());
        for (ssize_t i = 0; i < n; ++i) ProtocolByte(buf[i], now);
        if (!LineUp()) return;
    }
}

void LineCountOpens()
{
    if (gLine.watch < 0) return;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(gLine.watch, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if ((e->mask & IN_OPEN) != 0) ++gLine.opens;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

void LineRemoveLink()
{
    if (gLine.linkPath.empty() || gLine.ptyPath.empty()) return;
    char target[256] = {};
    ssize_t n = readlink(gLine.linkPath.c_str(), target, sizeof target - 1);
    if (n > 0 && gLine.ptyPath == std::string(target, static_cast<size_t>(n))) unlink(gLine.linkPath.c_str());
}

}  // namespace boardsim
