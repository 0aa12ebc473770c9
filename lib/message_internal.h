// message_internal.h - internal: the library's message lines on standard output.
//
// Each message is flushed as soon as it is written: when standard output is a
// file (a robot's log, a test's capture), a line must not wait in the buffer
// until the program ends. Not part of the public API. Depends on: stdio.
#pragma once

namespace talvik {

// The text as it stands (it carries its own line end, if any).
void TalvikMessage(const char* text);
// The text and a line end, as puts writes it.
void TalvikMessageLine(const char* text);
// A formatted message.
void TalvikMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talvik
