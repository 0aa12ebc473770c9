// message_internal.h - internal: how the library's modules hand their
// messages to the message handler (message.h). Each call is one message,
// handed on once and whole, as one line: a text that does not end with a line
// feed gets one, so that a message never runs into the next one. Not part of
// the public API.
// Depends on: message.h.
#pragma once

#include "message.h"

namespace talvik {

// The kinds the modules use: where the default handler prints each is the
// stream the message has always gone to.
constexpr int kMessageNote = TALVIK_MESSAGE_NOTE;                             // a note, standard output
constexpr int kMessageNoteErr = TALVIK_MESSAGE_NOTE | TALVIK_MESSAGE_STDERR;  // a note, standard error
constexpr int kMessageFault = TALVIK_MESSAGE_ERROR;                           // a failure, standard output
constexpr int kMessageError = TALVIK_MESSAGE_ERROR | TALVIK_MESSAGE_STDERR;   // a failure, standard error

// The text as one line.
void TalvikMessage(int kind, const char* text);
// The text and a line end, as puts writes it (the same as TalvikMessage for a text without one).
void TalvikMessageLine(int kind, const char* text);
// A formatted message, as one line.
void TalvikMessagef(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A failure on standard error, as one line (kMessageError).
void TalvikError(const char* text);

}  // namespace talvik
