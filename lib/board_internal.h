// board_internal.h - internal: the one command exchange with the I/O board.
//
// Every board command (sensor readings, the drive, the board version) runs
// the same steps on serial interface 1: probe until the prompt, send the
// command byte and its fields, and for a query skip up to the next prompt and
// read the reply. The callers keep their own messages and results; this file
// only moves bytes. Not part of the public API.
#pragma once

#include <cstddef>           // Required for: size_t
#include <cstdint>           // Required for: uint8_t
#include <initializer_list>  // Required for: the field lists of BOARDSend

namespace talvik {

// One request field: the low `bits` (8 or 16) of `value`, most significant byte first.
struct BoardField {
    int value;
    int bits;
};

inline constexpr int kBoardInterface = 1;
inline constexpr int kBoardBaud = 115200;
inline constexpr int kBoardPromptReads = 1000;  // reads allowed while waiting for '>'

// Probe the board as SERCheck(1) does. 0 when it answered with the prompt, 1
// otherwise (the failed probe has closed the port, so the next call re-opens it).
// A probe on a board that has not failed yet waits up to 10 s of silence (a
// board that resets when its port opens needs that); once a probe has failed,
// the following ones give up after 0.2 s of silence until the board answers.
int BOARDProbe(void);

// Send the command byte, then each field. 0 when every byte was written, 1 otherwise.
int BOARDSend(uint8_t command, std::initializer_list<BoardField> fields = {});

// Read and drop bytes up to and including the first '>' (at most 1000 reads,
// and no longer than 10 s without any byte). 0 when the prompt came, -1 otherwise.
int BOARDWaitPrompt(void);

// Read exactly `size` reply bytes, going on across reads until all have come or
// one read brings nothing within the line's read time-out. Returns the count read.
size_t BOARDRead(uint8_t* buffer, size_t size);

// Decoding of 16-bit replies, most significant byte first.
inline int BOARDSigned16(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
}
inline int BOARDUnsigned16(const uint8_t* bytes)
{
    return (bytes[0] << 8) | bytes[1];
}

}  // namespace talvik
