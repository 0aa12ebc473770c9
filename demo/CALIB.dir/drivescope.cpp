// drivescope.cpp - a step-response view of the I/O board's speed controllers
// on the touch screen: the four gains with "-" / "+" fields, a linear and an
// angular step test from rest and a linear one made while moving, the plot of target and measured speed against time
// with the previous test beside it, and the figures of both.
//
// The settings are drivetune's (its parameter file, its step rule and limits);
// SAVE writes them back there, so drivetune starts with them. Every test is
// appended to a CSV file next to drivetune's log. EXIT, the window's close and
// SIGINT / SIGTERM / SIGHUP stop the robot before the program ends; a stall or
// a board that stops answering stops it and says so.
// Depends on: lcd and key (screen and touches), vomega (the drive),
// drivetune_core.h (settings, their ranges, key actions, files),
// drivetune_ending.h (signals, the wait for a touch, the stop), drivescope_figures.h,
// drivescope_view.h, drivescope_step.h, drivescope_csv.h, drivescope_tune.h (AUTO TUNE).
#include "drivescope_csv.h"
#include "drivescope_figures.h"
#include "drivescope_step.h"
#include "drivescope_tune.h"
#include "drivescope_view.h"
#include "drivetune_core.h"
#include "drivetune_ending.h"

#include "key.h"
#include "lcd.h"
#include "lcd_grid_internal.h"
#include "paths_internal.h"
#include "vomega.h"
#include "vomega_internal.h"

#include <algorithm>  // Required for: std::min, std::max
#include <array>      // Required for: std::array
#include <chrono>     // Required for: seconds
#include <cmath>      // Required for: std::fabs
#include <cstdarg>    // Required for: va_list
#include <cstdio>     // Required for: fprintf, vsnprintf
#include <cstdlib>    // Required for: exit, atexit
#include <optional>   // Required for: std::optional
#include <string>
#include <thread>  // Required for: sleep_for

using namespace drivescope;

