// message.cpp - the library's message lines on standard output, each flushed
// as it is written (see message_internal.h). Depends on: stdio.
#include "message_internal.h"

#include <cstdarg>  // Required for: va_list
#include <cstdio>   // Required for: fputs, puts, vprintf, fflush

void talvik::TalvikMessage(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void talvik::TalvikMessageLine(const char* text)
{
    std::puts(text);
    std::fflush(stdout);
}

void talvik::TalvikMessagef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);  // NOLINT(clang-analyzer-valist.Uninitialized): va_start is just above
    va_end(args);
    std::fflush(stdout);
}
