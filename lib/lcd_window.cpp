// lcd_window.cpp - the display's window: start-up (the guard and LCDInit as
// named steps), the window's size from the shell, the event pump, release, and
// what the pump does when the display goes under the program (with the X
// error handler that notes a window gone).
//
// Opens the one X window that stands in for the robot LCD, on the first display
// or key call. Reads its own three lines of the HDT file, asks the shell (fbset,
// xdpyinfo, xset) for sizes and the font path.
// Depends on: the display's state, sizes and fonts (lcd_state.cpp,
// lcd_sizes.cpp, lcd_fonts.cpp), the touch queue's feed, Xlib, paths_internal.h
// (HDT file, font folder), hdt_reader_internal.h (its HDT lines), system.h
// (OSExecute), the shell, touch_internal.h (the close's watch).
#include <X11/Xatom.h>  // Required for: XA_CARDINAL (_NET_WM_PID)
#include <X11/Xutil.h>  // Required for: XSizeHints, XWMHints, XClassHint
#include <poll.h>       // Required for: poll
#include <unistd.h>     // Required for: usleep, getpid

#include <cerrno>  // Required for: program_invocation_short_name (WM_CLASS)
#include <cstdio>
#include <cstdlib>
#include <cstring>  // Required for: strlen (_NET_WM_NAME)
#include <string>

#include "hdt_reader_internal.h"
#include "lcd.h"
#include "lcd_internal.h"
#include "message_internal.h"
#include "paths_internal.h"
#include "system.h"
#include "touch_internal.h"

namespace {

// The system's own texts.
constexpr const char* kNoDisplayErr = "Cannot open the display\n";
constexpr const char* kNoDisplayOut =
    "No display detected. \n\n<<<<<<<  Run on LCD screen or in Remote Desktop!!!  >>>>>>>>>\n";
constexpr const char* kNoHdt = "No HDT file present";
constexpr const char* kUsingHdmi = "Using HDMI...\n";
constexpr const char* kFoundLcd = "Found LCD: \n";
constexpr const char* kWindowTitle = "Talvik7";
// A machine without fbset (or without the LCD's frame buffer) is an HDMI
// screen, not an error: the shell's complaint does not reach the user.
constexpr const char* kFrameBufferCommand = "fbset -fb /dev/fb1 2>/dev/null | grep mode";
constexpr const char* kDimensionsCommand = "xdpyinfo | grep 'dimensions:'";

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// Key release, button press, focus change, and the window's structure (its
// destruction by another client ends the program as a close does).
constexpr long kEventMask = KeyReleaseMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask;
static_assert((kEventMask & ~StructureNotifyMask) == 0x200006);

// The last resort when not even the start-up font loads: every X server has it.
constexpr const char* kLastResortFont = "fixed";

// The display's own lines of the HDT file, in the order of `DisplayLine`.
enum DisplayLine : size_t { kLcdLine, kRpiLine, kSolvenLine };
constexpr hdt::LineLayout kDisplayKeywords[] = {
    {"LCD", "3rd token: full-screen flag, 5th token: AUTOREFRESH"},
    {"RPI", "2nd token: RPi_ver"},
    {"SOLVEN", "3rd token: font size"},
};

}  // namespace

// Reads the LCD, RPI and SOLVEN lines (the last of each wins; a missing token
// leaves its value). Without the file the display cannot start: exit status 1.
talvik::LCDHdtSettings talvik::LCDReadHdtLines()
{
    talvik::LCDHdtSettings s;
    auto read = [&s](size_t keyword, const hdt::Fields& tokens) {
        auto token = [&tokens](size_t n, int& value) {
            if (n <= tokens.size()) value = hdt::ParseDecimal(tokens[n - 1]);
        };
        if (keyword == kLcdLine) {
            talvik::TalvikMessage(talvik::kMessageNote, kFoundLcd);
            token(3, s.fullScreen);
            token(5, AUTOREFRESH);
        } else if (keyword == kRpiLine) {
            token(2, RPi_ver);
        } else if (keyword == kSolvenLine) {
            token(3, s.fontSize);
        }
        return true;
    };
    if (hdt::ReadModuleLines(talvik::TalvikPath(talvik::kHdtFilePath).c_str(), hdt::kDisplayLines, read) ==
        hdt::ReadResult::CannotOpen) {
        talvik::TalvikError(kNoHdt);
        std::fflush(stdout);
        std::exit(1);
    }
    return s;
}

// The display's record of its HDT lines, which the checking tool asks too.
const hdt::ModuleLines hdt::kDisplayLines{"the display", hdt::kSepModule, kDisplayKeywords};

