// test_drivetune_logic.cpp - drivetune's touch decoding, key actions, value
// ranges, parameter file, log block and file writing, as tables of cases
// against the program's own code (the drivetune_core library).
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "drivetune_core.h"
#include "testkit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace {

using namespace drivetune;

// The layout of the program's font (courier bold at 14 points on 100 dpi: cells
// 11 x 18, 13 above the baseline) from the window's text origin at x 10: "-"
// keys at x 10 to 130, fields from 133, the sign frame's lines at 132 and 353,
// "+" keys at 355 to 475.
const Layout kCourier = MakeLayout(10, 11, 13, 5);

// Right and bottom edges are exclusive: the "-" keys run from 10 to 130, eleven cells of 11
// pixels, so their right edge is 131. The 20-cell field from 133 likewise ends at 133 + 20 * 11 =
// 353, which is where the sign frame's right-hand line is drawn.
TEST(DrivetuneLayout, EveryFieldHoldsItsWidestValueBetweenTheKeys)
{
    EXPECT_EQ(kCourier.minus.left, 10);
    EXPECT_EQ(kCourier.minus.right, 131);
    EXPECT_EQ(kCourier.plus.left, 355);
    EXPECT_EQ(kCourier.plus.right, 476);
    EXPECT_EQ(kCourier.sign.left, 132);
    EXPECT_EQ(kCourier.sign.right, 354);
    EXPECT_LE(kCourier.plus.right, 480);  // the robot's screen

    // Each row's text with each end of its range fits its field; the widest
    // fills it ("turn angle  = -18784", 20 cells).
    int widest = 0;
    // The loop writes extreme values into the live settings to measure their text, and collects
    // the rightmost field edge, so that the check after it shows the shared field box is as wide
    // as the widest row needs and no wider.
    for (const ValueRow& line : kValueRows) {
        SCOPED_TRACE(line.label);
        const Box field = FieldBox(kCourier, line);
        widest = std::max(widest, field.right);
        EXPECT_GT(field.left, kCourier.minus.right);
        EXPECT_LT(field.right, kCourier.plus.left);
        // The box leaves out the first and last pixel line of its 20-pixel row, which gives
        // exactly the 18 pixels of a character cell.
        EXPECT_EQ(field.top, line.row * kRowHeight + 1);
        EXPECT_EQ(field.bottom, line.row * kRowHeight + 19);
        // Heading rows such as "For PID controllers:" have no value behind them, so there is no
        // range to try and SettingOf must not be asked for one.
        if (line.value == nullptr) continue;
        const Setting& range = SettingOf(line.value);
        // Both ends are needed because the longer text may be at either: for the turn angle it is
        // the minimum, whose minus sign takes a cell more than the maximum.
        for (int end : {range.min, range.max}) {
            *range.value = end;
            EXPECT_LE(static_cast<int>(RowText(line).size()), FieldCells(line)) << end;
        }
    }
    EXPECT_EQ(widest, kCourier.field.right);
    // Row 4 is the turn angle: 14 characters of label and "= " plus the 6 of "-18784" make the 20
    // cells.
    EXPECT_EQ(FieldCells(kValueRows[4]), 20);
    // The sign frame's lines lie outside every field, and between the keys.
    const Box sign = SignBox(kCourier);
    EXPECT_EQ(sign.left, kCourier.field.left - 1);
    EXPECT_EQ(sign.right, kCourier.field.right + 1);
    EXPECT_EQ(sign.top, 80);
    EXPECT_EQ(sign.bottom, 100);
    // The settings are globals shared by every test in the process, and the loop has left each one
    // at its maximum.
    ResetSettings();
}

// Values are padded on the left to a least width, 3 for the line speed, so 5 prints as "  5". A
// longer number is printed whole and lengthens the text, as -18784 does. A row without a value
// gives its label alone.
TEST(DrivetuneLayout, RowTexts)
{
    ResetSettings();
    struct Case {
        int* value;
        int set;
        // This counts entries of the table, which need not equal the row's place on the screen,
        // held in the entry's own row member.
        int line;  // index in kValueRows
        const char* text;
    } cases[] = {
        {&lin_speed, 990, 0, "line  speed = 990"},      {&lin_speed, 5, 0, "line  speed =   5"},
        {&turn_ang, -18784, 4, "turn angle  = -18784"}, {&Vv, 75, 6, "(straight)Vv = 75"},
        {&incr_step, 1000, 10, "incr step = 1000"},     {nullptr, 0, 5, "For PID controllers:"},
    };
    for (const Case& c : cases) {
        if (c.value != nullptr) *c.value = c.set;
        EXPECT_EQ(RowText(kValueRows[c.line]), c.text);
    }
    ResetSettings();
}

