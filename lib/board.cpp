// board.cpp - the one command exchange with the I/O board on interface 1.
//
// Probe, command byte and fields, skip to the reply's prompt, reply bytes.
// The callers (sensors, drive, board version) keep their own messages.
// Depends on: serial (SERCheck, SERSendChar, SERReceive).
#include "board.h"

#include <chrono>  // Required for: the silence limit of the prompt wait
#include <vector>  // Required for: the frame of one command

#include "serial.h"

namespace {

constexpr unsigned char PROMPT = '>';
// As in the probe: a board that has gone silent ends the wait long before
// 1000 reads of half a second each.
constexpr auto SILENCE_LIMIT = std::chrono::seconds(10);

}  // namespace

int BOARDProbe(void)
{
    return (SERCheck(BOARD_INTERFACE) == 0) ? 0 : 1;
}

int BOARDSend(uint8_t command, std::initializer_list<BoardField> fields)
{
    std::vector<uint8_t> frame{command};
    for (const BoardField& field : fields) {
        const auto value = static_cast<unsigned>(field.value);  // two's complement for negatives
        if (field.bits == 16) frame.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
        frame.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    for (uint8_t byte : frame)
        if (SERSendChar(BOARD_INTERFACE, static_cast<char>(byte)) != 0) return 1;
    return 0;
}

int BOARDWaitPrompt(void)
{
    auto lastByte = std::chrono::steady_clock::now();
    for (int reads = 0; reads < BOARD_PROMPT_READS; ++reads) {
        uint8_t byte = 0;
        if (SERReceive(BOARD_INTERFACE, &byte, 1) == 1) {
            if (byte == PROMPT) return 0;
            lastByte = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastByte >= SILENCE_LIMIT) {
            break;
        }
    }
    return -1;
}

size_t BOARDRead(uint8_t* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const size_t left = size - got;
        const int ask = (left > 4096) ? 4096 : static_cast<int>(left);
        const int count = SERReceive(BOARD_INTERFACE, buffer + got, ask);
        if (count <= 0) break;  // nothing within the line's read time-out
        got += static_cast<size_t>(count);
    }
    return got;
}
