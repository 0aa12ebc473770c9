// message.cpp - the library's one message handler (see message.h): every
// message reaches it here, once; TALVIK_QUIET drops the notes before it.
// Depends on: stdio, the environment.
#include "message_internal.h"

#include <cstdarg>  // Required for: va_list
#include <cstdio>   // Required for: fputs, fflush, vsnprintf
#include <cstdlib>  // Required for: getenv
#include <cstring>  // Required for: strcmp
#include <mutex>    // Required for: std::mutex, std::lock_guard
#include <string>
#include <utility>  // Required for: std::move

namespace {

struct MessageSink {
    std::mutex lock;  // a handler may be set from another thread than the one that reports
    TalvikMessageHandler handler = TalvikPrintMessage;
    void* user = nullptr;
};

MessageSink& Sink()
{
    static MessageSink& sink = *new MessageSink;  // messages may come from static destructors at exit
    return sink;
}

bool Quiet()
{
    const char* quiet = std::getenv("TALVIK_QUIET");
    return quiet != nullptr && quiet[0] != '\0' && std::strcmp(quiet, "0") != 0;
}

// One message is one line: a text without a line end gets one, so that a
// message never runs into the next one (on either stream, when both go to one
// terminal or log, nor in a handler's collection).
void Deliver(int kind, std::string text)
{
    if ((kind & TALVIK_MESSAGE_ERROR) == 0 && Quiet()) return;
    if (text.empty() || text.back() != '\n') text += '\n';
    TalvikMessageHandler handler = nullptr;
    void* user = nullptr;
    {
        MessageSink& sink = Sink();
        std::lock_guard<std::mutex> hold(sink.lock);
        handler = sink.handler;
        user = sink.user;
    }
    if (handler != nullptr) handler(text.c_str(), kind, user);
}

}  // namespace

void TalvikSetMessageHandler(TalvikMessageHandler handler, void* user)
{
    MessageSink& sink = Sink();
    std::lock_guard<std::mutex> hold(sink.lock);
    sink.handler = handler;
    sink.user = user;
}

void TalvikPrintMessage(const char* text, int kind, void* /*user*/)
{
    // Flushed at once: when the stream is a file (a robot's log, a test's
    // capture), a line must not wait in the buffer until the program ends.
    FILE* stream = (kind & TALVIK_MESSAGE_STDERR) != 0 ? stderr : stdout;
    // Whatever is waiting on standard output goes first, so the lines keep their order.
    if (stream != stdout) std::fflush(stdout);
    std::fputs(text != nullptr ? text : "", stream);
    std::fflush(stream);
}

void talvik::TalvikMessage(int kind, const char* text)
{
    Deliver(kind, text != nullptr ? text : "");
}

void talvik::TalvikMessageLine(int kind, const char* text)
{
    Deliver(kind, std::string(text != nullptr ? text : "") + "\n");
}

void talvik::TalvikError(const char* text)
{
    TalvikMessage(kMessageError, text);
}

void talvik::TalvikMessagef(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    Deliver(kind, std::move(text));
}
