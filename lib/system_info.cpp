// system_info.cpp - system and board information: constants of the library,
// processor, memory and process figures from shell commands, the uptime from
// sysinfo, and the board's version over the board exchange.
//
// Depends on: system.cpp (OSExecute), board (the exchange), serial (SERInit).
#include <sys/sysinfo.h>  // Required for: sysinfo

#include <cstdio>   // Required for: snprintf
#include <cstring>  // Required for: memset, memcpy, strnlen

#include "board_internal.h"
#include "message_internal.h"
#include "serial.h"
#include "system.h"

int OSInitialised = 0;

namespace {

constexpr const char* kVersion = "1.0";
constexpr const char* kMachineName = "Talvik";
constexpr const char* kVoltage = "5V";
constexpr int kMiscValue = 3072;
constexpr int kMachineSpeed = 700000000;
constexpr uint8_t kVersionCommand = 0xF6;

// The character class is quoted: unquoted, the shell would match it against
// one-letter file names in the working directory.
constexpr const char* kCpuNameCommand = "cat /proc/cpuinfo | grep Processor | cut -d ':' -f2 | head -n1";
constexpr const char* kCpuSpeedCommand = "cat /proc/cpuinfo | grep BogoMIPS | cut -d ':' -f2 | head -n1";
constexpr const char* kMemTotalCommand =
    "cat /proc/meminfo | grep MemTotal: | cut -d ':' -f2 | tr -s '[:space:]' | cut -d ' ' -f2";
constexpr const char* kMemFreeCommand =
    "cat /proc/meminfo | grep MemFree: | cut -d ':' -f2 | tr -s '[:space:]' | cut -d ' ' -f2";
constexpr const char* kProcessCountCommand = "ps aux | wc -l";

// `text` into a field of `width` bytes: cut to width - 1, the rest zero.
void Fill(char* field, size_t width, const char* text)
{
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width - 1));
}

// A command's output into a field.
void FillFrom(char* field, size_t width, const char* command)
{
    Fill(field, width, OSExecute(command));
}

}  // namespace

int OSVersion(char* buffer)
{
    Fill(buffer, OS_VERSION_SIZE, kVersion);
    return 0;
}

int OSVersionIO(char* buffer)
{
    if (OSInitialised == 0) {
        if (SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) != 0) return 1;
        OSInitialised = 1;
    }
    if (talvik::BOARDProbe() != 0) {
        talvik::BOARDFaultMessage(talvik::kMessageError, "BOARD_VER: Timeout!!!\n");
        OSInitialised = 0;
        return 1;
    }
    (void)talvik::BOARDSend(kVersionCommand);
    uint8_t reply[OS_VERSION_IO_SIZE] = {};
    // A reply cut short is as missing as one whose prompt never came.
    if (talvik::BOARDWaitPrompt() != 0 || talvik::BOARDRead(reply, sizeof reply) != sizeof reply) {
        std::memcpy(buffer, reply, sizeof reply);
        talvik::BOARDFaultMessage(talvik::kMessageFault, "BOARD_VER: Timeout Receive!!!\n");
        return -1;
    }
    std::memcpy(buffer, reply, sizeof reply);
    return 0;
}

int OSMachineSpeed(void)
{
    return kMachineSpeed;
}

int OSMachineType(void)
{
    return 1;
}

int OSMachineName(char* buffer)
{
    Fill(buffer, OS_MACHINE_NAME_SIZE, kMachineName);
    return 1;
}

int OSMachineID(void)
{
    return 1;
}

int OSError(const char* text, int number, char flag)
{
    (void)text;
    (void)number;
    (void)flag;
    return 0;
}

int OSInfoCPU(char* buffer)
{
    // Fields 1 and 3 the processor name, 4 and 2 its BogoMIPS figure, in this order.
    constexpr struct {
        size_t field;
        const char* command;
    } FILLS[] = {{0, kCpuNameCommand}, {2, kCpuNameCommand}, {3, kCpuSpeedCommand}, {1, kCpuSpeedCommand}};
    for (const auto& fill : FILLS) FillFrom(buffer + fill.field * OS_CPU_FIELD, OS_CPU_FIELD, fill.command);
    return 0;
}

int OSInfoMem(char* buffer)
{
    FillFrom(buffer + OS_MEM_PROCS, OS_MEM_TOTAL - OS_MEM_PROCS, kProcessCountCommand);
    FillFrom(buffer + OS_MEM_TOTAL, OS_MEM_FREE - OS_MEM_TOTAL, kMemTotalCommand);
    FillFrom(buffer + OS_MEM_FREE, OS_MEM_SIZE - OS_MEM_FREE, kMemFreeCommand);
    return 0;
}

int OSInfoProc(char* buffer)
{
    FillFrom(buffer, OS_PROC_SIZE, kProcessCountCommand);
    return 0;
}

int OSInfoMisc(char* buffer)
{
    struct sysinfo info {};
    sysinfo(&info);
    char uptime[100];
    std::snprintf(uptime, sizeof uptime, "%ld", info.uptime);
    Fill(buffer + OS_MISC_UPTIME, OS_MISC_VOLTAGE - OS_MISC_UPTIME, uptime);
    Fill(buffer + OS_MISC_VOLTAGE, OS_MISC_VALUE - OS_MISC_VOLTAGE, kVoltage);
    const int value = kMiscValue;
    std::memcpy(buffer + OS_MISC_VALUE, &value, sizeof value);
    return 0;
}
