// lcd_core.cpp - the display's start-up, window size, colours, fonts, mode
// word, event pump and release.
//
// Opens the one X window that stands in for the robot LCD, on the first display
// or key call. Reads its own three lines of the HDT file, asks the shell (fbset,
// xdpyinfo, xset) for sizes and the font path. Fonts and colours are looked up
// once and kept, so a font switch costs no server round trip.
// Depends on: Xlib, paths_internal.h (HDT file, font folder), hdt_reader_internal.h (its HDT
// lines), system.h (OSExecute), the shell.
#include <X11/Xatom.h>  // Required for: XA_CARDINAL (_NET_WM_PID)
#include <X11/Xutil.h>  // Required for: XGetPixel, XDestroyImage, XVisualInfo
#include <unistd.h>     // Required for: usleep

#include <algorithm>
#include <cctype>  // Required for: std::isspace
#include <cerrno>  // Required for: program_invocation_short_name (WM_CLASS)
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hdt_reader_internal.h"
#include "numbers_internal.h"
#include "lcd.h"
#include "lcd_internal.h"
#include "message_internal.h"
#include "paths_internal.h"
#include "system.h"

int LCD_INITIAL = 0;
LCDHandle* gLCDHandle = nullptr;
unsigned char gLCDEnabled = 0;
int AUTOREFRESH = 1;
int RPi_ver = 3;
int gCurPosX = 0;
int gCurPosY = 0;
int gMousePosX = 0;
int gMousePosY = 0;
int gMouseButton = 0;
int gDeviceHandle = 0;
char FONTDEFAULT[200] = "";
char FONTBOLD[200] = "";
char MENUFONT[200] = "";
int IM_TYPE = 0;
int IM_LEFT = 0;
int IM_TOP = 0;
int IM_WIDTH = 160;
int IM_LENGTH = 120;

