// bench_reading.h - one distance reading as the sensor module makes it, through
// the board exchange: probe, 0xF0 and the sensor number, the prompt, four
// digits up to the closing '>'. The board is set to answer 1234. Shared by the
// board and view benchmarks, which time it.
// Depends on: the board exchange and the serial link of the library.
#pragma once

#include <cstdint>  // Required for: uint8_t
#include <string>   // Required for: std::string

#include "board_internal.h"
#include "serial.h"

namespace bench {

inline constexpr uint8_t kPsdCommand = 0xF0;
inline constexpr int kSensor = 2;

// One reading; false when any step failed or the digits were not 1234.
inline bool Reading()
{
    if (talvik::BOARDProbe() != 0) return false;
    if (talvik::BOARDSend(kPsdCommand, {{kSensor, 8}}) != 0) return false;
    if (talvik::BOARDWaitPrompt() != 0) return false;
    char digits[5] = {};
    for (int i = 0; i < 5; ++i) {
        int c = SERReceiveChar(talvik::kBoardInterface);
        if (c == '>') return i == 4 && std::string(digits) == "1234";
        if (i < 4) digits[i] = static_cast<char>(c);
    }
    return false;
}

}  // namespace bench
