/* message.h - where the library's messages go.
 *
 * Every message the library writes (a failure such as "error opening port\n",
 * a note such as "Using HDMI...\n") is handed, once and whole, to one message
 * handler, as one line: the library adds the line end where a text has none.
 * The default handler prints it as it always has, on standard output or
 * standard error, flushed at once. A program can install its own handler (a
 * log, a window) or NULL to drop every message.
 *
 * With the environment variable TALVIK_QUIET set to anything but "" or "0",
 * notes (TALVIK_MESSAGE_ERROR clear) are dropped before any handler sees
 * them; failures are still handed on.
 * Compiles as C99 and as C++.
 */
#ifndef TALVIK_MESSAGE_H
#define TALVIK_MESSAGE_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* Bits of a message's kind. */
#define TALVIK_MESSAGE_NOTE 0   /* a note on the set-up or the work: "Using HDMI...", "Read P6 file ..." */
#define TALVIK_MESSAGE_ERROR 1  /* a failure, or a fault found in a file or an argument */
#define TALVIK_MESSAGE_STDERR 2 /* the default handler prints it on standard error, else on standard output */

/* Called with each message: `text` is the whole message with its own line
 * end, if it has one (valid for the call only); `kind` holds the bits above;
 * `user` is the pointer given to TalvikSetMessageHandler. Called from the
 * thread that made the library call, inside that call: it must not call the
 * library. */
typedef void (*TalvikMessageHandler)(const char* text, int kind, void* user);

/* Makes `handler` receive every message from now on, with `user`; NULL drops
 * every message. TalvikPrintMessage is the handler at start-up. */
void TalvikSetMessageHandler(TalvikMessageHandler handler, void* user);

/* The default handler: writes `text` on standard error when `kind` has
 * TALVIK_MESSAGE_STDERR, else on standard output, and flushes the stream.
 * `user` is not used. A program's handler may pass messages on to it. */
void TalvikPrintMessage(const char* text, int kind, void* user);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
