/* system.h - shell commands, string helpers, system and board information.
 *
 * OSExecute runs a shell command and hands back its standard output as one
 * string (the display asks for screen sizes this way, the serial link runs the
 * USB search script); OSTrimline and OSStrcpy_n are small string helpers.
 * The OSVersion ... OSInfoMisc calls answer questions about the platform into
 * buffers the caller provides; every text field is NUL-terminated within its
 * width, a longer text is cut to the width less one, and the rest of the
 * field is zero. OSWait and OSGetTime pause and tell the time on the
 * library's one clock (a simulated board's time when one is followed).
 * Compiles as C99 and as C++.
 */
#ifndef TALVIK_SYSTEM_H
#define TALVIK_SYSTEM_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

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

/* 1 once OSVersionIO has opened the board's port; 0 at start and after a failed probe. */
extern int OSInitialised;

/* Buffer sizes and field layouts of the information calls. */
#define OS_VERSION_SIZE 20       /* OSVersion */
#define OS_VERSION_IO_SIZE 4     /* OSVersionIO: 4 bytes, no terminator */
#define OS_MACHINE_NAME_SIZE 100 /* OSMachineName */
/* OSInfoCPU: four 50-byte fields, one after the other (200 bytes): processor
 * name, BogoMIPS figure, processor name again, BogoMIPS figure again. */
#define OS_CPU_FIELD 50
#define OS_CPU_SIZE (4 * OS_CPU_FIELD)
/* OSInfoMem: lines of the process list (20 bytes at 0), total memory in kB
 * (40 bytes at 20), free memory in kB (40 bytes at 60): 100 bytes. */
#define OS_MEM_PROCS 0
#define OS_MEM_TOTAL 20
#define OS_MEM_FREE 60
#define OS_MEM_SIZE 100
/* OSInfoProc: lines of the process list, 20 bytes. */
#define OS_PROC_SIZE 20
/* OSInfoMisc: seconds since boot (20 bytes at 0), the text "5V" (20 bytes at
 * 20), the int 3072 (at 40, stored with memcpy: no alignment needed): 44 bytes. */
#define OS_MISC_UPTIME 0
#define OS_MISC_VOLTAGE 20
#define OS_MISC_VALUE 40
#define OS_MISC_SIZE (OS_MISC_VALUE + (int)sizeof(int))

/* "1.0" and zeros: 20 bytes. Returns 0. */
int OSVersion(char* buffer);
/* Asks the I/O board for its version (command 0xF6): the 4 reply bytes as
 * received. 0 on success; 1 when the port cannot be opened or the board does
 * not answer the probe ("BOARD_VER: Timeout!!!" on standard error); -1 when
 * the reply does not come ("BOARD_VER: Timeout Receive!!!" on standard
 * output; bytes that did not come are 0). */
int OSVersionIO(char* buffer);
/* The processor clock in hertz: 700000000. */
int OSMachineSpeed(void);
/* 1. */
int OSMachineType(void);
/* "Talvik" and zeros: 100 bytes. Returns 1. */
int OSMachineName(char* buffer);
/* 1. */
int OSMachineID(void);
/* Pauses the program for `milliseconds` of the library's time and returns 0
 * (a negative count pauses not at all). On the robot that is the system's
 * clock; against a simulated board that publishes its time (TALVIK_SIM_CLOCK,
 * see boardsim) it is the board's simulated time, so a loop that pauses
 * between readings sees the same world at any time scale. Returns 1 when the
 * board's clock stands still (time scale 0) and did not move for 10 s of real
 * time: the pause was cut short. */
int OSWait(int milliseconds);
/* The library's time in milliseconds (monotonic, from an unspecified start):
 * the system's clock on the robot, the simulated board's time against one. */
long long OSGetTime(void);
/* Does nothing and returns 0. */
int OSError(const char* text, int number, char flag);
/* Processor figures from /proc/cpuinfo (layout above). Returns 0. */
int OSInfoCPU(char* buffer);
/* Process count and memory figures (layout above). Returns 0. */
int OSInfoMem(char* buffer);
/* The number of lines of the process list: a header plus one a process. Returns 0. */
int OSInfoProc(char* buffer);
/* Uptime, "5V" and 3072 (layout above). Returns 0. */
int OSInfoMisc(char* buffer);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