namespace {

constexpr int kFontCourier = 2, kFontBold = 1;
constexpr int kSmallFont = 8, kLargeFont = 10;  // the 480 x 320 screen and larger windows
constexpr int kLargeFromWidth = 640;
constexpr int kWhite = 0xFFFFFF, kBlack = 0x000000, kGreen = 0x00A000, kRed = 0xC00000, kGrey = 0x808080;
constexpr int kDim = 0x303030, kBand = 0x203820, kMark = 0x4060C0, kWarn = 0xFF6060, kKey = 0x2050A0;
constexpr int kNowTarget = 0x00C0FF, kNowMeasured = 0xFFFF00;
constexpr int kPrevTarget = 0x305060, kPrevMeasured = 0x807840;
constexpr double kPlotHeadroom = 0.08;
constexpr int kValueTicks = 8;

constexpr const char* kMsgCannotWrite = "drivescope: cannot write %s: %s\n";
constexpr const char* kMsgMayBeMoving = kMsgRobotMayStillMove;
constexpr const char* kMsgNoAnswer = "the board does not answer";

Layout layout;
std::string message;
int message_colour = kWhite;
bool finished = false;

// The last test of each kind and the one before it, shown faded beside it.
std::array<std::optional<StepRecord>, kStepKinds> latest, previous;
int shown = -1;  // the kind on the plot, -1 before the first test

// After AUTO TUNE: the gains before it, while the user keeps or drops the tuned ones.
struct Tuned {
    int Vv, Tv, Vw, Tw;
};
std::optional<Tuned> undo;

// During AUTO TUNE: the board's position estimate where its first test began.
// Every test drives back there, not to its own start, so that what each return
// leaves over (whole mm and degrees, the roll after the board ends a run) does
// not add up over the tests.
struct Origin {
    int x, y, phi;
};
std::optional<Origin> tuneOrigin;

size_t KindIndex(StepKind k)
{
    return static_cast<size_t>(k);
}

// The figures table's heading for a kind.
const char* KindHeading(StepKind k)
{
    return k == StepKind::Linear ? "v" : k == StepKind::Angular ? "w" : "moving";
}

void SelectFont()
{
    talvik::LCDGrid grid;
    grid.width = 480;
    talvik::LCDCurrentGrid(&grid);
    const int width = grid.width;
    LCDSetFontSize(width >= kLargeFromWidth ? kLargeFont : kSmallFont);
    LCDSetFont(kFontCourier, kFontBold);
}

// The grid of the font now chosen, as the text calls will place it.
TextGrid CurrentGrid()
{
    TextGrid g;
    talvik::LCDGrid now;
    if (!talvik::LCDCurrentGrid(&now)) return g;
    g.originX = now.originX;
    g.originY = now.originY;
    g.charWidth = now.charWidth;
    g.charHeight = now.charHeight;
    g.ascent = now.maxAscent;
    return g;
}

// Sets the speed targets to 0 at once; while the board does not take that,
// drivetune's stop (tried again for a few seconds, reported when it fails).
bool StopNow()
{
    return VWSetSpeed(0, 0) == 0 || StopRobot();
}

void ShowMessage(int colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ShowMessage(int colour, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    message = text;
    message_colour = colour;
    std::string line = message.substr(0, static_cast<size_t>(std::max(0, layout.messageColumns)));
    line.resize(static_cast<size_t>(std::max(0, layout.messageColumns)), ' ');
    SelectFont();
    LCDSetColor(colour, kBlack);
    LCDSetPrintf(layout.messageRow, 0, "%s", line.c_str());
}

// A problem: on the screen and on standard error.
void Complain(const char* text)
{
    ShowMessage(kWarn, "%s", text);
    std::fprintf(stderr, "drivescope: %s\n", text);
}

// The figures as the screen and standard output show them: label, decimals,
// the text for no number, the unit of a linear and of an angular test.
struct FigureLine {
    const char* label;  // on the screen
    const char* name;   // on standard output
    std::optional<double> StepFigures::*member;
    int decimals;
    const char* missing;
    const char* linearUnit;
    const char* angularUnit;
};
const FigureLine FIGURE_LINES[] = {
    {"rise", "rise", &StepFigures::rise_time, 3, kTextNoRise, "s", "s"},
    {"over", "overshoot", &StepFigures::overshoot, 1, kTextNoRise, "%", "%"},
    {"settle", "settling", &StepFigures::settling_time, 3, kTextNotSettled, "s", "s"},
    {"error", "error", &StepFigures::steady_state_error, 1, kTextNotSettled, "mm/s", "deg/s"},
    {"IAE", "IAE", &StepFigures::iae, 1, kTextNotSettled, "mm", "deg"},
};

// A figure as the user reads it: the value and its unit, or the text that says why there is none.
std::string FigureCell(const StepFigures& f, const FigureLine& line, bool linear)
{
    const std::optional<double>& value = f.*line.member;
    std::string text = FigureText(f, value, line.decimals, line.missing);
    if (f.verdict == StepVerdict::Ok && value) text += std::string(" ") + (linear ? line.linearUnit : line.angularUnit);
    return text;
}

void DrawFields()
{
    SelectFont();
    const int values[kFieldCount] = {Vv, Tv, Vw, Tw, incr_step};
    for (size_t i = 0; i < kFieldCount; ++i) {
        const ValueField& f = layout.fields[i];
        LCDArea(f.minus.x1, f.minus.y1, f.minus.x2, f.minus.y2, kGreen, 1);
        LCDArea(f.plus.x1, f.plus.y1, f.plus.x2, f.plus.y2, kRed, 1);
        LCDSetColor(kWhite, kGreen);
        LCDSetPrintf(f.row, drivescope::kMinusColumn, " - ");
        LCDSetColor(kWhite, kRed);
        LCDSetPrintf(f.row, drivescope::kPlusColumn, " + ");
        LCDSetColor(kWhite, kBlack);
        LCDSetPrintf(f.row, kLabelColumn, "%-4s%4d", f.label, values[i]);
    }
    // What the tests drive with, from the same settings (changed in drivetune).
    LCDSetColor(kGrey, kBlack);
    char text[4][32];
    std::snprintf(text[0], sizeof text[0], "v %d mm/s", lin_speed);
    std::snprintf(text[1], sizeof text[1], "w %d deg/s", ang_speed);
    std::snprintf(text[2], sizeof text[2], "max %d mm", TimesTen(lin_dist));
    std::snprintf(text[3], sizeof text[3], "max %d deg", static_cast<int>(kQuarterTurn));
    for (int i = 0; i < 4; ++i) LCDSetPrintf(2 * i, kSettingsColumn, "%-*.*s", kSettingsWidth, kSettingsWidth, text[i]);
    // The step made while moving has its own key; what it draws is what it takes.
    const Rect& k = layout.movingKey;
    LCDArea(k.x1, k.y1, k.x2, k.y2, kKey, 1);
    LCDSetColor(kWhite, kKey);
    LCDSetPrintf(kMovingKeyRow, kSettingsColumn, "%s", kMovingKeyText);
}

// The figures of the shown kind's last test and of the one before it.
void DrawFigures()
{
    SelectFont();
    const int row = layout.figuresRow;
    const StepKind kind = shown >= 0 ? static_cast<StepKind>(shown) : StepKind::Linear;
    const bool linear = Straight(kind);
    std::optional<StepFigures> now, before;
    if (shown >= 0 && latest[static_cast<size_t>(shown)]) now = FiguresOf(*latest[static_cast<size_t>(shown)]);
    if (shown >= 0 && previous[static_cast<size_t>(shown)]) before = FiguresOf(*previous[static_cast<size_t>(shown)]);
    auto cell = [&](const std::optional<StepFigures>& f, const FigureLine& line) {
        return f ? FigureCell(*f, line, linear) : std::string("-");
    };
    LCDSetColor(kWhite, kBlack);
    LCDSetPrintf(row, 0, "%-*s%-*s%-*s", kFigureLabelWidth, shown < 0 ? "" : KindHeading(kind), kFigureWidth, "now",
                 kFigureWidth, "prev");
    int r = row;
    for (const FigureLine& line : FIGURE_LINES) {
        ++r;
        LCDSetColor(kWhite, kBlack);
        LCDSetPrintf(r, 0, "%-*s%-*.*s", kFigureLabelWidth, line.label, kFigureWidth, kFigureWidth,
                     cell(now, line).c_str());
        LCDSetColor(kGrey, kBlack);
        LCDSetPrintf(r, kFigureLabelWidth + kFigureWidth, "%-*.*s", kFigureWidth, kFigureWidth,
                     cell(before, line).c_str());
    }
}

// A horizontal dashed line across the plot at pixel row y.
void Dashed(int y, int colour)
{
    const Rect p = layout.plot;
    for (int x = p.x1 + 1; x < p.x2; x += 8) LCDLine(x, y, std::min(x + 3, p.x2 - 1), y, colour);
}

// A test from its step on: the target as steps from the speed before it, then the readings.
void DrawRecord(const StepRecord& r, const Axis& ax, const ValueScale& ay, int targetColour, int measuredColour)
{
    const Rect p = layout.plot;
    auto px = [&](double t) { return ToPixel(ax, t, p.x1 + 1, p.x2 - 1); };
    auto py = [&](double v) { return ValuePixel(ay, v); };
    int lastX = px(0), lastY = py(r.plan.start);
    for (const Sample& s : r.samples) {
        if (s.t < 0) continue;   // a moving step's run-up
        if (s.t > ax.hi) break;  // beyond the time shown
        const int x = px(s.t), y = py(Target(r, s));
        LCDLine(lastX, lastY, x, lastY, targetColour);
        LCDLine(x, lastY, x, y, targetColour);
        lastX = x;
        lastY = y;
    }
    bool first = true;
    for (const Sample& s : r.samples) {
        if (s.t < 0) continue;
        if (s.t > ax.hi) break;
        const int x = px(s.t), y = py(Measured(r, s));
        if (!first) LCDLine(lastX, lastY, x, y, measuredColour);
        first = false;
        lastX = x;
        lastY = y;
    }
}

void DrawPlot()
{
    SelectFont();
    const Rect p = layout.plot;
    const TextGrid& g = layout.grid;
    LCDArea(p.x1, p.y1, p.x2, p.y2, kBlack, 1);
    LCDArea(p.x1, p.y1, p.x2, p.y2, kGrey, 0);
    // The axes' numbers stand outside the frame, on rows and columns of their own.
    LCDSetColor(kWhite, kBlack);
    LCDSetPrintf(layout.xLabelRow, kPanelColumns, "%*s", std::max(0, layout.messageColumns - kPanelColumns), "");
    for (int row = 0; row < layout.xLabelRow; ++row) LCDSetPrintf(row, kPanelColumns, "%*s", kValueLabelColumns, "");
    if (shown < 0) {
        LCDSetColor(kGrey, kBlack);
        LCDSetPrintf(layout.fields[1].row, kPanelColumns + kValueLabelColumns + 1, "touch a STEP key");
        return;
    }
    const StepRecord& now = *latest[static_cast<size_t>(shown)];
    const std::optional<StepRecord>& before = previous[static_cast<size_t>(shown)];

    double tEnd = 0.1;
    double lo = std::min(now.plan.start, now.plan.target), hi = std::max(now.plan.start, now.plan.target);
    for (const StepRecord* r : {&now, before ? &*before : nullptr}) {
        if (r == nullptr || r->samples.empty()) continue;
        const StepFigures f = FiguresOf(*r);
        tEnd = std::max(tEnd, ViewSpan(f.settling_time, f.peak_time, r->downAt, r->samples.back().t));
    }
    for (const StepRecord* r : {&now, before ? &*before : nullptr}) {
        if (r == nullptr) continue;
        lo = std::min({lo, static_cast<double>(r->plan.start)});
        hi = std::max({hi, static_cast<double>(r->plan.start)});
        for (const Sample& s : r->samples) {
            if (s.t < 0) continue;
            if (s.t > tEnd) break;
            lo = std::min({lo, static_cast<double>(Measured(*r, s)), static_cast<double>(Target(*r, s))});
            hi = std::max({hi, static_cast<double>(Measured(*r, s)), static_cast<double>(Target(*r, s))});
        }
    }
    const Axis ax = NiceAxis(0, tEnd, 5);
    const double headroom = (hi - lo) * kPlotHeadroom;  // the target and the start off the frame
    const ValueScale ay = MakeValueScale(layout, lo - headroom, hi + headroom, kValueTicks);
    auto px = [&](double t) { return ToPixel(ax, t, p.x1 + 1, p.x2 - 1); };
    auto py = [&](double v) { return ValuePixel(ay, v); };

    // The +-2 % band round the target, the 10 % and 90 % marks, the grid: all of the step.
    const double start = now.plan.start, target = now.plan.target, step = target - start;
    const int bandTop = py(target + std::fabs(step) * kSettleBand);
    const int bandBottom = py(target - std::fabs(step) * kSettleBand);
    LCDArea(p.x1 + 1, std::min(bandTop, bandBottom), p.x2 - 1, std::max(bandTop, bandBottom), kBand, 1);
    for (int i = 0; i <= TickCount(ay.axis); ++i) {
        const int y = py(TickValue(ay.axis, i));
        LCDLine(p.x1 + 1, y, p.x2 - 1, y, kDim);
    }
    for (int i = 0; i <= TickCount(ax); ++i)
        LCDLine(px(TickValue(ax, i)), p.y1 + 1, px(TickValue(ax, i)), p.y2 - 1, kDim);
    Dashed(py(start + step * kRiseLow), kMark);
    Dashed(py(start + step * kRiseHigh), kMark);

    if (before) DrawRecord(*before, ax, ay, kPrevTarget, kPrevMeasured);
    DrawRecord(now, ax, ay, kNowTarget, kNowMeasured);

    // The value numbers on their grid lines' rows, right-aligned against the frame; the unit above them.
    LCDSetColor(kGrey, kBlack);
    for (int i = 0; i <= TickCount(ay.axis); ++i) {
        const std::string text = TickText(ay.axis, TickValue(ay.axis, i));
        const int row = TickRow(ay, i);
        if (row <= kUnitRow || row >= layout.xLabelRow || static_cast<int>(text.size()) > kValueLabelColumns) continue;
        LCDSetPrintf(row, kPanelColumns, "%*s", kValueLabelColumns, text.c_str());
    }
    LCDSetColor(kWhite, kBlack);
    LCDSetPrintf(kUnitRow, kPanelColumns, "%*s", kValueLabelColumns, KindUnit(now.plan.kind));
    int nextFree = kPanelColumns + kValueLabelColumns;
    for (int i = 0; i <= TickCount(ax); ++i) {
        const double t = TickValue(ax, i);
        const std::string text = TickText(ax, t);
        const int column =
            std::max(nextFree, (px(t) - g.originX) / std::max(1, g.charWidth) - static_cast<int>(text.size()) / 2);
        if (column + static_cast<int>(text.size()) > layout.messageColumns - 2) break;
        LCDSetPrintf(layout.xLabelRow, column, "%s", text.c_str());
        nextFree = column + static_cast<int>(text.size()) + 1;
    }
    LCDSetPrintf(layout.xLabelRow, layout.messageColumns - 1, "s");
}

void Menu()
{
    if (undo)
        LCDMenu("KEEP", "DROP", "", "EXIT");
    else
        LCDMenu("LINE STEP", "TURN STEP", "SAVE", "EXIT");
}

// AUTO TUNE's key and, while the tuned gains wait for KEEP or DROP, the gains
// of the loops: now (the tuned, in use) beside prev (the gains before).
void DrawTune()
{
    SelectFont();
    const Rect& k = layout.tuneKey;
    LCDArea(k.x1, k.y1, k.x2, k.y2, kKey, 1);
    LCDSetColor(kWhite, kKey);
    LCDSetPrintf(layout.tuneRow, 0, "%s", kTuneKeyText);
    const int rows[2] = {layout.tuneRow + 1, layout.tuneRow + 2};
    char now[2][16], before[2][16];
    std::snprintf(now[0], sizeof now[0], "%d %d", Vv, Tv);
    std::snprintf(now[1], sizeof now[1], "%d %d", Vw, Tw);
    for (int i = 0; i < 2; ++i) {
        LCDSetColor(kWhite, kBlack);
        if (!undo) {
            LCDSetPrintf(rows[i], 0, "%-*s", kPanelColumns, "");
            continue;
        }
        std::snprintf(before[0], sizeof before[0], "%d %d", undo->Vv, undo->Tv);
        std::snprintf(before[1], sizeof before[1], "%d %d", undo->Vw, undo->Tw);
        LCDSetPrintf(rows[i], 0, "%-*s%-*s", kFigureLabelWidth, i == 0 ? "Vv Tv" : "Vw Tw", kFigureWidth, now[i]);
        LCDSetColor(kGrey, kBlack);
        LCDSetPrintf(rows[i], kFigureLabelWidth + kFigureWidth, "%-*s", kFigureWidth, before[i]);
    }
}

void Redraw()
{
    LCDClear();
    Menu();
    SelectFont();
    talvik::LCDGrid window;
    talvik::LCDCurrentGrid(&window);
    layout = MakeLayout(window.width, window.height, CurrentGrid());
    DrawFields();
    DrawFigures();
    DrawTune();
    DrawPlot();
    if (!message.empty()) ShowMessage(message_colour, "%s", message.c_str());
}

// Stops the robot (when a test may have left it moving) and ends the program,
// within about 4 s: the stop within about 1.8 s, a failed one shown for 2 s.
[[noreturn]] void Finish(int signal)
{
    finished = true;
    BeginEnding();
    if (!StopNow() && talvik::LCDIsOpen()) {
        ShowMessage(kWarn, "%s", kMsgMayBeMoving);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // long enough to be read
    }
    if (signal != 0) EndWithSignal(signal);
    std::exit(0);
}

// The window closed, or the process ends some other way: the robot must not
// drive on without its program.
void AtExit()
{
    if (finished) return;
    finished = true;
    BeginEnding();
    StopNow();
}

// A signal or the window's close that cut the board exchanges short: the
// ending, never a board that does not answer.
void EndIfEnding()
{
    FollowClose();
    if (EndingSignal() != 0) Finish(EndingSignal());
}

// The figures on standard output too, one line a test, for a terminal's scrollback and for scripts.
void PrintFigures(const StepRecord& r)
{
    const StepFigures f = FiguresOf(r);
    const bool linear = Straight(r.plan.kind);
    std::string line = std::string(KindLetter(r.plan.kind)) + " step to " + std::to_string(r.plan.target);
    if (r.plan.start != 0) line += " from " + std::to_string(r.plan.start);
    line += ":";
    const char* separator = " ";
    for (const FigureLine& figure : FIGURE_LINES) {
        line += separator + std::string(figure.name) + " " + FigureCell(f, figure, linear);
        separator = ", ";
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Appends the test to the CSV file, whole or not at all; an empty string, or why it was not written.
std::string WriteCsv(const StepRecord& r)
{
    const std::string path = talvik::TalvikPath(kCsvFilePath);
    std::string error = AppendCsv(path, r);
    if (!error.empty()) std::fprintf(stderr, kMsgCannotWrite, path.c_str(), error.c_str());
    return error;
}

// One step test with the gains shown; true when it ran to its end and the robot came back.
bool Test(StepKind kind)
{
    const StepPlan plan = PlanStep(kind, lin_speed, ang_speed, lin_dist);
    if (plan.target == plan.start || plan.limit <= 0) {
        if (kind == StepKind::Angular)
            Complain("angle speed is 0: nothing to test");
        else if (kind == StepKind::Moving && lin_speed > kSpeedFieldMax / 2)
            Complain("line speed over 16383: twice it does not fit the board's speed field");
        else
            Complain("line speed or line dist is 0: nothing to test");
        return false;
    }
    if (plan.start != 0)
        ShowMessage(kWhite, "testing: %s step to %d %s from %d ...", KindLetter(kind), plan.target, KindUnit(kind),
                    plan.start);
    else
        ShowMessage(kWhite, "testing: %s step to %d %s ...", KindLetter(kind), plan.target, KindUnit(kind));
    StepRecord r = RunStep(plan, Vv, Tv, Vw, Tw);
    const StepEnd end = r.end;
    // An ending stops the robot itself, within its bound; so does a signal
    // that came while a failing exchange kept the test from seeing it.
    if (end == StepEnd::ExitKey) Finish(0);
    if (Ending()) EndIfEnding();
    bool stopped = end == StepEnd::Done || StopNow();

    // The test is shown and kept whatever ended it: what was measured stays true.
    std::string csvError;
    bool returned = false;
    if (!r.samples.empty()) {
        csvError = WriteCsv(r);
        const size_t k = KindIndex(kind);
        previous[k] = std::move(latest[k]);
        latest[k] = std::move(r);
        shown = static_cast<int>(k);
        DrawFigures();
        DrawPlot();
        PrintFigures(*latest[k]);
    }
    StepEnd returnEnd = StepEnd::Done;
    if (end == StepEnd::Done && latest[KindIndex(kind)]) {
        ShowMessage(kWhite, "test done: driving back to the start ...");
        StepRecord& shownRecord = *latest[KindIndex(kind)];
        if (tuneOrigin) {
            shownRecord.x0 = tuneOrigin->x;
            shownRecord.y0 = tuneOrigin->y;
            shownRecord.phi0 = tuneOrigin->phi;
        }
        returnEnd = ReturnToStart(shownRecord);
        returned = shownRecord.returned;
        if (returnEnd == StepEnd::ExitKey) Finish(0);
        if (Ending()) EndIfEnding();
        // Not back in its time (or nothing to drive back): the stop makes sure it stands.
        stopped = (returnEnd == StepEnd::Done && returned) || StopNow();
    }
    std::string text;
    if (end == StepEnd::Done && returnEnd == StepEnd::Done)
        text = returned ? "test done, robot back at its start" : "test done";
    else if (end == StepEnd::Done)
        text = std::string(returnEnd == StepEnd::Stalled ? "stalled on the way back" : kMsgNoAnswer) + ": " +
               (stopped ? "robot stopped" : kMsgMayBeMoving);
    else
        text = std::string(end == StepEnd::Stalled ? "stalled" : kMsgNoAnswer) + ": " +
               (stopped ? "robot stopped" : kMsgMayBeMoving);
    if (!csvError.empty()) text += "; CSV not written: " + csvError;
    if (end == StepEnd::Done && returnEnd == StepEnd::Done && csvError.empty())
        ShowMessage(kWhite, "%s", text.c_str());
    else
        Complain(text.c_str());
    return end == StepEnd::Done && returnEnd == StepEnd::Done;
}

StepKind KindOf(TuneTest t)
{
    return t == TuneTest::Rest ? StepKind::Linear : t == TuneTest::Moving ? StepKind::Moving : StepKind::Angular;
}

// A test's step up as the tuning fits it, with the click the drive set-up gave the board.
StepSeries SeriesOf(const StepRecord& r, PiGains gains, Loop loop)
{
    StepSeries s;
    s.gains = gains;
    s.click = KnownClick(loop, talvik::VWSetUpClicks());
    s.start = r.plan.start;
    s.target = r.plan.target;
    for (const Sample& x : r.samples) {
        if (x.t < 0) continue;
        if (r.downAt >= 0 && x.t > r.downAt) break;
        s.points.push_back({x.t, static_cast<double>(Measured(r, x))});
    }
    return s;
}

void SetGains(int vv, int tv, int vw, int tw)
{
    Vv = vv;
    Tv = tv;
    Vw = vw;
    Tw = tw;
    DrawFields();
}

// The model and the gains of one loop on standard output.
std::string LoopText(const char* name, const LoopModel& m, const char* unit, bool met, const std::string& failure)
{
    char text[240], edges[64] = "";
    if (!failure.empty()) return std::string(name) + ": " + failure;
    // Which measurement the model has: the encoder's edges (a coarse encoder) or the window mean.
    const std::string per(unit);  // the click's unit is the speed's without "/s"
    if (m.click > 0)
        std::snprintf(edges, sizeof edges, ", encoder edges of %.3g %s", m.click,
                      per.substr(0, per.size() - 2).c_str());
    std::snprintf(text, sizeof text,
                  "%s model K %.1f %s per V, tau %.3f s, dead time %.3f s, friction %.2f V%s, fit %.1f %%%s", name,
                  m.gain, unit, m.tau, m.deadTime, m.friction, edges, m.rms, met ? "" : "; target not met");
    return text;
}

// AUTO TUNE: steps with the gains shown (from rest, in motion, a turn), a model
// of each loop, the rule's gains checked with the same steps, at most
// kMaxTuneTests tests. Each test is one of the step tests, with their bounds
// and endings. The tuned gains are then in use and shown beside the old ones
// until KEEP or DROP.
void AutoTune()
{
    for (StepKind k : {StepKind::Linear, StepKind::Moving, StepKind::Angular}) {
        const StepPlan plan = PlanStep(k, lin_speed, ang_speed, lin_dist);
        if (plan.target == plan.start || plan.limit <= 0) {
            Test(k);  // says why nothing can be tested
            return;
        }
    }
    const Tuned old{Vv, Tv, Vw, Tw};
    TuneSession session = StartTuning({Vv, Tv}, {Vw, Tw});
    std::array<std::optional<StepRecord>, kStepKinds> before;  // the tests with the old gains
    struct OriginScope {
        ~OriginScope() { tuneOrigin.reset(); }
    } originScope;
    int n = 0;
    while (std::optional<TuneRequest> request = NextTuneTest(session)) {
        ++n;
        SetGains(request->linear.p, request->linear.i, request->angular.p, request->angular.i);
        const StepKind kind = KindOf(request->test);
        if (!Test(kind)) {
            // Test said what ended it; the gains go back to what they were.
            SetGains(old.Vv, old.Tv, old.Vw, old.Tw);
            VWControl(Vv, Tv, Vw, Tw);
            std::fprintf(stderr, "drivescope: auto tune stopped after %d tests; gains as before\n", n);
            return;
        }
        const size_t k = KindIndex(kind);
        if (n == 1) tuneOrigin = Origin{latest[k]->x0, latest[k]->y0, latest[k]->phi0};
        if (n <= 3) before[k] = latest[k];
        const bool straight = LoopOf(request->test) == Loop::Linear;
        AddTuneResult(session,
                      SeriesOf(*latest[k], straight ? request->linear : request->angular, LoopOf(request->test)));
        ShowMessage(kWhite, "auto tune: %d of at most %d tests done ...", n, kMaxTuneTests);
    }
    // The old gains' test of each kind beside the tuned gains' last.
    for (size_t k = 0; k < kStepKinds; ++k)
        if (before[k] && latest[k] && latest[k]->started != before[k]->started) previous[k] = before[k];
    shown = static_cast<int>(KindIndex(StepKind::Moving));
    SetGains(session.linear.p, session.linear.i, session.angular.p, session.angular.i);
    const bool sent = VWControl(Vv, Tv, Vw, Tw) == 0;
    if (Ending()) EndIfEnding();
    undo = old;
    Menu();
    DrawFigures();
    DrawTune();
    DrawPlot();
    std::printf("tuned: Vv %d Tv %d Vw %d Tw %d (were %d %d %d %d) in %d tests; %s; %s\n", Vv, Tv, Vw, Tw, old.Vv,
                old.Tv, old.Vw, old.Tw, n,
                LoopText("v", session.linearModel, "mm/s", session.verified[0], session.failure[0]).c_str(),
                LoopText("w", session.angularModel, "deg/s", session.verified[1], session.failure[1]).c_str());
    std::fflush(stdout);
    const bool met = session.verified[0] && session.verified[1];
    if (!sent)
        Complain("tuned gains not sent: the board does not answer");
    else if (met)
        ShowMessage(kWhite, "tuned: KEEP or DROP the new gains");
    else
        Complain("tuned, target not met on the robot: KEEP or DROP");
}

// KEEP leaves the tuned gains in use (SAVE writes them), DROP sends the old ones back.
void Decide(bool keep)
{
    if (!keep) SetGains(undo->Vv, undo->Tv, undo->Vw, undo->Tw);
    undo.reset();
    const bool sent = VWControl(Vv, Tv, Vw, Tw) == 0;
    if (Ending()) EndIfEnding();
    Menu();
    DrawTune();
    if (!sent)
        Complain("gains not sent: the board does not answer");
    else
        ShowMessage(kWhite, keep ? "kept: SAVE writes them for drivetune" : "dropped: the gains as before");
}

void Save()
{
    if (SaveParameterFile())
        ShowMessage(kWhite, "saved: drivetune starts with these gains");
    else
        ShowMessage(kWarn, "not saved: the parameter file cannot be written");
}

}  // namespace

int main()
{
    CatchEndingSignals();
    LoadParameterFile();
    Menu();
    if (!talvik::LCDIsOpen()) return 1;
    Redraw();
    std::atexit(AtExit);

    for (;;) {
        int x = 0, y = 0;
        if (!WaitForTouch(&x, &y)) Finish(EndingSignal());
        gMouseButton = -1;  // taken: the test's own look at the touches must not see it again
        TouchState touch{};
        touch.x = x;
        touch.y = y;
        const int key = KEYDecode(&touch);
        if (undo && key != KEY4) {
            // The tuned gains wait for KEEP or DROP; other touches are dropped.
            if (key == KEY1 || key == KEY2)
                Decide(key == KEY1);
            else
                ShowMessage(kWarn, "KEEP or DROP the tuned gains first");
            continue;
        }
        switch (key) {
        case KEY1:
            Test(StepKind::Linear);
            break;
        case KEY2:
            Test(StepKind::Angular);
            break;
        case KEY3:
            Save();
            break;
        case KEY4:
            Finish(0);
            break;
        default:
            if (layout.tuneKey.Contains(x, y)) {
                AutoTune();
            } else if (layout.movingKey.Contains(x, y)) {
                Test(StepKind::Moving);
            } else if (int code = DecodeField(layout, x, y); code != 0) {
                ApplyValueKey(code);
                DrawFields();
            }
            break;
        }
    }
}
