/* system.h - shell commands and string helpers.
 *
 * OSExecute runs a shell command and hands back its standard output as one
 * string (the display asks for screen sizes this way, the serial link runs the
 * USB search script); OSTrimline and OSStrcpy_n are small string helpers.
 * Compiles as C99 and as C++.
 */
#ifndef TALVIK_SYSTEM_H
#define TALVIK_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the buffer that OSExecute returns: at most 2055 characters and the NUL. */
#define OS_OUTPUT_SIZE 2056

/* Runs `command` through the shell and returns its standard output less the
 * final character (normally the closing newline). The text lives in one static
 * buffer that the next call overwrites; output beyond 2055 characters is cut
 * (the result is then the first 2055 characters). When the command cannot be
 * started the result is "Failed to run the command". Never NULL. */
char* OSExecute(const char* command);

/* Cuts `line` in place at its first line feed or carriage return. */
void OSTrimline(char* line);

/* Copies at most `n` characters of `src` into `dst` and terminates it; `dst`
 * holds the smaller of strlen(src) and n, plus one byte. */
void OSStrcpy_n(char* dst, const char* src, unsigned int n);

#ifdef __cplusplus
}
#endif

#endif
