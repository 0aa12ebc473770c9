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
#include "lcd_grid_internal.h"
#include "vomega.h"

#include <unistd.h>  // Required for: usleep

#include <cerrno>   // Required for: program_invocation_short_name
#include <chrono>   // Required for: the bounded stop
#include <cstdio>   // Required for: fprintf
#include <cstdlib>  // Required for: exit, atexit
#include <ctime>    // Required for: time, localtime_r
#include <string>

namespace {

using namespace drivetune;

time_t rawtime;
struct tm start_time;
struct tm end_time;

// Set once the log and the parameter file have been written, so the exit
// handler does not write them a second time.
bool session_saved = false;

constexpr int kFontSize = 14;
constexpr int kFontCourier = 2;
constexpr int kFontBold = 1;
constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kGreen = 0x00FF00, kRed = 0xFF0000, kYellow = 0xFFFF00;
// The stop and the wait for the robot to stand, from the start of the stop:
// with the final screen's 2 s EXIT stays within about 4 s.
constexpr auto kStopWaitLimit = std::chrono::milliseconds(1500);
constexpr useconds_t kFinalScreenUs = 2000000;
constexpr const char* kMsgNoStatus = "%s: the board did not answer after the stop: %s\n";
constexpr const char* kMsgNotStanding = "%s: the board did not report the robot standing within %.1f s: %s\n";
constexpr int kWarningRow = 5;  // a row without keys or text

void SelectFont()
{
    LCDSetFontSize(kFontSize);
    LCDSetFont(kFontCourier, kFontBold);
}

// Where the keys and fields stand, for drawing and for touches alike; made
// once the font is chosen.
Layout layout{};

// Text in the current colours from pixel column x on a row, with its cell
// inside the row's touch band (the text grid's rows lie lower than the touch
// rows), in the font SelectFont chose.
void PrintInRow(int row, int x, const std::string& text)
{
    talvik::LCDGrid grid;
    if (!talvik::LCDCurrentGrid(&grid)) return;
    static const std::string font = talvik::LCDCurrentFontName();
    LCDTextStyle style{};
    style.color = grid.foreground;
    std::snprintf(style.fontName, sizeof style.fontName, "%s", font.c_str());
    gCurPosX = x;
    gCurPosY = RowBaseline(layout, row);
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
    PrintInRow(kWarningRow, layout.minus.left, answered ? blank : std::string(kTextNoBoard));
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
    BeginEnding();
    StopRobot();
    SaveSession();
}

// The key code of a touch, in this window's size.
int KEY_Decode(int x, int y)
{
    talvik::LCDGrid grid;
    grid.width = 480;
    grid.height = 320;
    talvik::LCDCurrentGrid(&grid);
    return drivetune::KEY_Decode(layout, x, y, grid.width, grid.height);
}

// The outline of a box, on its own edge pixels.
void Outline(const Box& b, int colour)
{
    LCDArea(b.left, b.top, b.right - 1, b.bottom - 1, colour, 0);
}

// A key: its whole rectangle in its colour, its text on it.
void DrawKey(const Span& key, int row, const char* text, int colour)
{
    const Box b = KeyBox(key, row);
    LCDArea(b.left, b.top, b.right, b.bottom, colour, 1);
    LCDSetColor(kWhite, colour);
    PrintInRow(row, key.left, text);
}

void draw_keys()
{
    SelectFont();
    for (int row : kKeyRows) DrawKey(layout.minus, row, kMinusKey, kGreen);
    for (int row : kKeyRows) DrawKey(layout.plus, row, kPlusKey, kRed);
}

void lcd_print_info()
{
    for (int row : kKeyRows) {
        Outline(KeyBox(layout.minus, row), kGreen);
        Outline(KeyBox(layout.plus, row), kRed);
    }
    SelectFont();
    LCDSetColor(kWhite, kBlack);
    // Each text padded with blanks to its field's width: the field's old
    // contents go with the same drawing.
    for (const ValueRow& line : kValueRows) {
        std::string text = RowText(line);
        text.resize(static_cast<size_t>(FieldCells(line)), ' ');
        PrintInRow(line.row, layout.field.left, text);
    }
    Outline(SignBox(layout), kYellow);
}

// Stops the robot and waits until the board reports the manoeuvre finished
// (or a stall), but no longer than kStopWaitLimit from the start of the stop,
// so that the end always comes. True only when the board said the robot
// stands; why not is said on standard error.
bool VWStop()
{
    const auto limit = std::chrono::steady_clock::now() + kStopWaitLimit;
    if (!StopRobot()) return false;
    while (std::chrono::steady_clock::now() < limit) {
        const int status = VWStatus();
        if (status == VW_FINISHED || status == VW_STALLED) return true;
        if (status < 0) {
            std::fprintf(stderr, kMsgNoStatus, program_invocation_short_name, kMsgRobotMayStillMove);
            return false;
        }
    }
    std::fprintf(stderr, kMsgNotStanding, program_invocation_short_name,
                 std::chrono::duration<double>(kStopWaitLimit).count(), kMsgRobotMayStillMove);
    return false;
}

[[noreturn]] void VWExit()
{
    BeginEnding();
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
    BeginEnding();
    if (!StopRobot()) {
        LCDSetColor(kRed, kBlack);
        PrintInRow(kWarningRow, layout.minus.left, kMsgRobotMayStillMove);
        LCDRefresh3();
        usleep(kFinalScreenUs);
    }
    SaveSession();
    EndWithSignal(EndingSignal());
}

// A signal or the window's close that cut the board exchanges short: the
// ending, never a board that does not answer.
void EndIfEnding()
{
    FollowClose();
    if (EndingSignal() != 0) EndOnSignal();
}

}  // namespace

int main()
{
    CatchEndingSignals();
    time(&rawtime);
    localtime_r(&rawtime, &start_time);
    // Without a display there is no session: the board and the files are left alone.
    if (LCDInit() < 0 || !talvik::LCDIsOpen()) return 1;
    LoadParameterFile();

    LCDMenu("STRAIGHT", "TURN", "CURVE", "EXIT");
    SelectFont();
    talvik::LCDGrid grid;
    talvik::LCDCurrentGrid(&grid);
    layout = MakeLayout(grid.originX, grid.charWidth, grid.ascent, grid.descent);
    draw_keys();
    lcd_print_info();
    const bool answered = VWControl(Vv, Tv, Vw, Tw) == 0;
    if (Ending()) EndIfEnding();
    ShowBoardAnswer(answered);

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
        const bool controlSent = Ending() || VWControl(Vv, Tv, Vw, Tw) == 0;
        if (Ending()) EndIfEnding();
        ShowBoardAnswer(sent == 0 && controlSent);
    }
}