LCDHandle* talvik::LCDReady()
{
    if (LCD_INITIAL != 1) LCDInit();
    // A window that is gone takes no more drawing: every request would be an
    // error. The next pump releases the display.
    return LCDStateRecord().windowGone ? nullptr : gLCDHandle;
}

void talvik::LCDClearWindow(LCDHandle* h)
{
    ClearTextBuf();
    const XColor black = LCDGetColorFromName("black");
    XSetForeground(h->display, h->gc, black.pixel);
    XFillRectangle(h->display, h->window, h->gc, 0, 0, static_cast<unsigned>(h->width),
                   static_cast<unsigned>(h->height));
    gCurPosX = h->textOriginX;
    gCurPosY = h->textOriginY;
    h->fgColor = LCDGetColorFromName("white");
    h->bgColor = black;
    h->transparent = 16;
}

namespace {

// Sets the no-decoration hint, but only where a window manager has named its
// atom: a property with the atom None is an X error that ends the program.
void AskForNoDecorations(Display* d, Window w)
{
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", True);
    if (hints == None) return;
    long values[5] = {2, 0, 0, 0, 0};  // decorations field valid; no decorations
    XChangeProperty(d, w, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 5);
}

// The start-up's steps, in their order; LCDInit below runs them.

// The robot's 100-dpi fonts on the server's font path.
void AddFontPath()
{
    std::string fontPath = "xset fp+ " + talvik::ShellQuote(talvik::TalvikPath(talvik::kFontDirPath));
    (void)!std::system(fontPath.c_str());
    (void)!std::system("xset fp rehash");
}

Display* OpenDisplay()
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        talvik::TalvikError(kNoDisplayErr);
        talvik::TalvikMessage(talvik::kMessageFault, kNoDisplayOut);
        gLCDEnabled = 0;
    }
    return d;
}

struct WindowSize {
    int width = 0;
    int height = 0;
    int screenWidth = 0;  // of the whole screen, for the decoration rule
};

// The frame buffer's size (measured before the HDT file is read), or the whole
// screen's when the HDT file asks for full screen.
WindowSize ChooseWindowSize(const talvik::LCDHdtSettings& settings, int frameWidth, int frameHeight)
{
    WindowSize size{frameWidth, frameHeight, 0};
    int screenH = 0, screenWmm = 0, screenHmm = 0;
    LCDGetDimensions(&size.screenWidth, &screenH, &screenWmm, &screenHmm);
    if (settings.fullScreen == 1 && talvik::LCDSaneSize(size.screenWidth, screenH)) {
        size.width = size.screenWidth;
        size.height = screenH;
    }
    return size;
}

// What a window manager and other clients read off a well-behaved window: its
// class (the program's name, class "talvik"), a fixed size (an LCD does not
// resize), that it takes input, and which process on which machine owns it.
void SetClientProperties(Display* d, Window w, int width, int height)
{
    XSizeHints* size = XAllocSizeHints();
    XWMHints* wm = XAllocWMHints();
    XClassHint* cls = XAllocClassHint();
    if (size != nullptr && wm != nullptr && cls != nullptr) {
        size->flags = PMinSize | PMaxSize;
        size->min_width = size->max_width = width;
        size->min_height = size->max_height = height;
        wm->flags = InputHint | StateHint;
        wm->input = True;
        wm->initial_state = NormalState;
        std::string program = program_invocation_short_name;
        std::string className = "talvik";
        cls->res_name = program.data();
        cls->res_class = className.data();
        XSetWMProperties(d, w, nullptr, nullptr, nullptr, 0, size, wm, cls);  // also WM_CLIENT_MACHINE
        long pid = getpid();
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
    }
    XFree(size);
    XFree(wm);
    XFree(cls);
}

Window CreateWindow(Display* d, int screenNum, const WindowSize& size)
{
    Window root = RootWindow(d, screenNum);
    Window w = XCreateSimpleWindow(d, root, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height),
                                   1, BlackPixel(d, screenNum), WhitePixel(d, screenNum));
    // The name in all three places that window managers and task bars read it from.
    XStoreName(d, w, kWindowTitle);
    XSetIconName(d, w, kWindowTitle);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(kWindowTitle),
                    static_cast<int>(std::strlen(kWindowTitle)));
    SetClientProperties(d, w, size.width, size.height);
    // A covered and uncovered window keeps what was drawn.
    XSetWindowAttributes attrs{};
    attrs.backing_store = Always;
    XChangeWindowAttributes(d, w, CWBackingStore, &attrs);
    if (size.screenWidth < 500) AskForNoDecorations(d, w);
    return w;
}