namespace {

// The system's own texts.
constexpr const char* kNoDisplayErr = "Cannot open the display\n";
constexpr const char* kNoDisplayOut =
    "No display detected. \n\n<<<<<<<  Run on LCD screen or in Remote Desktop!!!  >>>>>>>>>\n";
constexpr const char* kNoHdt = "No HDT file present";
constexpr const char* kUsingHdmi = "Using HDMI...\n";
constexpr const char* kFoundLcd = "Found LCD: \n";
constexpr const char* kStartFontSize = "Invalid Font Size: Defaulting to 14..., choose 8, 10, 12, 14, 18 or 24\n";
constexpr const char* kBadFontSize = "invalid font size, please select from : 8, 10, 12, 14, 18, 24\n";
constexpr const char* kFontNotLoaded = "Cannot load font ";
constexpr const char* kNoFontMatches = "No font matches ";
constexpr const char* kWindowTitle = "Talvik7";
// A machine without fbset (or without the LCD's frame buffer) is an HDMI
// screen, not an error: the shell's complaint does not reach the user.
constexpr const char* kFrameBufferCommand = "fbset -fb /dev/fb1 2>/dev/null | grep mode";
constexpr const char* kDimensionsCommand = "xdpyinfo | grep 'dimensions:'";

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kWorkBuffer = 100;  // the shell output that the size parsers look at
// Key release, button press, focus change, and the window's structure (its
// destruction by another client ends the program as a close does).
constexpr long kEventMask = 0x200006 | StructureNotifyMask;

struct StartFont {
    int size;
    const char* normal;
    const char* bold;
};
constexpr StartFont kStartFonts[] = {
    {8, "-adobe-courier-medium-r-normal--11-80-100-100-m-60-iso8859-1",
     "-adobe-courier-bold-r-normal--11-80-100-100-m-60-iso8859-1"},
    {10, "-adobe-courier-medium-r-normal--14-100-100-100-m-90-iso8859-1",
     "-adobe-courier-bold-r-normal--14-100-100-100-m-90-iso8859-1"},
    {12, "-adobe-courier-medium-r-normal--17-120-100-100-m-100-iso8859-1",
     "-adobe-courier-bold-r-normal--17-120-100-100-m-100-iso8859-1"},
    {14, "-adobe-courier-medium-r-normal--20-140-100-100-m-110-iso8859-1",
     "-adobe-courier-bold-r-normal--20-140-100-100-m-110-iso8859-1"},
    {18, "-adobe-courier-medium-r-normal--25-180-100-100-m-150-iso8859-1",
     "-adobe-courier-bold-r-normal--25-180-100-100-m-150-iso8859-1"},
    {24, "-adobe-courier-medium-r-normal--34-240-100-100-m-200-iso8859-1",
     "-adobe-courier-bold-r-normal--34-240-100-100-m-200-iso8859-1"},
};
constexpr int kFallbackSize = 14;

// Font families by fontType; the XLFD pattern takes the size in tenths of a point.
constexpr const char* kFontFamilies[3] = {"helvetica", "times", "courier"};

std::string FontPattern(int type, int variation, int size)
{
    return std::string("-*-") + kFontFamilies[type] + (variation == 1 ? "-bold" : "-medium") + "-r-*-*-*-" +
           std::to_string(size * 10) + "-100-100-*-*-*";
}

// The last resort when not even the start-up font loads: every X server has it.
constexpr const char* kLastResortFont = "fixed";

const StartFont* FindStartFont(int size)
{
    for (const auto& f : kStartFonts)
        if (f.size == size) return &f;
    return nullptr;
}

// Fonts and colours looked up once per connection. A failed font load is kept
// as null so that its message appears only once. The font cache is never
// destroyed: the fonts live as long as the connection, which may outlast the
// static destructors at exit, and must not be left unreferenced then.
std::map<std::string, XFontStruct*>& gFontCache = *new std::map<std::string, XFontStruct*>;
std::map<std::string, std::string> gPatternCache;
std::map<std::string, XColor> gNamedColours;
std::unordered_map<int, XColor> gRgbColours;
std::set<std::string> gReported;

void ReportOnce(const char* what, const std::string& name)
{
    if (gReported.insert(what + name).second)
        talvik::TalvikMessagef(talvik::kMessageError, "%s%s\n", what, name.c_str());
}

XFontStruct* CachedFont(LCDHandle* h, const std::string& name)
{
    auto it = gFontCache.find(name);
    if (it != gFontCache.end()) return it->second;
    XFontStruct* f = XLoadQueryFont(h->display, name.c_str());
    gFontCache.emplace(name, f);
    if (f == nullptr) ReportOnce(kFontNotLoaded, name);
    return f;
}

// The first server font name that matches the pattern; empty when none.
const std::string& CachedPattern(LCDHandle* h, const std::string& pattern)
{
    auto it = gPatternCache.find(pattern);
    if (it != gPatternCache.end()) return it->second;
    int count = 0;
    std::string first;
    if (char** names = XListFonts(h->display, pattern.c_str(), 100, &count)) {
        if (count > 0) first = names[0];
        XFreeFontNames(names);
    }
    if (first.empty()) ReportOnce(kNoFontMatches, pattern);
    return gPatternCache.emplace(pattern, first).first->second;
}

void UseFont(LCDHandle* h, XFontStruct* f)
{
    h->font = f;
    h->charHeight = f->max_bounds.ascent + f->max_bounds.descent;
    h->charWidth = XTextWidth(f, "a", 1);
    XSetFont(h->display, h->gc, f->fid);
}

void ForgetCaches(Display* d)
{
    for (auto& [name, f] : gFontCache)
        if (f != nullptr) XFreeFont(d, f);
    gFontCache.clear();
    gPatternCache.clear();
    gNamedColours.clear();
    gRgbColours.clear();
}

// The size commands' numbers: white space, then the decimal rule of the HDT
// fields (sign and digits, 0 without digits, saturated at the int range).
int TextToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    return talvik::ReadDecimal(text.substr(i)).value;
}

// The size commands' output is split as the HDT file's fields are.
using Tokens = hdt::Tokenizer;

