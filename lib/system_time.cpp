// system_time.cpp - a program's pause and time, on the library's one clock.
// Depends on: clock (ClockPause, ClockNow).
#include "clock_internal.h"
#include "system.h"

int OSWait(int milliseconds)
{
    return talvik::ClockPause(std::chrono::milliseconds(milliseconds)) ? 0 : 1;
}

long long OSGetTime(void)
{
    return static_cast<long long>(talvik::ClockNow() / 1000000);
}
