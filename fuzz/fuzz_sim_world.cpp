// fuzz_sim_world.cpp - libFuzzer target: the simulator's world file (room,
// furniture, robot), read by WorldRead and put in place by WorldApply, then
// the robot's three sensors measured in it. A file that is read must leave
// the robot inside the room and every sensor distance at 0 or more.
// Depends on: the simulator's library (sim_support.h, worldfile.h), libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "sim_support.h"
#include "worldfile.h"

namespace {

std::string gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gPath = fuzzsim::InputFile("fuzz_sim_world");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boardsim::Board& b = fuzzsim::Reset();
    fuzzsim::WriteInput(gPath, data, size);
    boardsim::WorldDescription d;
    std::string error;
    if (!boardsim::WorldRead(gPath, &d, &error)) {
        if (error.empty()) abort();  // a refusal says why
        return 0;
    }
    boardsim::WorldApply(b, d);
    const boardsim::Pose& p = b.world.pose;
    if (!(p.x >= 0 && p.x <= b.world.width && p.y >= 0 && p.y <= b.world.height)) abort();
    for (int n = 1; n <= boardsim::kPsdCount; ++n)
        if (!(boardsim::WorldPsdDistance(b, n) >= 0)) abort();
    return 0;
}