// A command's output as the size parsers see it: at most the working buffer.
std::string WorkBuffer(const char* command)
{
    std::string text = OSExecute(command);
    if (text.size() > kWorkBuffer - 1) text.resize(kWorkBuffer - 1);
    return text;
}

bool SaneSize(int width, int height)
{
    return width > 0 && height > 0 && width <= 32767 && height <= 32767;
}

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
        talvik::TalvikMessage(talvik::kMessageError, kNoHdt);
        std::fflush(stdout);
        std::exit(1);
    }
    return s;
}

// The display's record of its HDT lines, which the checking tool asks too.
const hdt::ModuleLines hdt::kDisplayLines{"the display", hdt::kSepModule, kDisplayKeywords};

namespace {

XColor WhiteFor()
{
    return LCDGetColorFromName("white");
}

// Sets the no-decoration hint, but only where a window manager has named its
// atom: a property with the atom None is an X error that ends the program.
void AskForNoDecorations(Display* d, Window w)
{
    Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", True);
    if (hints == None) return;
    long values[5] = {2, 0, 0, 0, 0};  // decorations field valid; no decorations
    XChangeProperty(d, w, hints, hints, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 5);
}

}  // namespace

std::string talvik::LCDFormat(const char* format, va_list args)
{
    if (format == nullptr) return {};
    // One pass for the usual short text; a second, from a copy, for a long one.
    char small[256];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        text.resize(static_cast<size_t>(n) + 1);
        // The analyzer does not follow va_copy of a parameter; `copy` is initialised above.
        std::vsnprintf(text.data(), text.size(), format, copy);  // NOLINT(clang-analyzer-valist.Uninitialized)
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    return text;
}

LCDHandle* talvik::LCDReady()
{
    if (LCD_INITIAL != 1) LCDInit();
    return gLCDHandle;
}

void talvik::LCDAutoRefresh()
{
    if (AUTOREFRESH != 0) LCDRefresh3();
}

int talvik::LCDCellX(const LCDHandle* h, long long column)
{
    long long x = h->textOriginX + column * h->charWidth;
    return static_cast<int>(std::clamp(x, -1000000LL, 1000000LL));
}

int talvik::LCDCellY(const LCDHandle* h, long long row)
{
    long long y = h->textOriginY + row * h->charHeight;
    return static_cast<int>(std::clamp(y, -1000000LL, 1000000LL));
}

bool talvik::LCDComplementIsExact(const LCDHandle* h)
{
    Visual* v = DefaultVisual(h->display, h->screenNum);
    return v->c_class == TrueColor && v->red_mask == 0xFF0000 && v->green_mask == 0x00FF00 && v->blue_mask == 0x0000FF;
}

namespace {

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
        talvik::TalvikMessage(talvik::kMessageError, kNoDisplayErr);
        talvik::TalvikMessage(talvik::kMessageFault, kNoDisplayOut);
        std::fflush(stdout);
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
    if (settings.fullScreen == 1 && SaneSize(size.screenWidth, screenH)) {
        size.width = size.screenWidth;
        size.height = screenH;
    }
    return size;
}

// FONTDEFAULT, FONTBOLD and MENUFONT for the HDT file's font size; the size in use.
int ChooseStartFont(int fontSize)
{
    const StartFont* start = FindStartFont(fontSize);
    if (start == nullptr) {
        talvik::TalvikMessage(talvik::kMessageFault, kStartFontSize);
        fontSize = kFallbackSize;
        start = FindStartFont(kFallbackSize);
    }
    if (start == nullptr) return fontSize;  // not met: the table holds the fallback size
    std::snprintf(FONTDEFAULT, sizeof FONTDEFAULT, "%s", start->normal);
    std::snprintf(FONTBOLD, sizeof FONTBOLD, "%s", start->bold);
    std::snprintf(MENUFONT, sizeof MENUFONT, "%s", FONTBOLD);
    return fontSize;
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
    XFontStruct* font = CachedFont(h, FONTDEFAULT);
    if (font == nullptr) font = CachedFont(h, kLastResortFont);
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
    h->mode = 0x1000;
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

}  // namespace