// The start-up font, or the server's last-resort font; null when neither loads.
XFontStruct* LoadStartFont(LCDHandle* h)
{
    XFontStruct* font = talvik::LCDCachedFont(h, FONTDEFAULT);
    if (font == nullptr) font = talvik::LCDCachedFont(h, kLastResortFont);
    return font;
}

// The close protocol, the events the display reads, and the window on screen.
void MapWindow(Display* d, Window w)
{
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    XSelectInput(d, w, kEventMask);
    XMapWindow(d, w);
    XMoveWindow(d, w, 0, 0);
}

// The state record's fields after the window is up.
void FillState(LCDHandle* h, XFontStruct* font, int fontSize, const WindowSize& size, Screen* screen)
{
    h->fontType = 2;
    h->fontVariation = 0;
    h->fontSize = fontSize;
    h->font = font;
    h->charHeight = font->max_bounds.ascent + font->max_bounds.descent;
    h->charWidth = XTextWidth(font, "a", 1);
    h->height = size.height;
    h->width = size.width;
    h->bgColor = LCDGetColorFromName("black");
    h->fgColor = LCDGetColorFromName("white");
    h->textOriginX = 10;
    h->textOriginY = h->charHeight / 2 - 2 + h->charHeight;
    h->connectionFd = ConnectionNumber(h->display);
    h->mode = talvik::kModeStart;
    h->xError = 0;
    gCurPosX = h->textOriginX;
    gCurPosY = h->textOriginY;
    h->transparent = 0;
    h->screenPtr = screen;
    constexpr const char* keyColours[4] = {"red", "green", "yellow", "blue"};
    for (int k = 0; k < 4; ++k) {
        h->menu[k].label[0] = '\0';
        h->menu[k].fgColor = LCDGetColorFromName("black");
        h->menu[k].bgColor = LCDGetColorFromName(keyColours[k]);
    }
    h->list = nullptr;
}

// A broken connection while an end handler is installed: noted, for the next
// pump. Another connection of the process keeps the handler it had (Xlib's own
// says so and ends the process).
int NoteConnectionLost(Display* display)
{
    talvik::LCDState& state = talvik::LCDStateRecord();
    if (gLCDHandle == nullptr || display != gLCDHandle->display)
        return state.savedIOErrorHandler != nullptr ? state.savedIOErrorHandler(display) : 0;
    state.connectionLost = true;
    return 0;
}

// The display's X error handler, from LCDInit to LCDRelease. An error about
// the window or its graphics context says that another client destroyed the
// window: noted for the next pump, which ends the display as a close does
// (Xlib allows no X call in here, nor should the process end in it). Every
// other error goes to the handler that was in place before (Xlib's own prints
// it and ends the process).
int NoteXError(Display* display, XErrorEvent* event)
{
    if (talvik::LCDNoteWindowGone(display, *event)) return 0;
    const XErrorHandler before = talvik::LCDStateRecord().savedErrorHandler;
    return before != nullptr ? before(display, event) : 0;
}

// Installs the handler above, keeping the one before; LCDRelease puts it back.
void HoldXErrors()
{
    talvik::LCDState& state = talvik::LCDStateRecord();
    const XErrorHandler before = XSetErrorHandler(NoteXError);
    if (before != NoteXError) state.savedErrorHandler = before;
}

// Puts back the handler from before LCDInit, unless another one has been
// installed since (its owner puts back its own).
void ReleaseXErrors()
{
    talvik::LCDState& state = talvik::LCDStateRecord();
    const XErrorHandler now = XSetErrorHandler(state.savedErrorHandler);
    if (now != NoteXError) XSetErrorHandler(now);
    state.savedErrorHandler = nullptr;
}

// Xlib calls this after the handler above; it must not return to a program
// without an end handler, which Xlib would otherwise end itself.
void AfterConnectionLost(Display* display, void* data)
{
    (void)display;
    (void)data;
    if (talvik::LCDStateRecord().endHandler == nullptr) std::exit(1);
    talvik::LCDStateRecord().connectionLost = true;
}

}  // namespace

