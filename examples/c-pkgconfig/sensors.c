/* sensors.c - a program built outside the talvik tree, found through
 * pkg-config: shows the raw readings of the three distance sensors on the
 * display and on standard output, again at every READ, until END.
 * PSDGetRaw gives -1 when the board does not answer or its reply does not
 * come (the library has said which on its output): the program shows
 * "no reading" for that sensor and goes on, so that a board that comes back
 * is read again at the next READ.
 *
 * Depends on: an installed talvik (talvik.pc), the I/O board (or boardsim) on
 * the USB line of hdt.txt, an X display.
 *
 *     make && ./sensors
 */
#include <stdio.h> /* Required for: printf, fflush */

#include "talvik.h"

static const char* const SENSOR_NAMES[3] = {"left", "front", "right"};

int main(void)
{
    LCDMenu("READ", "", "", "END");
    for (;;) {
        for (int i = 0; i < 3; i++) {
            const int raw = PSDGetRaw(i + 1);
            if (raw < 0) {
                LCDSetPrintf(i, 0, "%-6s no reading", SENSOR_NAMES[i]);
                printf("%s no reading\n", SENSOR_NAMES[i]);
            } else {
                LCDSetPrintf(i, 0, "%-6s %5d     ", SENSOR_NAMES[i], raw);
                printf("%s %d\n", SENSOR_NAMES[i], raw);
            }
        }
        fflush(stdout);
        if (KEYGet() == KEY4) break;
    }
    return 0;
}
