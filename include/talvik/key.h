/* key.h - touch keys: touches on the display window decoded into key codes.
 *
 * A touch map of 32 regions (the four soft keys, the rows of a list and its two
 * scroll rows) turns a button press into a key code with one bit set; the
 * waits read the display's event pump. The first key call opens the display.
 * Depends on the display module (lcd.h).
 */
#ifndef TALVIK_KEY_H
#define TALVIK_KEY_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* Key codes. */
#define KEY1 0x1
#define KEY2 0x2
#define KEY3 0x4
#define KEY4 0x8
#define KEY_LISTUP 0x20000000
#define KEY_LISTDN 0x10000000
#define KEY_ANYKEY (-1)

/* Touch-map modes. */
#define KEY_TM_MENU 1
#define KEY_TM_LIST 4

#define KEY_REGIONS 32

/* A rectangle of the window, edges included. */
typedef struct {
    int tag;
    int x1;
    int y1;
    int x2;
    int y2;
} TouchRegion;

typedef struct {
    int mode;
    TouchRegion region[KEY_REGIONS];
} TouchMap;

/* A touch as KEYGetRaw reports it. */
typedef struct {
    int x;
    int y;
    int reserved1;
    int reserved2;
    int reserved3;
    int button;
} TouchState;

/* A touch position, as KEYXYRaw returns it. */
typedef struct {
    int x;
    int y;
} TouchPosition;

extern int KEY_INITIAL;
extern TouchMap* gTouchMap;
extern int key_esc;

int KEYInit(void);
int KEYSetTM(int mode);
int KEYGetTM(TouchMap** out);
int KEYSetRegion(int index, TouchRegion* r);
int KEYGetRegion(int index, TouchRegion* r);
int KEYNoTouch(int unused);
int KEYGetRaw(TouchState* t);
int KEYDecode(TouchState* t);
int KEYRelease(void);
int KEYInside(int x, int y, TouchRegion r);
int KEYIdle(int unused);
int KEYWait(int mask);
int KEYGet(void);
TouchPosition KEYXYRaw(void);
int KEYGetXY(int* x, int* y);
int KEYReadXY(int* x, int* y);
int KEYRead(void);
int KEYActivateEscape(int on);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
