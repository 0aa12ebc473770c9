/* vomega.h - v-omega driving: the drive set-up, the board's speed controllers,
 * motion commands and their status queries.
 *
 * The I/O board executes every manoeuvre itself; these calls convert units
 * (degrees at this interface, hundredths of a radian on the wire), send one
 * frame per call over serial interface 1 and decode the replies. The first
 * motion command sends the drive set-up read from the HDT file.
 * Depends on: the C library only; vomega.cpp on the board exchange, serial
 * (SERInit), the fixed paths and the wire fields' ranges.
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

/* Every value is checked against the wire field it becomes before anything is
 * sent: 16-bit fields take -32768 to 32767 (mm, mm/s; angles and angular speeds
 * -18784 to 18784 degrees, which go out as hundredths of a radian), the
 * controller gains 0 to 255, the set-up values from the HDT file 0 to 65535.
 * A value outside its range is never cut to its low bits: the call sends
 * nothing, writes one line on standard output
 * ("VW: VWStraight dist 40000 out of range -32768..32767 mm, nothing sent")
 * and returns 1. */

/* Drive set-up from the HDT file's ENCODER, DRIVE and VOMEGA lines: 0 when sent
 * or already done, 1 on failure. After the HDT's controller values and the
 * set-up frame it sends the caller's last VWControl or VWControlOff again, so
 * that a caller's gains are what the board runs with, whenever they were set. */
int VWInit(void);
/* Controller parameters, one byte each on the wire: 0 when sent, 1 when a value
 * is out of range or the board does not answer. The drive set-up repeats the
 * last request (also one the board did not answer). */
int VWControl(int Vv, int Tv, int Vw, int Tw);
int VWControlOff(void);

/* Speeds in mm/s and degrees/s, positions in mm, angles in degrees.
 * Commands: 0 when sent, 1 on failure. Queries: 0 (or the value), 1 or -1 on failure;
 * their outputs are written only on success.
 * VWSetSpeed is open-ended: the robot keeps the speeds until the next command. */
int VWSetSpeed(int v, int w);
int VWGetSpeed(int* v, int* w);
int VWSetPosition(int x, int y, int phi);
int VWGetPosition(int* x, int* y, int* phi);
int VWStraight(int dist, int v);
int VWTurn(int angle, int w);
int VWCurve(int dist, int angle, int v);
/* Along the circular arc from the current heading to (dx, dy): dx ahead, dy to
 * the left. An arc longer than 32767 mm is refused as an out-of-range value. */
int VWDrive(int dx, int dy, int v);
/* Remaining distance of the manoeuvre (0 to 65535), or 1 / -1 on failure. */
int VWRemain(void);

/* The board's status byte, and what VWStatus returns besides it. */
#define VW_MOVING 0       /* a manoeuvre or speed target is running */
#define VW_FINISHED 1     /* the manoeuvre has ended (or there is none) */
#define VW_STALLED 2      /* the robot ran into something and stopped short of its goal */
#define VW_NO_ANSWER (-1) /* the drive could not be set up, or the board did not answer its probe */
#define VW_NO_REPLY (-2)  /* the board took the query, but its status byte did not come */

/* The status without overlaps: the board's status byte (0 to 255: VW_MOVING,
 * VW_FINISHED, VW_STALLED, ...), or VW_NO_ANSWER or VW_NO_REPLY. Use it to tell
 * a finished manoeuvre from a board that did not answer. */
int VWStatus(void);
/* The board's status byte, or 1 / -1 on failure: 1 stands both for "finished" and
 * for a board that did not answer its probe (VWStatus tells them apart). */
int VWDone(void);
/* Polls the status until the manoeuvre has ended: 0 when it finished, VW_STALLED
 * (2) when it ended stalled (the robot has stopped short of its goal); 1 / -1 when
 * the board does not answer or a reply does not come. */
int VWWait(void);
/* 0 when the board reports a stall, 1 for any other status; 1 / -1 on failure. */
int VWStalled(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
