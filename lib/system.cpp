// system.cpp - shell commands (popen) and string helpers.
//
// Depends on: the C library's popen/pclose only.
#include "system.h"

#include <cstdio>   // Required for: popen, fgets, pclose
#include <cstring>  // Required for: strlen, memcpy

namespace {

constexpr const char* kFailedToRun = "Failed to run the command";
constexpr int kReadLimit = 1023;  // one read brings at most 1022 characters

char output[OS_OUTPUT_SIZE];

}  // namespace

char* OSExecute(const char* command)
{
    output[0] = '\0';
    FILE* pipe = (command != nullptr) ? popen(command, "r") : nullptr;
    if (pipe == nullptr) {
        std::memcpy(output, kFailedToRun, std::strlen(kFailedToRun) + 1);
        return output;
    }
    // Keep what fits; read on to the end all the same, so that the command
    // never blocks on a full pipe and pclose can wait for it.
    size_t kept = 0;
    size_t total = 0;
    char piece[1024];
    while (std::fgets(piece, kReadLimit, pipe) != nullptr) {
        size_t len = std::strlen(piece);
        total += len;
        size_t room = (OS_OUTPUT_SIZE - 1) - kept;
        size_t take = (len < room) ? len : room;
        std::memcpy(output + kept, piece, take);
        kept += take;
    }
    pclose(pipe);
    // Drop the final character; when the output was cut it lies beyond what
    // was kept, and the kept text is the start of the output less that character.
    if (total == kept && kept > 0) --kept;
    output[kept] = '\0';
    return output;
}

void OSTrimline(char* line)
{
    if (line == nullptr) return;
    for (char* p = line; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') {
            *p = '\0';
            return;
        }
    }
}

void OSStrcpy_n(char* dst, const char* src, unsigned int n)
{
    if (dst == nullptr || src == nullptr) return;
    size_t len = std::strlen(src);
    size_t take = (len <= n) ? len : n;
    std::memmove(dst, src, take);
    dst[take] = '\0';
}
