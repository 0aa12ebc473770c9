/* vomega.h - v-omega driving: the drive set-up, the board's speed controllers,
 * motion commands and their status queries.
 *
 * The I/O board executes every manoeuvre itself; these calls convert units
 * (degrees at this interface, hundredths of a radian on the wire), send one
 * frame per call over serial interface 1 and decode the replies. The first
 * motion command sends the drive set-up read from the HDT file.
 * Depends on: the board exchange (board_internal.h), serial (SERInit), the fixed paths.
 */
#ifndef TALVIK_VOMEGA_H
#define TALVIK_VOMEGA_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* 1 once VWInit has started; back to 0 after any drive command whose probe failed. */
extern int VWInitialised;

/* Drive set-up from the HDT file's ENCODER, DRIVE and VOMEGA lines: 0 when sent
 * or already done, 1 on failure. */
int VWInit(void);
/* Controller parameters, one byte each on the wire: 0 when sent, 1 when the board does not answer. */
int VWControl(int Vv, int Tv, int Vw, int Tw);
int VWControlOff(void);

/* Speeds in mm/s and degrees/s, positions in mm, angles in degrees.
 * Commands: 0 when sent, 1 on failure. Queries: 0 (or the value), 1 or -1 on failure;
 * their outputs are written only on success. */
int VWSetSpeed(int v, int w);
int VWGetSpeed(int* v, int* w);
int VWSetPosition(int x, int y, int phi);
int VWGetPosition(int* x, int* y, int* phi);
int VWStraight(int dist, int v);
int VWTurn(int angle, int w);
int VWCurve(int dist, int angle, int v);
/* Along the circular arc from the current heading to (dx, dy): dx ahead, dy to the left. */
int VWDrive(int dx, int dy, int v);
/* Remaining distance of the manoeuvre (0 to 65535), or 1 / -1 on failure. */
int VWRemain(void);
/* The board's status byte (1: manoeuvre finished, 2: stalled), or 1 / -1 on failure. */
int VWDone(void);
/* Polls the status until the manoeuvre is finished: 0, or 1 / -1 on failure. */
int VWWait(void);
/* 0 when the board reports a stall, 1 for any other status; 1 / -1 on failure. */
int VWStalled(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