int LCDInit()
{
    if (LCD_INITIAL == 1) return 1;
    ClearTextBuf();
    IM_TYPE = 0;
    IM_LEFT = 0;
    IM_TOP = 0;
    IM_WIDTH = 160;
    IM_LENGTH = 120;

    AddFontPath();
    Display* d = OpenDisplay();
    if (d == nullptr) return -1;
    int screenNum = DefaultScreen(d);
    Screen* screen = DefaultScreenOfDisplay(d);
    int frameWidth = 0, frameHeight = 0;
    LCDGetSize(&frameWidth, &frameHeight);
    talvik::LCDHdtSettings hdtSettings = talvik::LCDReadHdtLines();
    WindowSize size = ChooseWindowSize(hdtSettings, frameWidth, frameHeight);
    int fontSize = ChooseStartFont(hdtSettings.fontSize);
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
        ForgetCaches(d);
        XCloseDisplay(d);
        return -1;
    }
    MapWindow(d, w);
    FillState(h, font, fontSize, size, screen);

    gLCDEnabled = 1;
    XSetFont(d, h->gc, font->fid);
    LCD_INITIAL = 1;
    usleep(100000);
    LCDClear();
    return 0;
}

int LCDGetSize(int* width, int* height)
{
    int w = 0;
    int h = 0;
    std::string text = WorkBuffer(kFrameBufferCommand);
    if (!text.empty()) {
        Tokens t(text);
        t.Next("\n\r\"");
        if (auto mode = t.Next("\n\r\"")) {
            size_t x = mode->find('x');
            if (x != std::string_view::npos) {
                w = TextToInt(mode->substr(0, x));
                Tokens rest(mode->substr(x + 1));
                if (auto ht = rest.Next("\n\r ")) h = TextToInt(*ht);
            }
        }
    }
    // No LCD frame buffer, or a report without a usable size.
    if (!SaneSize(w, h)) {
        talvik::TalvikMessage(talvik::kMessageNote, kUsingHdmi);
        w = kDefaultWidth;
        h = kDefaultHeight;
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
}

int LCDGetDimensions(int* width, int* height, int* widthMm, int* heightMm)
{
    std::string text = WorkBuffer(kDimensionsCommand);
    Tokens t(text);
    auto number = [&t](const char* seps) {
        auto tok = t.Next(seps);
        return tok ? TextToInt(*tok) : 0;
    };
    t.Next(" \n\r");
    int w = number(" x\n\r");
    int h = number(" x\n\r");
    t.Next(" \n\r");
    int wmm = number(" (x)\n\r");
    int hmm = number(" (x)\n\r");
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (widthMm != nullptr) *widthMm = wmm;
    if (heightMm != nullptr) *heightMm = hmm;
    return 0;
}

int LCDAppErrHandler(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    if (gLCDHandle != nullptr) gLCDHandle->xError = 1;
    return 0;
}

XColor LCDGetColorFromName(const char* name)
{
    XColor c{};
    LCDHandle* h = gLCDHandle;
    if (h == nullptr || name == nullptr) return c;
    auto it = gNamedColours.find(name);
    if (it != gNamedColours.end()) return it->second;
    XColor exact{};
    // An unknown name or a full colormap gives pixel 0 with what was asked.
    XAllocNamedColor(h->display, h->colormap, name, &c, &exact);
    gNamedColours.emplace(name, c);
    return c;
}

XColor LCDRGBtoXCol(int rgb)
{
    XColor c{};
    auto v = static_cast<unsigned>(rgb);
    c.red = static_cast<unsigned short>((v >> 8) & 0xFF00);
    c.green = static_cast<unsigned short>(v & 0xFF00);
    c.blue = static_cast<unsigned short>((v << 8) & 0xFFFF);
    c.flags = DoRed | DoGreen | DoBlue;
    LCDHandle* h = gLCDHandle;
    if (h == nullptr) return c;
    auto it = gRgbColours.find(rgb);
    if (it != gRgbColours.end()) return it->second;
    XAllocColor(h->display, DefaultColormap(h->display, 0), &c);
    gRgbColours.emplace(rgb, c);
    return c;
}

int LCDSetColorRaw(XColor fg, XColor bg, unsigned char transparent)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    h->fgColor = fg;
    h->bgColor = bg;
    h->transparent = transparent;
    return 0;
}