// side_x answers 1 on the "-" column, 2 on the "+" column and 3 everywhere else, the outer margins
// included. The cases come in pairs on either side of each edge, such as 130 and 131.
TEST(DrivetuneDecode, SideColumns)
{
    // A touch anywhere on a drawn key is that key, its edge pixels included.
    struct Case {
        int x, side;
    } cases[] = {{9, 3}, {10, 1}, {130, 1}, {131, 3}, {354, 3}, {355, 2}, {475, 2}, {476, 3}, {5, 3}, {240, 3}};
    for (const Case& c : cases) EXPECT_EQ(side_x(kCourier, c.x), c.side) << "x " << c.x;
}

// In a value row r, counted in steps of 20 pixels, "-" gives 11 + 2r and "+" gives 12 + 2r: y 160
// is row 8, so 27 and 28. Row 4 differs: any x off its two keys gives 22, the sign toggle. Rows 5
// to 7 and row 12 have no keys and give 0, as does a touch between the keys in the other rows.
TEST(DrivetuneDecode, RobotWindow)
{
    // 480 x 320: exactly the bar at y > 285 and the quarters 120, 240, 360.
    struct Case {
        // The bar's quarters give 1, 2, 4 and 8, one bit each, and a quarter's first pixel belongs
        // to it: x 119 is still 1, x 120 is already 2.
        int x, y, code;
    } cases[] = {
        {50, 286, 1},  {119, 319, 1},  {120, 300, 2},  {239, 300, 2}, {240, 300, 4},  {359, 300, 4},  {360, 300, 8},
        {479, 300, 8}, {50, 285, 0},   {50, 280, 0},   {400, 285, 0}, {50, 0, 11},    {400, 19, 12},  {50, 20, 13},
        {400, 30, 14}, {50, 40, 15},   {400, 59, 16},  {50, 60, 17},  {400, 79, 18},  {50, 80, 19},   {400, 99, 20},
        {240, 90, 22}, {5, 80, 22},    {478, 99, 22},  {130, 80, 19}, {131, 99, 22},  {354, 80, 22},  {355, 99, 20},
        {475, 85, 20}, {476, 85, 22},  {10, 0, 11},    {130, 19, 11}, {355, 260, 38}, {475, 279, 38}, {131, 260, 0},
        {5, 79, 0},    {5, 100, 0},    {5, 0, 0},      {50, 100, 0},  {400, 110, 0},  {50, 120, 0},   {50, 140, 0},
        {400, 159, 0}, {50, 160, 27},  {400, 160, 28}, {50, 180, 29}, {400, 180, 30}, {50, 200, 31},  {400, 200, 32},
        {50, 220, 33}, {400, 239, 34}, {50, 240, 0},   {400, 259, 0}, {50, 260, 37},  {400, 279, 38}, {240, 260, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(KEY_Decode(kCourier, c.x, c.y, 480, 320), c.code) << c.x << "," << c.y;
}

// The bar is placed from the bottom of the window: it starts at y 286 of 320 and at y 446 of 480,
// 34 pixels up in both. The value rows keep their place from the top, so y 260 is still code 37,
// while y 300, bar in the small window, is nothing here.
TEST(DrivetuneDecode, LargerWindowUsesItsOwnBar)
{
    // 640 x 480: the band below row 13 is no key, and the bar's quarters are 160 wide.
    struct Case {
        int x, y, code;
    } cases[] = {
        {50, 300, 0},  {400, 400, 0}, {50, 445, 0},  {50, 446, 1},  {159, 470, 1}, {160, 470, 2},
        {319, 470, 2}, {320, 470, 4}, {479, 470, 4}, {480, 470, 8}, {639, 479, 8}, {50, 260, 37},
    };
    for (const Case& c : cases) EXPECT_EQ(KEY_Decode(kCourier, c.x, c.y, 640, 480), c.code) << c.x << "," << c.y;
}

// The two directions treat a limit differently. A minus that would pass 0 is refused whole, so 3
// less 5 stays 3, while a plus that would pass the maximum is cut to it, so 32760 plus 10 becomes
// 32767. The turn angle's keys work on its size and keep its sign: minus takes -20 to -15, plus
// takes -2 to -7. Only the toggle changes the sign, and it ignores the step.
TEST(DrivetuneKeys, ValueChanges)
{
    struct Case {
        const char* what;
        int* value;
        int before, step, code, after;
    } cases[] = {
        {"minus stays above 0", &lin_speed, 3, 5, 11, 3},
        {"minus reaches 0", &lin_speed, 3, 3, 11, 0},
        {"plus", &lin_speed, 50, 5, 12, 55},
        {"plus stops at the field", &lin_speed, 32760, 10, 12, kFieldMax},
        {"ang minus", &ang_speed, 50, 1, 13, 49},
        {"ang plus stops", &ang_speed, kAngleMax, 1, 14, kAngleMax},
        {"lin dist minus", &lin_dist, 20, 1, 15, 19},
        {"lin dist plus stops", &lin_dist, 3270, 100, 16, kDistMax},
        {"curve dist minus", &curve_dist, 20, 1, 17, 19},
        {"curve dist plus", &curve_dist, 20, 1, 18, 21},
        {"turn minus toward 0", &turn_ang, 90, 5, 19, 85},
        {"turn minus stays at 3", &turn_ang, 3, 5, 19, 3},
        {"turn minus of negative stays", &turn_ang, -2, 5, 19, -2},
        {"turn minus of negative", &turn_ang, -20, 5, 19, -15},
        {"turn plus of negative", &turn_ang, -2, 5, 20, -7},
        {"turn plus", &turn_ang, 90, 5, 20, 95},
        {"turn plus stops", &turn_ang, kAngleMax - 1, 5, 20, kAngleMax},
        {"turn plus of negative stops", &turn_ang, -kAngleMax, 5, 20, -kAngleMax},
        {"toggle", &turn_ang, -2, 5, 22, 2},
        {"toggle back", &turn_ang, 90, 5, 22, -90},
        {"Vv minus", &Vv, 75, 1, 27, 74},
        {"Vv plus stops at 255", &Vv, 250, 10, 28, 255},
        {"Tv minus", &Tv, 45, 1, 29, 44},
        {"Tv plus", &Tv, 255, 1, 30, 255},
        {"Vw minus", &Vw, 65, 1, 31, 64},
        {"Vw plus", &Vw, 65, 1, 32, 66},
        {"Tw minus", &Tw, 0, 1, 33, 0},
        {"Tw plus", &Tw, 10, 1, 34, 11},
        {"step 0 changes nothing", &lin_speed, 50, 0, 11, 50},
        {"step 0 plus", &Vv, 75, 0, 28, 75},
        {"step 0 turn", &turn_ang, 90, 0, 20, 90},
        {"largest step stays in range", &Vv, 50, kIncrStepMax, 28, kControlMax},
        {"largest step minus", &lin_speed, 999, kIncrStepMax, 11, 999},
        {"no key", &lin_speed, 50, 1, 0, 50},
        {"row 4 code 21 is nothing", &turn_ang, 90, 1, 21, 90},
    };
    for (const Case& c : cases) {
        // The reset comes first, since it would otherwise overwrite the case's starting value and
        // put the step back to 1.
        ResetSettings();
        *c.value = c.before;
        if (c.value != &incr_step) incr_step = c.step;
        ApplyValueKey(c.code);
        EXPECT_EQ(*c.value, c.after) << c.what;
    }
}

// Codes 37 and 38 move the step by a fixed 1 and not by the step itself: 5 goes to 6. That is what
// lets a step of 0, with which the other value keys do nothing, be raised again.
TEST(DrivetuneKeys, StepKeys)
{
    struct Case {
        int before, code, after;
    } cases[] = {{1, 37, 0}, {0, 37, 0}, {0, 38, 1}, {5, 38, 6}, {kIncrStepMax, 38, kIncrStepMax}};
    for (const Case& c : cases) {
        ResetSettings();
        incr_step = c.before;
        ApplyValueKey(c.code);
        EXPECT_EQ(incr_step, c.after) << c.before << " code " << c.code;
    }
}

TEST(DrivetuneKeys, NoKeyChangesMoreThanOneValue)
{
    // The range takes in the bar's codes 1, 2, 4 and 8 and numbers that belong to no key, which
    // may change nothing; hence the check for at most one change.
    for (int code = 0; code <= 40; ++code) {
        ResetSettings();
        incr_step = 2;
        // The snapshot is taken after the step is set, otherwise setting it to 2 would itself be
        // counted as a change.
        int before[kParameterCount];
        for (int i = 0; i < kParameterCount; ++i) before[i] = *kSettings[i].value;
        ApplyValueKey(code);
        int changed = 0;
        for (int i = 0; i < kParameterCount; ++i) changed += *kSettings[i].value != before[i];
        EXPECT_LE(changed, 1) << code;
    }
}

// Each limit is checked from both sides: it fits the frame's field and the next value up does not.
// Distances go out times ten, so 3276 gives 32760, within 32767, and 3277 would give 32770. On the
// negative side the field reaches one further, to -32768.
TEST(DrivetuneRanges, EndWhereTheFieldsDo)
{
    EXPECT_LE(talvik::ToBoardAngle(kAngleMax), kFieldMax);
    EXPECT_GT(talvik::ToBoardAngle(kAngleMax + 1), kFieldMax);
    EXPECT_GE(talvik::ToBoardAngle(-kAngleMax), -kFieldMax - 1);
    EXPECT_LE(TimesTen(kDistMax), kFieldMax);
    EXPECT_GT(TimesTen(kDistMax + 1), kFieldMax);
}

TEST(DrivetuneRanges, ValuesOutsideAreHeldAndNamed)
{
    ResetSettings();
    // Reading stores the numbers as they are, out of range or not; holding them to their ranges is
    // the separate call that follows. All ten count as read, but only eight messages come back,
    // because 20 and 65 are within their ranges.
    EXPECT_EQ(ReadParameters("70000 -1 5000 20 -2147483648 300 -5 65 2147483647 1000000\n"), 10);
    const std::vector<std::string> messages = HoldSettings();
    EXPECT_EQ(FormatParameters(), "32767\n0\n3276\n20\n-18784\n255\n0\n65\n255\n1000\n");
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "lin_speed = 70000 is outside 0 to 32767 (what the speed field carries); held at 32767",
                            "ang_speed = -1 is outside 0 to 18784 (what the angular speed field carries); held at 0",
                            "lin_dist = 5000 is outside 0 to 3276 (what the distance field carries); held at 3276",
                            "turn_ang = -2147483648 is outside -18784 to 18784 (what the angle field carries); held "
                            "at -18784",
                            "Vv = 300 is outside 0 to 255 (one byte on the wire); held at 255",
                            "Tv = -5 is outside 0 to 255 (one byte on the wire); held at 0",
                            "Tw = 2147483647 is outside 0 to 255 (one byte on the wire); held at 255",
                            "incr_step = 1000000 is outside 0 to 1000 (a sensible step); held at 1000",
                        }));
    // Values inside their ranges, the ends included, stay without a word.
    for (const Setting& s : kSettings) *s.value = s.min;
    EXPECT_TRUE(HoldSettings().empty());
    for (const Setting& s : kSettings) *s.value = s.max;
    EXPECT_TRUE(HoldSettings().empty());
}

