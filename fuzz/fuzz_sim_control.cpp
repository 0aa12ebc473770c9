// fuzz_sim_control.cpp - libFuzzer target: the simulator's control commands
// (the lines a test or a robot builder types on its standard input), each
// line of the input answered by ControlLine. Every answer is one line that
// begins with "ok" or "error". The line to the library stays down; `open`
// (which makes a real pseudo-terminal) is passed over, `load` and `snapshot`
// use one file of this target's own whatever they name, and a `step`
// of more than ten simulated seconds is cut to ten so that an input stays quick.
// Depends on: the simulator's library (sim_support.h), libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "control.h"
#include "sim_support.h"

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gFile = fuzzsim::InputFile("fuzz_sim_control");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    boardsim::Board& b = fuzzsim::Reset();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool quit = false;
    while (!input.empty() && !quit) {
        const size_t end = input.find('\n');
        std::string line(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        const size_t first = line.find_first_not_of(" \t");
        const std::string word = first == std::string::npos ? "" : line.substr(first, 4);
        if (word == "open") continue;
        if (word == "step" && line.size() > first + 10) line = "step 10000";
        if (word == "load") line = "load " + gFile;
        if (word == "snap") line = "snapshot " + gFile + ".svg";
        const std::string reply = boardsim::ControlLine(b, line, &quit);
        if (reply.compare(0, 2, "ok") != 0 && reply.compare(0, 5, "error") != 0) abort();
        if (reply.find('\n') != std::string::npos) abort();
        fuzzsim::gNow += 0.001;
    }
    return 0;
}
