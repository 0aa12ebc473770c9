// bench_reading.h - one distance reading as the sensor module makes it, through
// the board exchange: probe, 0xF0 and the sensor number, the prompt, four
// digits up to the closing '>'. The board is set to answer 1234 (SetReading).
// Shared by the board and view benchmarks, which time it.
// Depends on: the board exchange and the serial link of the library, boardsim_child.h (BoardSim).
#pragma once

#include <cstdint>  // Required for: uint8_t
#include <string>   // Required for: std::string

#include "board_internal.h"
#include "boardsim_child.h"
#include "serial.h"

namespace bench {

inline constexpr uint8_t kPsdCommand = 0xF0;
inline constexpr int kSensor = 2;
inline constexpr const char* kDigits = "1234";

// Has the board answer kDigits for the sensor; false when it is not up or did not take it.
inline bool SetReading(testkit::BoardSim& board)
{
    return board.Ready() && board.Control("psd " + std::to_string(kSensor) + " " + kDigits).rfind("ok", 0) == 0;
}

// One reading; false when any step failed or the digits were not 1234.
inline bool Reading()
{
    if (talvik::BOARDProbe() != 0) return false;
    if (talvik::BOARDSend(kPsdCommand, {{kSensor, 8}}) != 0) return false;
    if (talvik::BOARDWaitPrompt() != 0) return false;
    char digits[5] = {};
    return talvik::BOARDReadText(digits, 4) == 4 && std::string(digits) == kDigits;
}

// Opens the link to a board of its own (its root scanned afresh) and makes one reading.
inline bool StartReading()
{
    SERPathInit = 0;
    return SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) == 0 && Reading();
}

}  // namespace bench