int LCDSetColor(int fg, int bg)
{
    if (talvik::LCDReady() == nullptr) return 0;
    XColor f = LCDRGBtoXCol(fg);
    XColor b = LCDRGBtoXCol(bg);
    return LCDSetColorRaw(f, b, 16);
}

int LCDSetFontRaw(const char* name)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || name == nullptr) return 1;
    XFontStruct* f = CachedFont(h, std::string(name, strnlen(name, 199)));
    if (f == nullptr) return 1;  // the current font stays
    UseFont(h, f);
    return 0;
}

int LCDSetFont(int type, int variation)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 1;
    if (FindStartFont(h->fontSize) == nullptr) {
        talvik::TalvikMessage(talvik::kMessageError, kBadFontSize);
        return 1;
    }
    if (type < 0 || type > 2) {
        talvik::TalvikMessagef(talvik::kMessageError, "invalid fontType received %d\n", type);
        return 1;
    }
    const std::string& name = CachedPattern(h, FontPattern(type, variation, h->fontSize));
    if (name.empty()) return 1;
    XFontStruct* f = CachedFont(h, name);
    if (f == nullptr) return 1;
    h->fontType = type;
    h->fontVariation = variation;
    UseFont(h, f);
    return 0;
}

int LCDSetFontSize(int size)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 1;
    if (FindStartFont(size) == nullptr) {
        talvik::TalvikMessage(talvik::kMessageError, kBadFontSize);
        return 1;
    }
    h->fontSize = size;
    LCDSetFont(h->fontType, h->fontVariation);
    return 0;
}

int LCDAreaRaw(int x1, int y1, int x2, int y2, XColor colour)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    XSetForeground(h->display, h->gc, colour.pixel);
    // Corners in either order fill the same rectangle; the far column and row stay out.
    int left = std::min(x1, x2);
    int top = std::min(y1, y2);
    unsigned w = talvik::LCDSpan(x1, x2);
    unsigned ht = talvik::LCDSpan(y1, y2);
    if (w > 0 && ht > 0) XFillRectangle(h->display, h->window, h->gc, left, top, w, ht);
    return 0;
}

unsigned long talvik::LCDPixelValue(LCDHandle* h, int x, int y)
{
    XErrorHandler old = XSetErrorHandler(LCDAppErrHandler);
    XImage* img = nullptr;
    if (x >= 0 && y >= 0 && x < h->width && y < h->height)
        img = XGetImage(h->display, h->window, x, y, 1, 1, AllPlanes, ZPixmap);
    XSetErrorHandler(old);
    unsigned long pixel = 0;
    if (img == nullptr || h->xError != 0)
        pixel = WhiteFor().pixel;
    else
        pixel = XGetPixel(img, 0, 0);
    h->xError = 0;
    if (img != nullptr) XDestroyImage(img);
    return pixel;
}

XColor LCDGetPixelRaw(int x, int y)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) {
        XColor white{};
        white.red = white.green = white.blue = 0xFFFF;
        return white;
    }
    XErrorHandler old = XSetErrorHandler(LCDAppErrHandler);
    // X carries 16-bit coordinates: a farther point would wrap into the window.
    const bool far = x < -32768 || x > 32767 || y < -32768 || y > 32767;
    XImage* img = far ? nullptr : XGetImage(h->display, h->window, x, y, 1, 1, AllPlanes, XYPixmap);
    XColor c{};
    // Outside the window, or while it is not viewable, no image comes back.
    if (h->xError != 0 || img == nullptr) {
        c = WhiteFor();
        h->xError = 0;
    } else {
        c.pixel = XGetPixel(img, 0, 0);
    }
    XSetErrorHandler(old);
    if (img != nullptr) XDestroyImage(img);
    XQueryColor(h->display, h->colormap, &c);
    return c;
}

