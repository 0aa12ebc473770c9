// message_internal.h - internal: how the library's modules hand their
// messages to the message handler (message.h). Each call is one message,
// handed on once and whole. Not part of the public API.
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

// The text as it stands (it carries its own line end, if any).
void TalvikMessage(int kind, const char* text);
// The text and a line end, as puts writes it.
void TalvikMessageLine(int kind, const char* text);
// A formatted message.
void TalvikMessagef(int kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace talvik
