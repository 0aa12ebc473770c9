// sysinfo.cpp - example: the system and board information of the library, in
// the LCD window and on standard output, one line each; the END soft key ends it.
//
// Depends on: the system module (OS* calls), the display and the touch keys.
// Run it against the simulated board: boardsim --sysroot DIR, then
// TALVIK_ROOT=DIR build/bin/sysinfo.
#include <cstdio>   // Required for: printf
#include <cstring>  // Required for: memcpy
#include <string>   // Required for: std::string
#include <utility>  // Required for: std::pair
#include <vector>   // Required for: the lines shown

#include "talvik.h"

namespace {

// A text field as the library filled it; "-" when the platform has no such figure.
std::string Field(const char* field)
{
    std::string text(field);
    size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "-" : text.substr(start);
}

std::vector<std::pair<std::string, std::string>> Gather()
{
    std::vector<std::pair<std::string, std::string>> lines;
    char version[OS_VERSION_SIZE];
    OSVersion(version);
    lines.emplace_back("Library", version);

    char name[OS_MACHINE_NAME_SIZE];
    OSMachineName(name);
    lines.emplace_back("Machine", std::string(name) + " type " + std::to_string(OSMachineType()) + " id " +
                                      std::to_string(OSMachineID()));
    lines.emplace_back("Clock", std::to_string(OSMachineSpeed() / 1000000) + " MHz");

    char cpu[OS_CPU_SIZE];
    OSInfoCPU(cpu);
    lines.emplace_back("CPU", Field(cpu));
    lines.emplace_back("BogoMIPS", Field(cpu + OS_CPU_FIELD));

    char mem[OS_MEM_SIZE];
    OSInfoMem(mem);
    lines.emplace_back("Memory", Field(mem + OS_MEM_TOTAL) + " kB, free " + Field(mem + OS_MEM_FREE) + " kB");
    char proc[OS_PROC_SIZE];
    OSInfoProc(proc);
    lines.emplace_back("Processes", Field(proc));

    char misc[OS_MISC_SIZE];
    OSInfoMisc(misc);
    int value = 0;
    std::memcpy(&value, misc + OS_MISC_VALUE, sizeof value);
    lines.emplace_back("Uptime", Field(misc + OS_MISC_UPTIME) + " s");
    lines.emplace_back("Supply", Field(misc + OS_MISC_VOLTAGE) + " (" + std::to_string(value) + ")");

    char board[OS_VERSION_IO_SIZE];
    std::string boardText = "no answer";
    if (OSVersionIO(board) == 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned char>(board[0]),
                      static_cast<unsigned char>(board[1]), static_cast<unsigned char>(board[2]),
                      static_cast<unsigned char>(board[3]));
        boardText = text;
    }
    lines.emplace_back("IO board", boardText);
    return lines;
}

}  // namespace

int main()
{
    LCDMenu("", "", "", "END");
    LCDSetPrintf(0, 0, "System information");
    int row = 2;
    for (const auto& [label, value] : Gather()) {
        LCDSetPrintf(row++, 0, "%-10s %s", label.c_str(), value.c_str());
        std::printf("%-10s %s\n", label.c_str(), value.c_str());
    }
    std::fflush(stdout);
    KEYWait(KEY4);
    return 0;
}