int LCDSetMode(int mode)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr) return 0;
    h->mode |= mode & (0x01 | 0x02 | 0x04 | 0x08 | 0x80 | 0x10);
    constexpr struct {
        int request;
        int clears;
    } kClears[] = {{0x100, 0x01}, {0x200, 0x02}, {0x400, 0x04}, {0x800, 0x18}, {0x8000, 0x80}, {0x1000, 0x10}};
    for (const auto& c : kClears)
        if ((mode & c.request) != 0) h->mode &= ~c.clears;
    return 0;
}

int LCDGetMode()
{
    LCDHandle* h = talvik::LCDReady();
    return h == nullptr ? 0 : h->mode;
}

int LCDResetMode(int mode)
{
    LCDHandle* h = talvik::LCDReady();
    if (h != nullptr) h->mode = mode & 0xFF;
    return 0;
}

namespace {

// The window manager's close: WM_PROTOCOLS carrying WM_DELETE_WINDOW, for this window.
bool IsCloseRequest(const LCDHandle* h, const XClientMessageEvent& m)
{
    return m.window == h->window && m.format == 32 && m.message_type == XInternAtom(h->display, "WM_PROTOCOLS", True) &&
           static_cast<Atom>(m.data.l[0]) == XInternAtom(h->display, "WM_DELETE_WINDOW", True);
}

}  // namespace

int LCDNeedRefresh()
{
    if (gLCDEnabled == 0 || gLCDHandle == nullptr) return 0;
    LCDHandle* h = gLCDHandle;
    XEvent e;
    XNextEvent(h->display, &e);
    switch (e.type) {
    case Expose:
        gCurPosX = h->textOriginX;
        gCurPosY = h->textOriginY;
        talvik::TouchFeedExpose();  // the press before it counts as taken; an exposure is no touch
        if ((h->mode & LCD_MODE_MENU) != 0) LCDDrawMenu();
        return 1;
    case ClientMessage:
        // Other clients' messages are not commands.
        if (!IsCloseRequest(h, e.xclient)) return 0;
        LCDRelease();
        std::fflush(stdout);
        std::exit(0);
    case DestroyNotify:
        if (e.xdestroywindow.window != h->window) return 0;
        // Another client destroyed the window: end as the close does. Releasing
        // names the window that is gone, an error that must not end the process.
        XSetErrorHandler(LCDAppErrHandler);
        LCDRelease();
        std::fflush(stdout);
        std::exit(0);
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
    while (gLCDHandle != nullptr && XPending(gLCDHandle->display) > 0) LCDNeedRefresh();
    return 0;
}

int LCDRelease()
{
    if (gLCDEnabled != 1 || gLCDHandle == nullptr) return 0;
    LCDHandle* h = gLCDHandle;
    talvik::LCDImageRelease(h->display);
    ForgetCaches(h->display);
    XFreeColormap(h->display, h->colormap);
    XFreeGC(h->display, h->gc);
    XDestroyWindow(h->display, h->window);
    XCloseDisplay(h->display);
    gLCDEnabled = 0;
    delete h;
    gLCDHandle = nullptr;
    return 0;
}

int LCDGetFBInfo(LCDFBInfo* info)
{
    LCDHandle* h = talvik::LCDReady();
    if (h == nullptr || info == nullptr) return 0;
    int cw = h->charWidth > 0 ? h->charWidth : 1;
    int ch = h->charHeight > 0 ? h->charHeight : 1;
    info->width = h->width;
    info->height = h->height;
    info->reserved = 0;
    info->cursorX = gCurPosX;
    info->cursorY = gCurPosY;
    info->maxCol = (h->width - h->textOriginX) / cw - 1;
    info->maxRow = (h->height - h->textOriginY) / ch - 1;
    return 0;
}
