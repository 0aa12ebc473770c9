// fuzz_board_reply.cpp - libFuzzer target: the board's replies read in
// process, without a pseudo-terminal and without the line's waits: the
// exchange of board.cpp (prompt wait, reply bytes) and the decoding of the
// sensor and drive calls (psd_sensors.cpp, vomega.cpp), compiled into this
// target, over a stand-in serial link that plays the input.
//
// Input: byte 0 chooses four calls (two bits each); the rest is a series of
// chunks, each a length byte (1 to 64 bytes follow) and its bytes. Each read
// of the link hands over at most the rest of the current chunk; an empty
// chunk list reads as silence (a read that brings nothing), and a probe after
// the input has run out fails, as on a board that has gone. Each result must
// be one the call's header allows.
//
// The stand-in takes the place of serial.cpp's functions that those three
// files call (SERInit, SERClose, SERSendAll, SERReceiveBefore, SERProbe, the
// interrupt, which is never set here, and the port's SERType and fd); when
// they call another one, this target does not link and the stand-in grows.
// The end-to-end target over a pseudo-terminal is fuzz_board.
// Depends on: board.cpp, psd_sensors.cpp, vomega.cpp and the rest of the talvik library,
// board_calls_support.h, serial_internal.h (the calls it stands in for), libFuzzer.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "board_calls_support.h"
#include "fuzz_support.h"
#include "psd_sensors.h"
#include "serial.h"
#include "serial_internal.h"
#include "serial_interrupt_internal.h"
#include "vomega.h"

namespace {

// The board's side of the link for one input.
struct Link {
    std::vector<std::string_view> chunks;
    size_t chunk = 0;
    size_t at = 0;  // in the current chunk
    bool Exhausted() const { return chunk >= chunks.size(); }
};
Link gLink;

void Call(int op, int index)
{
    using fuzz::BoardQuery;
    switch (op) {
    case 0:
        fuzz::QueryChecked(BoardQuery::kPsdRaw, index);
        break;
    case 1:
        fuzz::QueryChecked(BoardQuery::kSpeed, index);
        break;
    case 2:
        fuzz::QueryChecked(BoardQuery::kPosition, index);
        break;
    default:
        fuzz::QueryChecked(BoardQuery::kRemain, index);
        fuzz::QueryChecked(BoardQuery::kDone, index);
        break;
    }
}

}  // namespace

// The stand-in serial link: the port's state and the calls of the exchange.
int SERType = 0;
int fd = -1;

int SERInit(int interface, int, int)
{
    SERType = interface;
    fd = 3;
    return 0;
}
int SERClose(int)
{
    fd = -1;
    return 0;
}
int talvik::SERSendAll(int, const uint8_t*, size_t)
{
    return 0;
}
int talvik::SERReceiveBefore(int, uint8_t* buffer, size_t size, std::chrono::steady_clock::time_point)
{
    if (gLink.Exhausted() || buffer == nullptr || size < 1) return 0;
    std::string_view c = gLink.chunks[gLink.chunk].substr(gLink.at);
    const size_t n = std::min(c.size(), size);
    std::copy(c.begin(), c.begin() + static_cast<long>(n), buffer);
    gLink.at += n;
    if (gLink.at >= gLink.chunks[gLink.chunk].size()) {
        ++gLink.chunk;
        gLink.at = 0;
    }
    return static_cast<int>(n);
}
// A probe that gets its prompt has read off what the line owed.
int talvik::SERProbe(int, std::chrono::milliseconds, std::chrono::steady_clock::time_point, talvik::LineOwed* owed)
{
    if (gLink.Exhausted()) return 1;
    if (owed != nullptr) *owed = talvik::LineOwed{};
    return 0;
}
void talvik::SERAllowInterrupt() {}
void talvik::SERInterrupt(bool) {}
bool talvik::SERInterrupted()
{
    return false;
}
void talvik::SERWatch(SERWatchCall) {}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string root = fuzz::MakeRoot("fuzz_board_reply");
    std::ofstream(root + "/home/pi/talvik/bin/hdt.txt") << fuzz::kBoardHdt;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    gLink = Link{};
    const char* bytes = reinterpret_cast<const char*>(data);
    for (size_t i = 1; i < size;) {
        size_t length = static_cast<size_t>(data[i] & 63) + 1;
        ++i;
        if (length > size - i) length = size - i;
        if (length == 0) break;
        gLink.chunks.emplace_back(bytes + i, length);
        i += length;
    }
    // Every module starts over, as after a failed probe.
    PSDInitialised = 0;
    VWInitialised = 0;

    FILE* savedErr = stderr;
    FILE* savedOut = stdout;
    stderr = fuzz::Quiet();
    stdout = fuzz::Quiet();
    for (int k = 0; k < 4; ++k) Call((data[0] >> (2 * k)) & 3, k);
    stderr = savedErr;
    stdout = savedOut;
    return 0;
}