// Loading joins the steps tested apart elsewhere: it reads the file, holds the values and prints a
// line for each one held. The file has only seven numbers, so the last three settings keep their
// defaults 65, 10 and 1.
TEST(DrivetuneRanges, LoadingTheFileSaysWhatItHeld)
{
    testkit::TempRoot root;
    // The path is taken inside the temporary root, which has to exist before the load and outlive
    // it.
    root.Write(kParameterFilePath, "60\n55\n30\n25\n-45\n300\n40\n");
    ResetSettings();
    testing::internal::CaptureStderr();
    // The count is of numbers read, so the 300 that was then held at 255 is included.
    EXPECT_EQ(LoadParameterFile(), 7);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(FormatParameters(), "60\n55\n30\n25\n-45\n255\n40\n65\n10\n1\n");
    // The message opens with the name of the running program, so this expectation depends on the
    // test binary's name.
    EXPECT_EQ(err, std::string("test_drivetune_logic: ") + root.Path(kParameterFilePath) +
                       ": Vv = 300 is outside 0 to 255 (one byte on the wire); held at 255\n");
}

// Numbers are taken in the settings' order until the text ends, ten are read or something is not a
// number. What was read before that point stays, and the remaining settings keep their values. No
// separator is needed before a sign, so "12-5" is 12 and -5, and a number too large for an int
// becomes the nearest end of its range.
TEST(DrivetuneParameters, Reading)
{
    struct Case {
        const char* text;
        int read;
        // The expected state of all ten settings; after a short read the tail must be the defaults
        // 75, 45, 65, 10, 1 that the reset put there.
        int values[kParameterCount];
    } cases[] = {
        {"60\n55\n30\n25\n-45\n80\n40\n70\n12\n3\n", 10, {60, 55, 30, 25, -45, 80, 40, 70, 12, 3}},
        {"60 55\t30\r\n25   -45 80 40 70 12 3", 10, {60, 55, 30, 25, -45, 80, 40, 70, 12, 3}},
        {"1\n2\n3\n4\n5\n", 5, {1, 2, 3, 4, 5, 75, 45, 65, 10, 1}},
        {"", 0, {50, 50, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"garbage\n1\n", 0, {50, 50, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"12abc\n1\n", 1, {12, 50, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"12-5\n", 2, {12, -5, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"-\n7\n", 0, {50, 50, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"+7\n", 1, {7, 50, 20, 20, 90, 75, 45, 65, 10, 1}},
        {"99999999999999999999\n-99999999999999999999\n2147483647\n-2147483648\n",
         4,
         {INT_MAX, INT_MIN, INT_MAX, INT_MIN, 90, 75, 45, 65, 10, 1}},
        {"1 2 3 4 5 6 7 8 9 10 11 12\n", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const Case& c : cases) {
        ResetSettings();
        EXPECT_EQ(ReadParameters(c.text), c.read) << c.text;
        for (int i = 0; i < kParameterCount; ++i) EXPECT_EQ(*kSettings[i].value, c.values[i]) << c.text << " #" << i;
    }
}

// Neither formatting nor reading applies the ranges, so a Vv of 300 must come through both
// unchanged.
TEST(DrivetuneParameters, FormatReadsBack)
{
    ResetSettings();
    EXPECT_EQ(FormatParameters(), "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n");
    turn_ang = -7, Vv = 300, incr_step = 0;
    std::string text = FormatParameters();
    EXPECT_EQ(text, "50\n50\n20\n20\n-7\n300\n45\n65\n10\n0\n");
    // Without this reset the checks below would pass on the values still left in the globals, even
    // if nothing were read.
    ResetSettings();
    EXPECT_EQ(ReadParameters(text), 10);
    EXPECT_EQ(turn_ang, -7);
    EXPECT_EQ(Vv, 300);
    EXPECT_EQ(incr_step, 0);
}

TEST(DrivetuneLog, BlockByteForByte)
{
    ResetSettings();
    // The numbers are chosen around the padding to three places: one digit, four digits that
    // overrun it, two digits, and a minus sign that takes up one of the places.
    Vv = 7, Tv = 1234, Vw = 65, Tw = -3;
    struct tm start {};
    // struct tm counts years from 1900 and months from 0, so 126 and 11 are December 2026. No
    // mktime fills in the weekday, so it is set by hand for both times: 6 is Saturday, 2 is
    // Tuesday.
    start.tm_year = 126, start.tm_mon = 11, start.tm_mday = 5, start.tm_hour = 9, start.tm_min = 4, start.tm_sec = 3;
    start.tm_wday = 6;
    struct tm end = start;
    end.tm_mday = 22, end.tm_hour = 23, end.tm_min = 59, end.tm_sec = 58, end.tm_wday = 2;
    EXPECT_EQ(FormatLogBlock(start, end), "*********************************\n"
                                          "from Sat Dec  5 09:04:03 2026\n"
                                          "to   Tue Dec 22 23:59:58 2026\n"
                                          "\n"
                                          "Final parameters\n"
                                          "(straight proportional) Vv =   7\n"
                                          "(straight integral    ) Tv=  1234\n"
                                          "(turning  proportioanl) Vw =  65\n"
                                          "(turning  integral    ) Tw =  -3\n"
                                          "*********************************\n\n\n");
    // The same form as the C library's own.
    char expected[64];
    // asctime_r needs room for at least 26 bytes. The comparison includes the newline that ends
    // its text and the day padded with a space.
    EXPECT_STREQ(AscTime(start).c_str(), asctime_r(&start, expected));
}

// The file functions return the error as text, and an empty string means success. A file that does
// not exist is created, a folder is not.
TEST(DrivetuneFiles, AppendCreatesThenAppends)
{
    testkit::TempRoot root;
    std::string path = root.Dir() + "/log";
    EXPECT_EQ(AppendFile(path, "one\n"), "");
    EXPECT_EQ(AppendFile(path, "two\n"), "");
    EXPECT_EQ(testkit::ReadFile(path), "one\ntwo\n");
    EXPECT_NE(AppendFile(root.Dir() + "/missing/log", "x"), "");
}

TEST(DrivetuneFiles, AppendCutShortLeavesTheFileAsItWas)
{
    testkit::TempRoot root;
    const std::string path = root.Dir() + "/log";
    const std::string old(100, 'L');
    testkit::WriteFile(path, old);
    // A disk that takes 20 more bytes: the first write lands part of the text, the next one fails.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
    // The hard limit is lowered too, and an unprivileged process cannot raise that again, so tests
    // that run later in the same process also write under it.
    struct rlimit limit {
        120, 120
    };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The file has 100 bytes and may grow to 120, so 20 of the 50 land before the failure and have
    // to be taken back. The text returned must still be that of the failed write, whatever the
    // clean-up did to errno.
    EXPECT_EQ(AppendFile(path, std::string(50, 'n')), std::strerror(EFBIG));
    EXPECT_EQ(testkit::ReadFile(path), old);
    // These 20 bytes fill the file to exactly 120. Had the cut-short ones stayed, there would be
    // no room for them.
    EXPECT_EQ(AppendFile(path, std::string(20, 'n')), "");  // what fits still lands
    EXPECT_EQ(testkit::ReadFile(path), old + std::string(20, 'n'));
}

TEST(DrivetuneFiles, ReplaceKeepsPermissionsAndLeavesNoTemporary)
{
    testkit::TempRoot root;
    std::string path = root.Dir() + "/params";
    EXPECT_EQ(ReplaceFile(path, "1\n"), "");
    EXPECT_EQ(testkit::ReadFile(path), "1\n");
    // The mode is set to one that a newly created file would not usually have, so the check below
    // shows that it was carried over from the old file.
    chmod(path.c_str(), 0640);
    EXPECT_EQ(ReplaceFile(path, "2\n"), "");
    EXPECT_EQ(testkit::ReadFile(path), "2\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int entries = 0;
    // is_regular_file adds 1 for each file, so a temporary left beside the target would make the
    // count 2.
    for (const auto& entry : std::filesystem::directory_iterator(root.Dir())) entries += entry.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST(DrivetuneFiles, FailedReplaceLeavesTheOldFileWhole)
{
    testkit::TempRoot root;
    std::string path = root.Dir() + "/params";
    std::string old = "60\n55\n30\n25\n-45\n80\n40\n70\n12\n3\n";
    // The old file is 30 bytes long, so it has to be written before the limit of 8 is set.
    testkit::WriteFile(path, old);

    // A full disk: writes beyond a few bytes fail.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
        8, 8
    };
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The failure comes after 8 of the 200 bytes. Writing straight into the target would already
    // have destroyed the old values by then, so the new text has to be complete elsewhere before
    // it takes the file's place.
    EXPECT_NE(ReplaceFile(path, std::string(200, '7')), "");
    EXPECT_EQ(testkit::ReadFile(path), old);

    // A folder that is not there.
    EXPECT_NE(ReplaceFile(root.Dir() + "/missing/params", "1\n"), "");

    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.Dir())) entries += entry.is_regular_file();
    // Only the old file may remain: the partly written temporary has to be removed on the failure
    // path as well.
    EXPECT_EQ(entries, 1);
}

}  // namespace