int LCDInit()
{
    // After LCDRelease the record is gone: an explicit start-up opens again.
    if (LCD_INITIAL == 1 && gLCDHandle != nullptr) return 1;
    ClearTextBuf();
    IM_TYPE = 0;
    IM_LEFT = 0;
    IM_TOP = 0;
    IM_WIDTH = 160;
    IM_LENGTH = 120;

    AddFontPath();
    Display* d = OpenDisplay();
    if (d == nullptr) return -1;
    talvik::LCDState& state = talvik::LCDStateRecord();
    state.connectionLost = false;
    state.windowGone = false;
    state.lastEnd = talvik::LCDEnd::kNone;
    XSetIOErrorExitHandler(d, AfterConnectionLost, nullptr);
    HoldXErrors();
    int screenNum = DefaultScreen(d);
    Screen* screen = DefaultScreenOfDisplay(d);
    int frameWidth = 0, frameHeight = 0;
    LCDGetSize(&frameWidth, &frameHeight);
    talvik::LCDHdtSettings hdtSettings = talvik::LCDReadHdtLines();
    WindowSize size = ChooseWindowSize(hdtSettings, frameWidth, frameHeight);
    int fontSize = talvik::LCDChooseStartFont(hdtSettings.fontSize);
    Window w = CreateWindow(d, screenNum, size);

    auto* h = new LCDHandle{};
    h->display = d;
    h->screenNum = screenNum;
    h->screen = screenNum;
    h->window = w;
    h->colormap = DefaultColormap(d, screenNum);
    h->gc = XCreateGC(d, w, 0, nullptr);
    gLCDHandle = h;

    XFontStruct* font = LoadStartFont(h);
    if (font == nullptr) {
        // Without any font no text can be drawn: treat as no display.
        gLCDHandle = nullptr;
        delete h;
        talvik::LCDForgetFonts(d);
        XCloseDisplay(d);
        ReleaseXErrors();
        return -1;
    }
    MapWindow(d, w);
    FillState(h, font, fontSize, size, screen);

    gLCDEnabled = 1;
    XSetFont(d, h->gc, font->fid);
    LCD_INITIAL = 1;
    usleep(100000);
    talvik::LCDClearWindow(h);
    return 0;
}

int LCDGetSize(int* width, int* height)
{
    talvik::LCDFrameSize size = talvik::LCDParseFrameBufferMode(OSExecute(kFrameBufferCommand));
    // No LCD frame buffer, or a report without a usable size.
    if (!talvik::LCDSaneSize(size.width, size.height)) {
        talvik::TalvikMessage(talvik::kMessageNote, kUsingHdmi);
        size = {kDefaultWidth, kDefaultHeight};
    }
    if (width != nullptr) *width = size.width;
    if (height != nullptr) *height = size.height;
    return 0;
}

int LCDGetDimensions(int* width, int* height, int* widthMm, int* heightMm)
{
    const talvik::LCDScreenDimensions d = talvik::LCDParseDimensions(OSExecute(kDimensionsCommand));
    if (width != nullptr) *width = d.width;
    if (height != nullptr) *height = d.height;
    if (widthMm != nullptr) *widthMm = d.widthMm;
    if (heightMm != nullptr) *heightMm = d.heightMm;
    return 0;
}

void talvik::LCDSetEndHandler(LCDEndHandler handler)
{
    LCDState& state = LCDStateRecord();
    if (handler != nullptr && state.endHandler == nullptr)
        state.savedIOErrorHandler = XSetIOErrorHandler(NoteConnectionLost);
    else if (handler == nullptr && state.endHandler != nullptr)
        XSetIOErrorHandler(state.savedIOErrorHandler);
    state.endHandler = handler;
}

talvik::LCDEnd talvik::LCDLastEnd()
{
    return LCDStateRecord().lastEnd;
}

namespace {

// The window manager's close: WM_PROTOCOLS carrying WM_DELETE_WINDOW, for this window.
bool IsCloseRequest(const LCDHandle* h, const XClientMessageEvent& m)
{
    return m.window == h->window && m.format == 32 && m.message_type == XInternAtom(h->display, "WM_PROTOCOLS", True) &&
           static_cast<Atom>(m.data.l[0]) == XInternAtom(h->display, "WM_DELETE_WINDOW", True);
}

struct CloseAtoms {
    Window window;
    Atom protocols, deleteWindow;
};

// XCheckIfEvent's test (which must not call Xlib): a close or a destruction of the window.
Bool IsEnding(Display* display, XEvent* e, XPointer data)
{
    (void)display;
    const auto* a = reinterpret_cast<const CloseAtoms*>(data);
    if (e->type == DestroyNotify) return e->xdestroywindow.window == a->window ? True : False;
    return e->type == ClientMessage && e->xclient.window == a->window && e->xclient.format == 32 &&
                   e->xclient.message_type == a->protocols && static_cast<Atom>(e->xclient.data.l[0]) == a->deleteWindow
               ? True
               : False;
}

// The display went under the program: the C programs end (as the window's
// close always has, status 0); a program with an end handler goes on without it.
void EndOfDisplay(talvik::LCDEnd end)
{
    LCDRelease();
    talvik::LCDState& state = talvik::LCDStateRecord();
    if (state.endHandler == nullptr) {
        std::fflush(stdout);
        std::exit(0);
    }
    state.lastEnd = end;
    state.endHandler(end);
}

}  // namespace

