// fuzz_sim_curve.cpp - libFuzzer target: the simulator's sensor curve file,
// read by CurveLoad, then used both ways (distance to raw reading and back).
// A raw reading must lie in the board's 12-bit range.
// Depends on: the simulator's library (sim_support.h), libFuzzer.
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "sim_support.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gPath = fuzzsim::InputFile("fuzz_sim_curve");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boardsim::Board& b = fuzzsim::Reset();
    fuzzsim::WriteInput(gPath, data, size);
    std::string error;
    if (!boardsim::CurveLoad(gPath, &b.curve, &error)) {
        if (error.empty()) abort();  // a refusal says why
        return 0;
    }
    for (double mm : {-5.0, 0.0, 1.0, 10.0, 79.5, 300.0, 1000.0, 1e9}) {
        for (int raw : {boardsim::PsdRawNoiseless(b.curve, mm), boardsim::PsdRawFromDistance(b.curve, mm, b.world.rng)})
            if (raw < 0 || raw > 4095) abort();
    }
    for (double raw : {0.0, 1.0, 100.0, 2047.5, 4095.0, 5000.0})
        if (std::isnan(boardsim::PsdDistanceFromRaw(b.curve, raw))) abort();
    return 0;
}
