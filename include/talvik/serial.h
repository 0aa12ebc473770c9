/* serial.h - the numbered serial interfaces 1 to 4 and the probe of the I/O board.
 *
 * Interface numbers map to USB serial device paths through the USB lines of
 * the HDT file and the USB search script. One device is open at a time (the
 * current port, `SERType` and `fd`); addressing another interface re-opens
 * through SERInit with the values recorded for that interface. No set-up call
 * is needed: the first operation on an interface opens it. An operation on a
 * number outside 1 to 4 does nothing and gives its failure value (SERSendChar
 * and SERCheck 1, the reads 0); SERInit reports the number.
 * Compiles as C99 and as C++.
 */
#ifndef TALVIK_SERIAL_H
#define TALVIK_SERIAL_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

#define SER_PATH_SIZE 256 /* size of USBPATH1 to USBPATH4 */
#define SER_INTERFACES 5  /* SERBaud and SERHandshake are indexed 0 to 4 */

/* Device paths of interfaces 1 to 4. USBPATH1 is "/dev/ttyACM0" unless a USB
 * line of the HDT file names another device; the others are empty until then. */
extern char USBPATH1[SER_PATH_SIZE];
extern char USBPATH2[SER_PATH_SIZE];
extern char USBPATH3[SER_PATH_SIZE];
extern char USBPATH4[SER_PATH_SIZE];
/* 1 once a path scan has read the whole HDT file. */
extern int SERPathInit;
/* Baud rate and handshake value last given to SERInit, per interface. Interface
 * 1 (the I/O board's) starts at 115200, the others at 0. */
extern int SERBaud[SER_INTERFACES];
extern int SERHandshake[SER_INTERFACES];
/* The interface of the current port: 0 at start, -1 after SERClose. */
extern int SERType;
/* Descriptor of the current port; -1 when none is open. */
extern int fd;

/* Scans the HDT file's USB lines. 0 when the whole file was read; 1 when the
 * file is missing, a line has an interface number outside 1 to 4 ("Invalid usb
 * port number (1-4)" on standard output), or a scan has already completed. */
int SERGetPaths(void);

/* Raw line, 8 data bits, no parity, one stop bit, no flow control, every byte
 * passed as it came. `speed` is a termios speed constant (B115200, ...),
 * `parity` control flags to add, `handshake` is recorded only. 0 or -1. */
int SERSet_interface_attribs(int descriptor, int speed, int parity, int handshake);

/* VMIN 1 when `should_block` is non-zero, else 0; VTIME stays 5 (0.5 s). */
void SERSet_blocking(int descriptor, int should_block);

/* Opens interface 1 to 4 at `baud` as the current port, closing the port open
 * before. 0 on success, 1 on failure (bad interface, device that cannot be
 * opened or whose path has 100 characters or more, rate not in the table).
 * The port is held exclusively (an advisory lock and TIOCEXCL): when another
 * program has it, "error opening port: PATH is in use by process PID (NAME)"
 * goes to standard error, no descriptor stays open and 1 is returned. */
int SERInit(int interface, int baud, int handshake);

/* Writes one byte: 0 when it was written, 1 otherwise. */
int SERSendChar(int interface, char c);

/* Sends the text without its NUL. Always 0. */
int SERSend(int interface, const char* text);

/* One read of at most `size` bytes (waiting at most 0.5 s for the first).
 * Returns the count read; 0 when nothing came, the read failed or `size` < 1.
 * Nothing is added behind the bytes. */
int SERReceive(int interface, unsigned char* buffer, int size);

/* One byte, 0 to 255, waiting at most 0.5 s; 0 when none came or the read failed. */
int SERReceiveChar(int interface);

/* The probe: carriage returns until the prompt '>' comes back, then SERFlush.
 * 0 on the prompt; 1 after 1000 tries without it, or after 10 s in which no
 * byte at all came, and the port is then closed. A board slow to answer owes
 * a prompt for each carriage return sent meanwhile: those are read (for at
 * most 1.6 s) before the flush, so none passes for a later command's prompt. */
int SERCheck(int interface);

/* Pauses 3 ms, then discards input not read and output not sent. Always 0. */
int SERFlush(int interface);

/* Closes the current port (opening the interface first if it is not current)
 * and sets SERType to -1. Always 0. */
int SERClose(int interface);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
