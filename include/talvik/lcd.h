/* lcd.h - the display: one X window standing in for the robot's touch LCD.
 *
 * Text rows and a console with a scrolling buffer, a bar of four soft keys,
 * a list widget, drawing primitives, colours and fonts. The first call of any display or key
 * function opens the window (lazy start-up); everything runs on the caller's
 * thread and X events are read only inside display and key calls.
 * Depends on Xlib (libX11) and the shell (fbset, xdpyinfo, xset).
 */
#ifndef TALVIK_LCD_H
#define TALVIK_LCD_H

#include <X11/Xlib.h> /* Required for: Display, Window, GC, XColor, XFontStruct */

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* One soft key, and the item type of lists. */
typedef struct {
    char label[32]; /* NUL-terminated; "\n" splits it over lines */
    XColor fgColor; /* text colour */
    XColor bgColor; /* fill colour */
} LCDMenuEntry;

/* A list owned by the program and shown by the list widget. */
typedef struct {
    char title[64];
    XColor fgColor;
    XColor bgColor;
    int count;
    int start;
    int scroll;
    int active;
    LCDMenuEntry* items;
} LCDListMenu;

/* A rectangle in window pixels. */
typedef struct {
    int x;
    int y;
    int height;
    int width;
} LCDBox;

/* Colour and font of styled text. */
typedef struct {
    XColor color;
    char fontName[200];
} LCDTextStyle;

/* Window and cursor facts, filled by LCDGetFBInfo. */
typedef struct {
    int width;
    int height;
    int reserved;
    int cursorX;
    int cursorY;
    int maxCol;
    int maxRow;
} LCDFBInfo;

/* The display state, one per process. */
typedef struct {
    int screen;
    Display* display;
    int screenNum;
    Window window;
    Colormap colormap;
    GC gc;
    XFontStruct* font;
    int fontType;      /* 0 helvetica, 1 times, 2 courier */
    int fontVariation; /* 1 bold, otherwise medium */
    int fontSize;      /* 8, 10, 12, 14, 18 or 24 */
    int charHeight;
    int charWidth;
    int height;
    int width;
    int textOriginX;
    int textOriginY;
    XColor fgColor;
    XColor bgColor;
    unsigned char transparent; /* 1: text takes its background from the window */
    int mode;
    LCDMenuEntry menu[4];
    LCDListMenu* list;
    int connectionFd;
    unsigned char xError;
    Screen* screenPtr;
} LCDHandle;

/* Mode word bits. */
#define LCD_MODE_MENU 0x08
#define LCD_MODE_LIST 0x10

/* Text buffer of the console: 25 rows of 58 columns. */
#define LCD_TEXT_ROWS 25
#define LCD_TEXT_COLS 58

extern int LCD_INITIAL;
extern LCDHandle* gLCDHandle;
extern unsigned char gLCDEnabled;
extern int AUTOREFRESH;
extern int RPi_ver;
extern int gCurPosX, gCurPosY;
extern int gMousePosX, gMousePosY;
extern int gMouseButton;
extern int gDeviceHandle;
extern char FONTDEFAULT[200];
extern char FONTBOLD[200];
extern char MENUFONT[200];
extern char textbuf[LCD_TEXT_ROWS * LCD_TEXT_COLS];
extern int cline, ccol, clastrow, inscrolling;
extern int IM_TYPE, IM_LEFT, IM_TOP, IM_WIDTH, IM_LENGTH;

/* Set-up, colours, fonts, mode word, events. */
int LCDInit(void); /* 1 while open; after LCDRelease it opens the display again */
int LCDGetSize(int* width, int* height);
int LCDGetDimensions(int* width, int* height, int* widthMm, int* heightMm);
int LCDAppErrHandler(Display* display, XErrorEvent* event);
XColor LCDGetColorFromName(const char* name);
XColor LCDRGBtoXCol(int rgb);
int LCDSetColorRaw(XColor fg, XColor bg, unsigned char transparent);
int LCDSetColor(int fg, int bg);
int LCDSetFontRaw(const char* name);
int LCDSetFont(int type, int variation);
int LCDSetFontSize(int size);
int LCDAreaRaw(int x1, int y1, int x2, int y2, XColor colour);
XColor LCDGetPixelRaw(int x, int y);
int LCDSetMode(int mode);
int LCDGetMode(void);
int LCDResetMode(int mode);
int LCDNeedRefresh(void);
int LCDRefresh3(void);
int LCDRelease(void); /* later display calls find no display; only LCDInit opens it again */
int LCDGetFBInfo(LCDFBInfo* info);

/* Text output. */
int LCDPrintf(const char* format, ...);
int LCDSetPrintf(int row, int column, const char* format, ...);
int LCDPrintfFont(LCDTextStyle style, const char* format, ...);
int LCDSetPrintfFont(int row, int column, LCDTextStyle style, const char* format, ...);
int LCDSetPos(int row, int column);
int LCDGetPos(int* row, int* column);
int LCDClear(void);
void ClearTextBuf(void);
int EnterTextBuf(char c);

