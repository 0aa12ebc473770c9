// board_calls_support.h - what the two board targets share: the sensor and
// drive calls that read a reply, each held to the results its header allows.
// fuzz_board makes them over a pseudo-terminal, fuzz_board_reply in process.
// Depends on: psd_sensors.h, vomega.h, fuzz_support.h (In).
#pragma once

#include <stdlib.h>  // Required for: abort

#include "fuzz_support.h"
#include "psd_sensors.h"
#include "vomega.h"

namespace fuzz {

enum class BoardQuery { kPsdRaw, kSpeed, kPosition, kRemain, kDone };

// Makes the call (for the sensor, number `index` % 3 + 1) and aborts on a
// result its header does not allow.
inline void QueryChecked(BoardQuery query, int index)
{
    int a = 0, b = 0, c = 0;
    switch (query) {
    case BoardQuery::kPsdRaw:
        if (!In(PSDGetRaw(index % 3 + 1), -999, 9999)) abort();  // four characters of a number, or -1
        break;
    case BoardQuery::kSpeed:
        if (!In(VWGetSpeed(&a, &b), -1, 1)) abort();
        break;
    case BoardQuery::kPosition:
        if (!In(VWGetPosition(&a, &b, &c), -1, 1)) abort();
        break;
    case BoardQuery::kRemain:
        if (!In(VWRemain(), -1, 65535)) abort();
        break;
    case BoardQuery::kDone:
        if (!In(VWDone(), -1, 255)) abort();
        break;
    }
}

}  // namespace fuzz
