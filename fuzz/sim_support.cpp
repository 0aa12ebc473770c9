// sim_support.cpp - the clock and the fresh start of the simulator's fuzz
// targets (see sim_support.h). Depends on: the simulator's sources.
#include "sim_support.h"

#include "fuzz_support.h"

#include <cstdio>      // Required for: FILE, fclose
#include <cstdlib>     // Required for: atexit
#include <filesystem>  // Required for: remove

namespace fuzzsim {

double gNow = 0;

void Reset()
{
    if (boardsim::gBoard.log != nullptr) std::fclose(boardsim::gBoard.log);
    boardsim::gBoard = boardsim::Board{};
    boardsim::gWorld = boardsim::World{};
    boardsim::gFurniture = boardsim::Furniture{};
    boardsim::gCurve.clear();
    boardsim::ProtocolReset();
    boardsim::gLine.out.clear();
    boardsim::gLine.outPos = 0;
    boardsim::WorldStart();
    gNow = 0;
}

std::string InputFile(const char* name)
{
    static std::string path;
    path = fuzz::TempFolder() + "/" + name + "." + std::to_string(getpid());
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path + ".svg", ignored);
    });
    return path;
}

}  // namespace fuzzsim

double boardsim::Now()
{
    return fuzzsim::gNow;
}
