// clock.cpp - the monotonic clock, counted from the program's start.
// Depends on: clock.h.
#include "clock.h"

#include <chrono>  // Required for: steady_clock

namespace boardsim {

namespace {

const auto START = std::chrono::steady_clock::now();

}  // namespace

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - START).count();
}

}  // namespace boardsim
