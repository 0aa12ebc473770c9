// fuzz_board.cpp - libFuzzer target: the I/O board's side of the serial line
// played from the input, through the real exchange code (probe, command byte
// and fields, prompt, reply) of the sensor, drive and board-version calls.
//
// Input: bytes 0 and 1 choose five calls (three bits each); the rest is a
// series of chunks, each a length byte (1 to 256 bytes follow) and its bytes.
// A feeder thread holds the master side of a pseudo-terminal whose slave is
// the board's port: each time the library writes (a probe's carriage return,
// a command) or has waited 1 ms, it sends the next chunk; when none is left it
// closes the master, so every later read ends at once, as after a hang-up.
// The port's path (USBPATH1) is a link in a temporary folder that the feeder
// points at nothing before it closes the master: a re-opened port can never
// be another program's pseudo-terminal that takes over the number. Each
// result must be one the call's header allows.
// Depends on: the talvik library (psd_sensors, vomega, system, serial), board_calls_support.h, libFuzzer.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_calls_support.h"
#include "fuzz_support.h"
#include "psd_sensors.h"
#include "serial.h"
#include "system.h"
#include "vomega.h"

namespace {

std::string gPort;  // the link that is the board's port

// Points the port's link at `target` in one step.
void PointPort(const char* target)
{
    const std::string next = gPort + ".next";
    unlink(next.c_str());
    if (symlink(target, next.c_str()) != 0 || rename(next.c_str(), gPort.c_str()) != 0) abort();
}

class Feeder {
  public:
    Feeder(int master, std::vector<std::string_view> chunks)
        : master_(master), chunks_(std::move(chunks)), thread_([this] { Run(); })
    {
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

  private:
    void Run()
    {
        size_t next = 0;
        while (next < chunks_.size() && !stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN) != 0) {
                char drop[256];
                while (read(master_, drop, sizeof drop) > 0) {
                }
            }
            std::string_view c = chunks_[next++];
            while (!c.empty()) {
                ssize_t n = write(master_, c.data(), c.size());
                if (n <= 0) break;
                c.remove_prefix(static_cast<size_t>(n));
            }
        }
        PointPort("/nonexistent/board");
        close(master_);  // the line hangs up: reads on the port end at once
    }

    int master_;
    std::vector<std::string_view> chunks_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void Call(int op, int index)
{
    using fuzz::BoardQuery;
    char version[OS_VERSION_IO_SIZE + 1] = {};
    switch (op) {
    case 0:
        fuzz::QueryChecked(BoardQuery::kPsdRaw, index);
        break;
    case 1:
        (void)PSDGet(index % 3 + 1);
        break;
    case 2:
        fuzz::QueryChecked(BoardQuery::kSpeed, index);
        break;
    case 3:
        fuzz::QueryChecked(BoardQuery::kPosition, index);
        break;
    case 4:
        fuzz::QueryChecked(BoardQuery::kRemain, index);
        break;
    case 5:
        fuzz::QueryChecked(BoardQuery::kDone, index);
        break;
    case 6:
        if (!fuzz::In(OSVersionIO(version), -1, 1)) abort();
        break;
    default:
        if (!fuzz::In(VWSetSpeed(200, -45), 0, 1)) abort();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string root = fuzz::MakeRoot("fuzz_board");
    std::ofstream(root + "/home/pi/talvik/bin/hdt.txt") << fuzz::kBoardHdt;
    gPort = root + "/board";
    std::snprintf(USBPATH1, SER_PATH_SIZE, "%s", gPort.c_str());
    SERPathInit = 1;  // the port is the pseudo-terminal below, not a USB scan
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const unsigned ops = static_cast<unsigned>(data[0]) | (static_cast<unsigned>(data[1]) << 8);
    std::vector<std::string_view> chunks;
    const char* bytes = reinterpret_cast<const char*>(data);
    for (size_t i = 2; i < size;) {
        size_t length = static_cast<size_t>(data[i]) + 1;
        ++i;
        if (length > size - i) length = size - i;
        if (length == 0) break;
        chunks.emplace_back(bytes + i, length);
        i += length;
    }

    int master = -1, slave = -1;
    char path[64] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) != 0) abort();
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);  // no echo of the board's bytes before the library sets the line up
    fcntl(master, F_SETFL, O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    PointPort(path);

    // Every module starts over, as after a failed probe.
    SERClose(1);
    PSDInitialised = 0;
    VWInitialised = 0;
    OSInitialised = 0;

    FILE* savedErr = stderr;
    FILE* savedOut = stdout;
    stderr = fuzz::Quiet();
    stdout = fuzz::Quiet();
    {
        Feeder feeder(master, std::move(chunks));
        for (int k = 0; k < 5; ++k) Call(static_cast<int>((ops >> (3 * k)) & 7), k);
    }
    SERClose(1);
    close(slave);
    stderr = savedErr;
    stdout = savedOut;
    return 0;
}
