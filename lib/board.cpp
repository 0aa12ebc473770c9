// board.cpp - the one command exchange with the I/O board on interface 1.
//
// Probe, command byte and fields, skip to the reply's prompt, reply bytes.
// The callers (sensors, drive, board version) keep their own messages.
// A board that has failed a probe gets a short allowance until it answers
// again, so that a silent board does not freeze a program for 10 s an exchange.
// Depends on: serial (SERProbe, SERSendChar, SERReceive).
#include "board_internal.h"

#include <chrono>  // Required for: the silence limit of the prompt wait
#include <vector>  // Required for: the frame of one command

#include "serial.h"
#include "serial_internal.h"

namespace {

constexpr unsigned char kPrompt = '>';

// Whether the last probe failed. A board that has just answered nothing for
// 10 s is not waited for that long again: the following probes (each on a
// port opened anew) give up after 0.2 s, short enough for the seven readings
// of a calibration point to take under 2 s, until one of them gets the prompt. A board that resets when its port opens
// needs the full allowance, which every probe gets again once the board has answered.
bool BoardFailed = false;
constexpr std::chrono::milliseconds kFailedBoardSilence{200};

}  // namespace

int talvik::BOARDProbe(void)
{
    const int result =
        talvik::SERProbe(talvik::kBoardInterface, BoardFailed ? kFailedBoardSilence : talvik::kSerProbeSilence);
    BoardFailed = result != 0;
    return (result == 0) ? 0 : 1;
}

int talvik::BOARDSend(uint8_t command, std::initializer_list<talvik::BoardField> fields)
{
    std::vector<uint8_t> frame{command};
    for (const talvik::BoardField& field : fields) {
        const auto value = static_cast<unsigned>(field.value);  // two's complement for negatives
        if (field.bits == 16) frame.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        frame.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    for (uint8_t byte : frame)
        if (SERSendChar(talvik::kBoardInterface, static_cast<char>(byte)) != 0) return 1;
    return 0;
}

int talvik::BOARDWaitPrompt(void)
{
    // As in the probe: a board that has gone silent ends the wait long before
    // 1000 reads of half a second each.
    auto lastByte = std::chrono::steady_clock::now();
    for (int reads = 0; reads < talvik::kBoardPromptReads; ++reads) {
        uint8_t byte = 0;
        if (SERReceive(talvik::kBoardInterface, &byte, 1) == 1) {
            if (byte == kPrompt) return 0;
            lastByte = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastByte >= talvik::kSerProbeSilence) {
            break;
        }
    }
    return -1;
}

size_t talvik::BOARDRead(uint8_t* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const size_t left = size - got;
        const int ask = (left > 4096) ? 4096 : static_cast<int>(left);
        const int count = SERReceive(talvik::kBoardInterface, buffer + got, ask);
        if (count <= 0) break;  // nothing within the line's read time-out
        got += static_cast<size_t>(count);
    }
    return got;
}
