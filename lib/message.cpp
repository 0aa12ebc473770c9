// message.cpp - the library's message lines, each ended and flushed as it is
// written (see message_internal.h). Depends on: stdio.
#include "message_internal.h"

#include <cstdarg>  // Required for: va_list
#include <cstdio>   // Required for: fwrite, fflush, vsnprintf
#include <string>   // Required for: std::string

namespace {

// Writes `text` as one line in one write: the line end is added where it is missing.
void WriteLine(std::FILE* stream, std::string text)
{
    if (text.empty() || text.back() != '\n') text += '\n';
    // Whatever is waiting on standard output goes first, so the lines keep their order.
    if (stream != stdout) std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void talvik::TalvikMessage(const char* text)
{
    WriteLine(stdout, text != nullptr ? text : "");
}

void talvik::TalvikMessageLine(const char* text)
{
    WriteLine(stdout, std::string(text != nullptr ? text : "") + "\n");
}

void talvik::TalvikMessagef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): va_start is just above
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    WriteLine(stdout, text);
}

void talvik::TalvikError(const char* text)
{
    WriteLine(stderr, text != nullptr ? text : "");
}
