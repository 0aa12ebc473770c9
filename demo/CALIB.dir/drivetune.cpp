// drivetune.cpp - tunes the I/O board's speed controllers from the touch
// screen and tries them with test manoeuvres (straight run, turn, curve).
//
// The settings persist in a parameter file between runs; every run appends its
// final controller parameters to a log. The program takes no arguments and
// ends with status 255 from its EXIT key (0 when the window is closed or
// destroyed; by the signal for SIGINT, SIGTERM and SIGHUP). However it ends,
// it stops the robot first and writes the log and the parameter file.
// Depends on: lcd (screen, event pump), vomega (the drive), drivetune_core
// (settings, ranges, rows, decoding, key actions, files), drivetune_ending
// (signals, touch wait, the stop).
#include "board_texts.h"
#include "drivetune_core.h"
#include "drivetune_ending.h"

#include "lcd.h"
#include "vomega.h"

#include <X11/Xatom.h>  // Required for: XA_FONT, the name of the selected font
#include <unistd.h>     // Required for: usleep

#include <chrono>   // Required for: the bounded stop
#include <cstdlib>  // Required for: exit, atexit
#include <ctime>    // Required for: time, localtime_r
#include <string>

namespace {

time_t rawtime;
struct tm start_time;
struct tm end_time;

// Set once the log and the parameter file have been written, so the exit
// handler does not write them a second time.
bool session_saved = false;

constexpr const char* kMinusKey = "     -     ";
constexpr const char* kPlusKey = "     +     ";
constexpr int kFontSize = 14;
constexpr int kFontCourier = 2;
constexpr int kFontBold = 1;
constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kGreen = 0x00FF00, kRed = 0xFF0000, kYellow = 0xFFFF00;
constexpr auto kStopWaitLimit = std::chrono::seconds(10);
constexpr useconds_t kFinalScreenUs = 2000000;
constexpr int kStatusFinished = 1;
constexpr int kStatusStalled = 2;
constexpr int kWarningRow = 5;  // a row without keys or text

// The value rows: text row, the text before the value ("%3d"), the value (none for a heading).
struct ValueRow {
    int row;
    const char* label;
    const int* value;
};
constexpr ValueRow kValueRows[] = {
    {0, "line  speed = ", &lin_speed},  {1, "angle speed = ", &ang_speed}, {2, "line  dist  = ", &lin_dist},
    {3, "curve dist  = ", &curve_dist}, {4, "turn angle  = ", &turn_ang},  {6, "For PID controllers:", nullptr},
    {8, "(straight)Vv =", &Vv},         {9, "(straight)Tv =", &Tv},        {10, "(turning) Vw =", &Vw},
    {11, "(turning) Tw =", &Tw},        {13, "incr step = ", &incr_step},
};

void SelectFont()
{
    LCDSetFontSize(kFontSize);
    LCDSetFont(kFontCourier, kFontBold);
}

// The name of the font SelectFont chose, so that row text can be drawn in it at a pixel position.
std::string SelectedFontName()
{
    const LCDHandle* h = gLCDHandle;
    unsigned long atom = 0;
    if (h == nullptr || h->font == nullptr || !XGetFontProperty(h->font, XA_FONT, &atom)) return {};
    char* name = XGetAtomName(h->display, static_cast<Atom>(atom));
    std::string text = name != nullptr ? name : "";
    if (name != nullptr) XFree(name);
    return text;
}

// Text in the current colours on a text column of a row, with its cell inside
// the row's touch band (the text grid's rows lie lower than the touch rows).
void PrintInRow(int row, int column, const std::string& text)
{
    const LCDHandle* h = gLCDHandle;
    if (h == nullptr) return;
    static const std::string font = SelectedFontName();
    LCDTextStyle style{};
    style.color = h->fgColor;
    std::snprintf(style.fontName, sizeof style.fontName, "%s", font.c_str());
    gCurPosX = h->textOriginX + column * h->charWidth;
    gCurPosY = RowBaseline(row, h->font->ascent, h->font->descent);
    LCDPrintfFont(style, "%s", text.c_str());
}

// Whether the board took the last touch's commands, in red on the free row
// while it does not answer (its library call has said so on standard error).
void ShowBoardAnswer(bool answered)
{
    static bool shown = false;
    if (answered == !shown) return;
    const std::string blank(std::string(kTextNoBoard).size(), ' ');
    LCDSetColor(answered ? kBlack : kRed, kBlack);
    PrintInRow(kWarningRow, kMinusColumn, answered ? blank : std::string(kTextNoBoard));
    LCDSetColor(kWhite, kBlack);
    shown = !answered;
}

// The log block and the parameter file; a file that cannot be written is reported.
void SaveSession()
{
    time_t now = time(nullptr);
    localtime_r(&now, &end_time);
    AppendLogBlock(start_time, end_time);
    SaveParameterFile();
    session_saved = true;
}

// The window closed or was destroyed, or the X server went, while touches are
// taken: the robot must not drive on without its program, and the settings are kept.
void AtExit()
{
    if (session_saved) return;
    session_saved = true;
    StopRobot();
    SaveSession();
}

// The key code of a touch, in this window's size.
int KEY_Decode(int x, int y)
{
    int width = 480, height = 320;
    if (gLCDHandle != nullptr) {
        width = gLCDHandle->width;
        height = gLCDHandle->height;
    }
    return ::KEY_Decode(x, y, width, height);
}

void draw_keys()
{
    SelectFont();
    LCDSetColor(kWhite, kGreen);
    for (int row : kKeyRows) PrintInRow(row, kMinusColumn, kMinusKey);
    LCDSetColor(kWhite, kRed);
    for (int row : kKeyRows) PrintInRow(row, kPlusColumn, kPlusKey);
}

void lcd_print_info()
{
    for (int row : kKeyRows) {
        const int top = kRowHeight * row, bottom = top + kRowHeight;
        LCDArea(kMinusField.left, top, kMinusField.right, bottom, kGreen, 0);
        LCDArea(kPlusField.left, top, kPlusField.right, bottom, kRed, 0);
    }
    SelectFont();
    LCDSetColor(kWhite, kBlack);
    char text[64];
    for (const ValueRow& line : kValueRows) {
        if (line.value != nullptr)
            std::snprintf(text, sizeof text, "%s%3d", line.label, *line.value);
        else
            std::snprintf(text, sizeof text, "%s", line.label);
        PrintInRow(line.row, kValueColumn, text);
    }
    LCDArea(kSignArea.left, kRowHeight * kSignRow, kSignArea.right, kRowHeight * (kSignRow + 1), kYellow, 0);
}

// Stops the robot and waits until the board reports the manoeuvre finished,
// but no longer than a stall or ten seconds from the start of the stop, so that
// the end always comes. False when the stop did not reach the board.
bool VWStop()
{
    const auto limit = std::chrono::steady_clock::now() + kStopWaitLimit;
    if (!StopRobot()) return false;
    while (std::chrono::steady_clock::now() < limit) {
        int status = VWDone();  // 1 also for a board that did not answer
        if (status == kStatusFinished || status == kStatusStalled || status < 0) break;
    }
    return true;
}

[[noreturn]] void VWExit()
{
    const bool stopped = VWStop();
    LCDClear();
    LCDPrintf("\n\nFinal parameters:\n");
    LCDPrintf("(straight)Vv = %3d\n", Vv);
    LCDPrintf("(straight)Tv=  %3d\n", Tv);
    LCDPrintf("(turning) Vw = %3d\n", Vw);
    LCDPrintf("(turning) Tw = %3d\n", Tw);
    LCDPrintf("\n\nExiting the program..\n");
    if (!stopped) {
        LCDSetColor(kRed, kBlack);
        LCDPrintf("\n%s\n", kMsgRobotMayStillMove);
    }
    usleep(kFinalScreenUs);
    SaveSession();
    std::exit(-1);
}

// SIGINT, SIGTERM or SIGHUP: stop, save, and end by the signal. A stop that did
// not go out stands on the screen for as long as the final screen would.
[[noreturn]] void EndOnSignal()
{
    if (!StopRobot()) {
        LCDSetColor(kRed, kBlack);
        PrintInRow(kWarningRow, kMinusColumn, kMsgRobotMayStillMove);
        LCDRefresh3();
        usleep(kFinalScreenUs);
    }
    SaveSession();
    EndWithSignal(EndingSignal());
}

}  // namespace

int main()
{
    CatchEndingSignals();
    time(&rawtime);
    localtime_r(&rawtime, &start_time);
    LoadParameterFile();

    LCDMenu("STRAIGHT", "TURN", "CURVE", "EXIT");
    SelectFont();
    draw_keys();
    lcd_print_info();
    ShowBoardAnswer(VWControl(Vv, Tv, Vw, Tw) == 0);

    std::atexit(AtExit);
    for (;;) {
        int x = 0, y = 0;
        if (!WaitForTouch(&x, &y)) EndOnSignal();
        int code = KEY_Decode(x, y);
        int sent = 0;
        switch (code) {
        case kKeyStraight:
            sent = VWStraight(TimesTen(lin_dist), lin_speed);
            break;
        case kKeyTurn:
            sent = VWTurn(turn_ang, ang_speed);
            break;
        case kKeyCurve:
            sent = VWCurve(TimesTen(curve_dist), turn_ang, lin_speed);
            break;
        case kKeyExit:
            VWExit();
        default:
            ApplyValueKey(code);
            break;
        }
        lcd_print_info();
        const bool controlSent = VWControl(Vv, Tv, Vw, Tw) == 0;
        ShowBoardAnswer(sent == 0 && controlSent);
    }
}