bool talvik::LCDCloseWaiting()
{
    LCDHandle* h = gLCDHandle;
    if (gLCDEnabled == 0 || h == nullptr || LCDStateRecord().connectionLost) return false;
    if (LCDStateRecord().windowGone) return true;
    CloseAtoms atoms{h->window, XInternAtom(h->display, "WM_PROTOCOLS", True),
                     XInternAtom(h->display, "WM_DELETE_WINDOW", True)};
    XEvent e;
    if (XCheckIfEvent(h->display, &e, IsEnding, reinterpret_cast<XPointer>(&atoms)) == False) return false;
    XPutBackEvent(h->display, &e);  // first in the queue: the pump's next event
    return true;
}

int talvik::LCDPending()
{
    LCDHandle* h = gLCDHandle;
    if (gLCDEnabled == 0 || h == nullptr) return 0;
    const LCDState& state = LCDStateRecord();
    // XPending sends what is buffered: the errors it reads may say the window is gone.
    const int n = state.connectionLost || state.windowGone ? 0 : XPending(h->display);
    if (state.connectionLost) {
        // Nothing more can come on a broken connection: Xlib only forgets its requests.
        EndOfDisplay(LCDEnd::kLost);
        return 0;
    }
    if (state.windowGone) {
        // Another client destroyed the window: the close's ending, whatever is queued.
        EndOfDisplay(LCDEnd::kClosed);
        return 0;
    }
    return n;
}

int LCDNeedRefresh()
{
    if (gLCDEnabled == 0 || gLCDHandle == nullptr) return 0;
    LCDHandle* h = gLCDHandle;
    // Waits for an event in poll rather than in XNextEvent, which must not be
    // asked for one on a connection that has broken.
    while (talvik::LCDPending() == 0) {
        if (gLCDHandle == nullptr) return 0;
        pollfd fd{ConnectionNumber(h->display), POLLIN, 0};
        poll(&fd, 1, -1);
    }
    XEvent e;
    XNextEvent(h->display, &e);
    switch (e.type) {
    case Expose:
        // The server sends none (the mask selects no exposures), but another
        // client may send one, as the tests do.
        gCurPosX = h->textOriginX;
        gCurPosY = h->textOriginY;
        talvik::TouchFeedExpose();  // the press before it counts as taken; an exposure is no touch
        if ((h->mode & talvik::kModeMenu) != 0 && talvik::LCDStateRecord().redrawBar != nullptr)
            talvik::LCDStateRecord().redrawBar();
        return 1;
    case ClientMessage:
        // Other clients' messages are not commands.
        if (!IsCloseRequest(h, e.xclient)) return 0;
        EndOfDisplay(talvik::LCDEnd::kClosed);
        return 0;
    case DestroyNotify:
        if (e.xdestroywindow.window != h->window) return 0;
        // Another client destroyed the window: end as the close does (the
        // release leaves the window that is gone alone).
        talvik::LCDStateRecord().windowGone = true;
        EndOfDisplay(talvik::LCDEnd::kClosed);
        return 0;
    case ButtonPress:
        talvik::TouchFeedPress(e.xbutton.x, e.xbutton.y, e.xbutton.button);
        return 0;
    default:
        return 0;
    }
}

int LCDRefresh3()
{
    if (gLCDEnabled == 0 || gLCDHandle == nullptr) return 0;
    while (talvik::LCDPending() > 0) LCDNeedRefresh();
    return 0;
}

int LCDRelease()
{
    if (gLCDEnabled != 1 || gLCDHandle == nullptr) return 0;
    LCDHandle* h = gLCDHandle;
    talvik::LCDState& state = talvik::LCDStateRecord();
    // The images' segment goes while the connection is still open.
    if (state.beforeClose != nullptr) state.beforeClose(h->display);
    state.beforeClose = nullptr;
    talvik::LCDForgetFonts(h->display);
    XFreeColormap(h->display, h->colormap);
    XFreeGC(h->display, h->gc);
    if (!state.windowGone) XDestroyWindow(h->display, h->window);
    // Errors still on their way about the window (it may have gone just now)
    // reach the display's handler until the connection has closed.
    XCloseDisplay(h->display);
    ReleaseXErrors();
    state.windowGone = false;
    gLCDEnabled = 0;
    delete h;
    gLCDHandle = nullptr;
    return 0;
}
