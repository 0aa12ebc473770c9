// sim_support.cpp - the clock and the fresh start of the simulator's fuzz
// targets (see sim_support.h). Depends on: the simulator's library.
#include "sim_support.h"

#include "clock.h"
#include "fuzz_support.h"

#include <cstdio>      // Required for: FILE, fclose
#include <cstdlib>     // Required for: atexit, abort
#include <filesystem>  // Required for: remove
#include <fstream>     // Required for: std::ofstream

namespace fuzzsim {

double gNow = 0;

boardsim::Board& TheBoard()
{
    static boardsim::Board board;
    return board;
}

boardsim::Board& Reset()
{
    boardsim::Board& b = TheBoard();
    if (b.protocol.log != nullptr) std::fclose(b.protocol.log);
    const int master = b.line.master;
    b = boardsim::Board{};
    b.line.master = master;
    boardsim::WorldStart(b);
    gNow = 0;
    return b;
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

void WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

}  // namespace fuzzsim

double boardsim::Now()
{
    return fuzzsim::gNow;
}