/* Soft-key menu bar. */
int LCDMenu(const char* label1, const char* label2, const char* label3, const char* label4);
int LCDMenuI(int pos, const char* label, int fg, int bg);
int LCDMenuIRaw(int index, const char* label, XColor fg, XColor bg);
char* LCDMenuItem(int pos);
int LCDDrawMenu(void);
int LCDFrame(int x1, int y1, int x2, int y2, XColor colour);

/* Drawing primitives. */
int LCDPixel(int x, int y, int colour);
int LCDPixelRaw(int x, int y, XColor colour);
int LCDGetPixel(int x, int y);
XColor LCDPixelInvertRaw(XColor colour);
int LCDPixelInvert(int x, int y);
int LCDLine(int x1, int y1, int x2, int y2, int colour);
int LCDLineInvert(int x1, int y1, int x2, int y2);
int LCDArea(int x1, int y1, int x2, int y2, int colour, int fill);
int LCDAreaInvert(int x1, int y1, int x2, int y2);
int LCDCircle(int x, int y, int size, int colour, int fill);
int LCDCircleInvert(int x, int y, int r);
LCDBox LCDTextBar(int row, int col, int len, int percent, XColor colour);

/* List widget. The list record belongs to the program, which keeps it alive
 * while it is the current list; the display keeps only the pointer and reads
 * the record at every drawing. Each drawing rebuilds the touch map (mode 4):
 * a touch on visible item row r gives 0x10 << r, on the scroll rows
 * KEY_LISTUP and KEY_LISTDN. Without a current list the calls below that read
 * one change nothing and return 0 (LCDListActiveItem: null). */
int LCDList(LCDListMenu* list);    /* current list (null: none), list bit set, drawn; 0 */
int LCDSetList(LCDListMenu* list); /* the same as LCDList */
LCDListMenu* LCDGetList(void);     /* the current list, or null */
/* The item rows the current list draws and answers touches for (without a
 * current list: one without scrolling), in the list's own font whatever font
 * is current: window height / (2 x its cell height) - 3, with scrolling - 4, at
 * most 26 (24), at least 1; 0 without a display. */
int LCDListCount(void);
int LCDListIndex(int pos); /* marks visible position pos (stored in `active`); no redraw; 0 */
/* The item that carries the marker, items[start + active]; null when that
 * index is outside the list. */
LCDMenuEntry* LCDListActiveItem(void);
/* Visible row pos as a box in the current font's rows; allocated with malloc,
 * freed by the caller with free; null only when memory runs out. */
LCDBox* LCDListBox(int pos);
int LCDListScrollUp(void);   /* with scrolling on and start above 0: start - 1; no redraw; 0 */
int LCDListScrollDown(void); /* with scrolling on: start + 1, up to the last item; no redraw; 0 */
int LCDRefresh(void);        /* menu bar, list, then the queued X events; 0 */
int LCDRefresh2(void);       /* list, then the queued X events; 0 */

/* Images. Pixel data is IM_WIDTH x IM_LENGTH pixels, row by row from the top,
 * no padding: colour 3 bytes a pixel (red, green, blue), grey 1 byte a pixel
 * (0 black to 255 white), binary 1 byte a pixel (1 set, black; 0 clear, white).
 * The image is put unscaled with its top-left corner at IM_LEFT, IM_TOP; the
 * window clips what lies outside it. A width or height of 0 or less is an
 * empty image: nothing is read, written or drawn. A null data pointer draws
 * nothing. On a local X server with the MIT-SHM extension a frame goes
 * through shared memory, otherwise (or with TALVIK_NO_SHM set and non-empty)
 * through the connection; the pixels are the same.
 * Size kinds: 0 160 x 120, 1 320 x 240, 2 640 x 480, 3 1296 x 730,
 * 4 1920 x 1080, 5 2592 x 1944; kind 10 is a position and size given with
 * LCDImageStart. */
int LCDImageSize(int kind);
int LCDImageStart(int x, int y, int width, int height);
int LCDImage(const unsigned char* rgb);
int LCDImageGray(const unsigned char* grey);
int LCDImageBinary(const unsigned char* bin);
int LCDConvertGray(const unsigned char* grey, unsigned char* rgb);
int LCDConvertGrey(const unsigned char* grey, unsigned char* rgb);
int LCDPutImageRGB(int x, int y, int width, int height, const unsigned char* rgb);
/* A new Z-pixmap image of the screen's default depth holding the converted
 * pixels (free it with XDestroyImage), or null: on a depth below 15 (with a
 * message on standard error), on a pixel layout other than 32 bits a pixel
 * (depth 24 or more) or 16 bits a pixel (depth 15 to 23), for a width or
 * height outside 1 to 32767, a null argument, or when memory runs out. */
XImage* LCDCreateImage(Display* display, int screen, const unsigned char* rgb, int width, int height);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
