// message_internal.h - internal: the library's message lines.
//
// One message is one line: a text that does not end with a line feed gets
// one, so that a message never runs into the next one written (on either
// stream, when both go to one terminal or log). Each message is written and
// flushed as a whole as soon as it is made: when a stream is a file (a
// robot's log, a test's capture), a line must not wait in the buffer until
// the program ends. Not part of the public API. Depends on: stdio.
#pragma once

namespace talvik {

// The text as one line on standard output.
void TalvikMessage(const char* text);
// The text and a line end, as puts writes it (the same as TalvikMessage for a text without one).
void TalvikMessageLine(const char* text);
// A formatted message on standard output, as one line.
void TalvikMessagef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text as one line on standard error.
void TalvikError(const char* text);

}  // namespace talvik
