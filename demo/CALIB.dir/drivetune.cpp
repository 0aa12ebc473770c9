// drivetune.cpp - tunes the I/O board's speed controllers from the touch
// screen and tries them with test manoeuvres (straight run, turn, curve).
//
// The settings persist in a parameter file between runs; every run appends its
// final controller parameters to a log. The program takes no arguments and
// ends with status 255 from its EXIT key (0 when the window is closed).
// Depends on: lcd and key (screen and touches), vomega (the drive),
// drivetune_core.h (settings, decoding, key actions, files).
#include "drivetune_core.h"

#include "key.h"     // Required for: KEYGetXY
#include "lcd.h"     // Required for: the screen calls, gLCDHandle
#include "paths.h"   // Required for: TalvikPath
#include "vomega.h"  // Required for: VWControl, VWStraight, VWTurn, VWCurve, VWDone

#include <unistd.h>  // Required for: usleep

#include <chrono>   // Required for: the bounded stop
#include <cstdio>   // Required for: fprintf
#include <cstdlib>  // Required for: exit, atexit
#include <ctime>    // Required for: time, localtime_r
#include <fstream>  // Required for: reading the parameter file
#include <string>

namespace {

time_t rawtime;
struct tm start_time;
struct tm end_time;

// Set once the log and the parameter file have been written, so the exit
// handler does not write them a second time.
bool session_saved = false;

constexpr const char* MSG_CANNOT_WRITE = "drivetune: cannot write %s: %s\n";
constexpr const char* MINUS_KEY = "     -     ";
constexpr const char* PLUS_KEY = "     +     ";
constexpr int KEY_ROWS[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 13};
constexpr int FONT_SIZE = 14;
constexpr int FONT_COURIER = 2;
constexpr int FONT_BOLD = 1;
constexpr int WHITE = 0xFFFFFF, BLACK = 0x000000, GREEN = 0x00FF00, RED = 0xFF0000, YELLOW = 0xFFFF00;
constexpr auto STOP_WAIT_LIMIT = std::chrono::seconds(10);
constexpr int STATUS_FINISHED = 1;
constexpr int STATUS_STALLED = 2;

void SelectFont()
{
    LCDSetFontSize(FONT_SIZE);
    LCDSetFont(FONT_COURIER, FONT_BOLD);
}

void ReadParameterFile()
{
    std::ifstream file(TalvikPath(PARAMETER_FILE_PATH), std::ios::binary);
    if (!file.is_open()) return;  // the initial values stay
    std::string text;
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) text.append(chunk, static_cast<size_t>(file.gcount()));
    ReadParameters(text);
}

// The log block and the parameter file; a file that cannot be written is reported.
void SaveSession()
{
    time_t now = time(nullptr);
    localtime_r(&now, &end_time);
    const std::string log = TalvikPath(LOG_FILE_PATH);
    if (std::string error = AppendFile(log, FormatLogBlock(start_time, end_time)); !error.empty())
        std::fprintf(stderr, MSG_CANNOT_WRITE, log.c_str(), error.c_str());
    const std::string parameters = TalvikPath(PARAMETER_FILE_PATH);
    if (std::string error = ReplaceFile(parameters, FormatParameters()); !error.empty())
        std::fprintf(stderr, MSG_CANNOT_WRITE, parameters.c_str(), error.c_str());
    session_saved = true;
}

// The window closed (or the process ends some other way) while touches are
// taken: the robot must not drive on without its program, and the settings are kept.
void AtExit()
{
    if (session_saved) return;
    session_saved = true;
    VWStraight(0, 0);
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
    LCDSetColor(WHITE, GREEN);
    for (int row : KEY_ROWS) LCDSetPrintf(row, 0, "%s", MINUS_KEY);
    LCDSetColor(WHITE, RED);
    for (int row : KEY_ROWS) LCDSetPrintf(row, 30, "%s", PLUS_KEY);
}

void lcd_print_info()
{
    for (int row : KEY_ROWS) {
        LCDArea(10, 20 * row, 125, 20 * row + 20, GREEN, 0);
        LCDArea(345, 20 * row, 460, 20 * row + 20, RED, 0);
    }
    SelectFont();
    LCDSetColor(WHITE, BLACK);
    LCDSetPrintf(0, 12, "line  speed = %3d", lin_speed);
    LCDSetPrintf(1, 12, "angle speed = %3d", ang_speed);
    LCDSetPrintf(2, 12, "line  dist  = %3d", lin_dist);
    LCDSetPrintf(3, 12, "curve dist  = %3d", curve_dist);
    LCDSetPrintf(4, 12, "turn angle  = %3d", turn_ang);
    LCDSetPrintf(6, 12, "For PID controllers:");
    LCDSetPrintf(8, 12, "(straight)Vv =%3d", Vv);
    LCDSetPrintf(9, 12, "(straight)Tv =%3d", Tv);
    LCDSetPrintf(10, 12, "(turning) Vw =%3d", Vw);
    LCDSetPrintf(11, 12, "(turning) Tw =%3d", Tw);
    LCDSetPrintf(13, 12, "incr step = %3d", incr_step);
    LCDArea(140, 80, 330, 100, YELLOW, 0);
}

// Stops the robot and waits until the board reports the manoeuvre finished,
// but no longer than a stall or ten seconds, so that the end always comes.
void VWStop()
{
    VWStraight(0, 0);
    const auto limit = std::chrono::steady_clock::now() + STOP_WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < limit) {
        int status = VWDone();  // 1 also for a board that did not answer
        if (status == STATUS_FINISHED || status == STATUS_STALLED || status < 0) return;
    }
}

[[noreturn]] void VWExit()
{
    VWStop();
    LCDClear();
    LCDPrintf("\n\nFinal parameters:\n");
    LCDPrintf("(straight)Vv = %3d\n", Vv);
    LCDPrintf("(straight)Tv=  %3d\n", Tv);
    LCDPrintf("(turning) Vw = %3d\n", Vw);
    LCDPrintf("(turning) Tw = %3d\n", Tw);
    LCDPrintf("\n\nExiting the program..\n");
    usleep(2000000);
    SaveSession();
    std::exit(-1);
}

}  // namespace

int main()
{
    time(&rawtime);
    localtime_r(&rawtime, &start_time);
    ReadParameterFile();

    LCDMenu("STRAIGHT", "TURN", "CURVE", "EXIT");
    SelectFont();
    draw_keys();
    lcd_print_info();
    VWControl(Vv, Tv, Vw, Tw);

    std::atexit(AtExit);
    for (;;) {
        int x = 0, y = 0;
        KEYGetXY(&x, &y);
        int code = KEY_Decode(x, y);
        switch (code) {
        case KEY_STRAIGHT:
            VWStraight(TimesTen(lin_dist), lin_speed);
            break;
        case KEY_TURN:
            VWTurn(TurnAngleT1(turn_ang), ang_speed);
            break;
        case KEY_CURVE:
            VWCurve(TimesTen(curve_dist), CurveAngleT2(turn_ang), lin_speed);
            break;
        case KEY_EXIT:
            VWExit();
        default:
            ApplyValueKey(code);
            break;
        }
        lcd_print_info();
        VWControl(Vv, Tv, Vw, Tw);
    }
}
