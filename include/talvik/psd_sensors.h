/* psd_sensors.h - the robot's infrared distance sensors (PSDs).
 *
 * PSDGetRaw asks the I/O board for one raw reading of a sensor; PSDGet turns
 * a raw reading into a distance in millimetres through the sensor's TABLE
 * block of the HDT file. Sensor n is the n-th PSD line of the HDT file
 * (counted from 1); the line's own number is not consulted.
 *
 * No set-up call is needed: the first reading opens serial interface 1 and
 * loads the PSD lines and their tables. A board that does not answer the
 * probe makes the module start over at its next call (port re-opened, lines
 * and tables reloaded, the old ones freed).
 *
 * The sensor number goes to the board as one byte: a number outside 0 to 255
 * is refused before anything is sent, with "PSD: sensor 300 out of range
 * 0..255, nothing sent" on standard output, and the reading calls return -1.
 *
 * Results:
 *   PSDInit    0 on success (also when already set up), 1 when the port cannot be opened.
 *   PSDGetRaw  the board's reading (a reply of fewer than two characters reads as 0);
 *              -1 when the sensor number is out of range, the set-up fails, the board
 *              does not answer, or no reply comes.
 *   PSDGet     the table's distance for the reading; -1 when the sensor number is out of
 *              range, the set-up fails or the reading is negative (a failed reading). A reading below the table's first
 *              bucket gives the first entry, one past its last bucket the last entry.
 *              A sensor without a table, with an empty table, or past the end of the
 *              PSD lines gives the raw reading, with "PSD: No table, returning raw value"
 *              on standard error.
 * Messages (standard output): "PSD: Timeout Check!!!" when the probe fails,
 * "PSD: Timeout Receive!!!" when no prompt follows the command.
 */
#ifndef TALVIK_PSD_SENSORS_H
#define TALVIK_PSD_SENSORS_H

#include "hdt.h" /* Required for: HDT_PSD */

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

extern int PSDInitialised; /* 1 once set up; back to 0 when the board misses a probe */
extern HDT_PSD* PSDFirst;  /* the PSD lines of the HDT file, in file order */

int PSDInit(void);
int PSDGetRaw(int psd);
int PSDGet(int psd);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
