// drivetune_core.cpp - drivetune's settings, their ranges, touch decoding, key
// actions, parameter file and log block (see drivetune_core.h).
// Depends on: paths_internal.h (TalvikPath), POSIX file calls.
#include "drivetune_core.h"

#include "numbers_internal.h"
#include "paths_internal.h"

#include <fcntl.h>     // Required for: open
#include <sys/file.h>  // Required for: flock
#include <sys/stat.h>  // Required for: stat, fstat, fchmod, umask
#include <unistd.h>    // Required for: write, fsync, ftruncate, close, unlink

#include <algorithm>  // Required for: std::min, std::max
#include <cerrno>     // Required for: errno, program_invocation_short_name
#include <climits>    // Required for: INT_MAX, INT_MIN
#include <cstdio>     // Required for: rename, snprintf, fprintf
#include <cstdlib>    // Required for: mkostemp
#include <cstring>    // Required for: strerror, strlen
#include <fstream>    // Required for: reading the parameter file

namespace {

// A setting's initial value from kSettings, found by its name when compiling
// (addresses are not compared there: the sanitizers' builds refuse it).
consteval int InitialOf(std::string_view name)
{
    for (const Setting& s : kSettings)
        if (name == s.name) return s.initial;
    // Reached only during compilation, because the function is consteval, so a name that no
    // setting has stops the build instead of giving a wrong initial value.
    throw "no such setting";
}

}  // namespace

// constinit makes each value ready before any dynamic initialization runs, so code in other static
// initializers can already read the settings.
constinit int lin_speed = InitialOf("lin_speed");
constinit int ang_speed = InitialOf("ang_speed");
constinit int lin_dist = InitialOf("lin_dist");
constinit int curve_dist = InitialOf("curve_dist");
constinit int turn_ang = InitialOf("turn_ang");
constinit int incr_step = InitialOf("incr_step");
constinit int Vv = InitialOf("Vv");
constinit int Tv = InitialOf("Tv");
constinit int Vw = InitialOf("Vw");
constinit int Tw = InitialOf("Tw");

namespace {

constexpr const char* kMsgCannotWrite = "%s: cannot write %s: %s\n";
constexpr const char* kMsgHeld = "%s: %s: %s\n";

// Decrease and Increase work on values counted up from 0, TowardZero and AwayFromZero on the size
// of a signed value. StepDown and StepUp move by exactly one, because their value is itself the
// step the others use.
enum class KeyOp { Decrease, Increase, TowardZero, AwayFromZero, ToggleSign, StepDown, StepUp };

struct KeyAction {
    int code;
    KeyOp op;
    int* value;
};

// Codes follow KEY_Decode's formula, column + 10 + 2 x row, with column 1 for minus and 2 for
// plus: row 8 gives 27 and 28, the keys of Vv. Code 22 is the exception, returned for the sign
// field; the plus key of a row 5 would give the same number, so row 5 cannot become a key row
// without changing one of them.
constexpr KeyAction kKeyActions[] = {
    {11, KeyOp::Decrease, &lin_speed},    {12, KeyOp::Increase, &lin_speed},  {13, KeyOp::Decrease, &ang_speed},
    {14, KeyOp::Increase, &ang_speed},    {15, KeyOp::Decrease, &lin_dist},   {16, KeyOp::Increase, &lin_dist},
    {17, KeyOp::Decrease, &curve_dist},   {18, KeyOp::Increase, &curve_dist}, {19, KeyOp::TowardZero, &turn_ang},
    {20, KeyOp::AwayFromZero, &turn_ang}, {22, KeyOp::ToggleSign, &turn_ang}, {27, KeyOp::Decrease, &Vv},
    {28, KeyOp::Increase, &Vv},           {29, KeyOp::Decrease, &Tv},         {30, KeyOp::Increase, &Tv},
    {31, KeyOp::Decrease, &Vw},           {32, KeyOp::Increase, &Vw},         {33, KeyOp::Decrease, &Tw},
    {34, KeyOp::Increase, &Tw},           {37, KeyOp::StepDown, &incr_step},  {38, KeyOp::StepUp, &incr_step},
};

bool IsKeyRow(int row)
{
    using drivetune::kKeyRows;
    return std::find(std::begin(kKeyRows), std::end(kKeyRows), row) != std::end(kKeyRows);
}

// Writes all of `text` to `descriptor`; false on any failure.
bool WriteAll(int descriptor, std::string_view text)
{
    // One write may take only part of the text, so what was taken is cut from the front and the
    // rest is tried again. An interrupted call is repeated. On false, errno holds the reason,
    // which the callers turn into their message.
    while (!text.empty()) {
        ssize_t n = ::write(descriptor, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // a write that takes nothing and says no reason
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void ResetSettings()
{
    for (const Setting& s : kSettings) *s.value = s.initial;
}

// Brings each setting back into its range and returns one message for each that had to change; an
// empty result means all were in range. ApplyValueKey's arithmetic relies on values held this way.
std::vector<std::string> HoldSettings()
{
    std::vector<std::string> messages;
    for (const Setting& s : kSettings) {
        const int held = std::clamp(*s.value, s.min, s.max);
        if (held == *s.value) continue;
        char text[200];
        // The text is made before the assignment because it quotes the value that is about to be
        // replaced.
        std::snprintf(text, sizeof text, "%s = %d is outside %d to %d (%s); held at %d", s.name, *s.value, s.min, s.max,
                      s.range, held);
        messages.emplace_back(text);
        *s.value = held;
    }
    return messages;
}

namespace drivetune {

std::string RowText(const ValueRow& line)
{
    // A row without a value is plain text: its label is the whole content.
    if (line.value == nullptr) return line.label;
    char text[64];
    std::snprintf(text, sizeof text, "%s%3d", line.label, *line.value);
    return text;
}

// The width in characters that the row can need at most. Both ends of the range are measured since
// the minus sign can make the lower one longer: ends of -180 and 180 would give 4 cells, not 3.
int FieldCells(const ValueRow& line)
{
    const int label = static_cast<int>(std::strlen(line.label));
    if (line.value == nullptr) return label;
    const Setting& range = SettingOf(line.value);
    int widest = 0;
    for (int end : {range.min, range.max}) widest = std::max(widest, std::snprintf(nullptr, 0, "%3d", end));
    return label + widest;
}

// Places the columns from left to right, each starting from the right edge of the one before, with
// one pixel on both sides of the field for the sign outline. With originX 10, charWidth 9, 3 key
// cells and a widest row of 20 cells: minus 10 to 37, sign from 38, field 39 to 219, sign's right
// edge 220, plus 221 to 248.
Layout MakeLayout(int originX, int charWidth, int ascent, int descent)
{
    int widest = 0;
    for (const ValueRow& line : kValueRows) widest = std::max(widest, FieldCells(line));
    Layout l{};
    l.charWidth = charWidth;
    l.ascent = ascent;
    l.descent = descent;
    l.minus = {originX, originX + kKeyCells * charWidth};
    // The right edge is filled in two lines below, once the field's width is known.
    l.sign = {l.minus.right + 1, 0};
    l.field = {l.sign.left + 1, l.sign.left + 1 + widest * charWidth};
    l.sign.right = l.field.right + 1;
    l.plus = {l.sign.right + 1, l.sign.right + 1 + kKeyCells * charWidth};
    return l;
}

Box KeyBox(const Span& key, int row)
{
    return {key.left, row * kRowHeight, key.right, (row + 1) * kRowHeight};
}

// Centres the font's cell in the row, then goes down by the ascent to the baseline. With a row
// height of 20, ascent 11 and descent 3, row 2 gives 40 + 3 + 11 = 54.
int RowBaseline(const Layout& layout, int row)
{
    return row * kRowHeight + (kRowHeight - (layout.ascent + layout.descent)) / 2 + layout.ascent;
}

// As wide as this row's own longest text, which can be narrower than the shared field column.
Box FieldBox(const Layout& layout, const ValueRow& line)
{
    const int baseline = RowBaseline(layout, line.row);
    return {layout.field.left, baseline - layout.ascent, layout.field.left + FieldCells(line) * layout.charWidth,
            baseline + layout.descent};
}

Box SignBox(const Layout& layout)
{
    return {layout.sign.left, kSignRow * kRowHeight, layout.sign.right, (kSignRow + 1) * kRowHeight};
}

// Column 3 is every x in neither key column, the outer margins included.
int side_x(const Layout& layout, int x)
{
    if (layout.minus.Has(x)) return 1;
    if (layout.plus.Has(x)) return 2;
    return 3;
}

int KEY_Decode(const Layout& layout, int x, int y, int width, int height)
{
    // The soft-key bar is tested first, so a touch on it is never taken for a value row. Its four
    // keys share the width equally: at 480 pixels they change at 120, 240 and 360.
    if (y > height - kSoftkeyBarHeight) {
        if (x < width / 4) return kKeyStraight;
        if (x < width / 2) return kKeyTurn;
        if (x < width * 3 / 4) return kKeyCurve;
        return kKeyExit;
    }
    const int col = side_x(layout, x);
    const int row = y / kRowHeight;
    if (col == 3) return row == kSignRow ? 22 : 0;
    if (!IsKeyRow(row)) return 0;
    return col + 10 + 2 * row;
}

}  // namespace drivetune

// Runs the one table entry with this code; a code without an entry, such as 0, changes nothing.
// The caller redraws the fields and sends the values on.
void ApplyValueKey(int code)
{
    for (const KeyAction& action : kKeyActions) {
        if (action.code != code) continue;
        int& v = *action.value;
        const Setting& range = SettingOf(action.value);
        const int step = incr_step;  // held: 0 to kIncrStepMax, so no sum below leaves the int range
        switch (action.op) {
        case KeyOp::Decrease:
            // A step that would go below 0 is dropped whole: 5 with a step of 10 stays 5.
            // Increase, in contrast, goes as far as the maximum.
            if (v - step >= 0) v -= step;
            break;
        case KeyOp::Increase:
            v = std::min(v + step, range.max);
            break;
        case KeyOp::TowardZero:
            // Zero is never crossed: -30 with a step of 10 becomes -20, but with a step of 45 it
            // stays -30.
            if (v >= 0 && v - step >= 0)
                v -= step;
            else if (v < 0 && v + step <= 0)
                v += step;
            break;
        case KeyOp::AwayFromZero:
            // Zero counts as positive here, so growth from 0 goes upward; -30 with a step of 10
            // becomes -40, held at the minimum.
            v = v >= 0 ? std::min(v + step, range.max) : std::max(v - step, range.min);
            break;
        case KeyOp::ToggleSign:
            v = -v;  // the range is symmetric
            break;
        case KeyOp::StepDown:
            // The step may reach 0, and then the stepping keys of the other settings leave their
            // values as they are.
            if (v > 0) --v;
            break;
        case KeyOp::StepUp:
            if (v < range.max) ++v;
            break;
        }
        return;
    }
}

// Reads blank-separated numbers into the settings in kSettings order and returns how many it got.
// The first thing that is not a number ends the reading, and the settings after it keep their
// values. Nothing is checked against the ranges here; LoadParameterFile calls HoldSettings
// afterwards.
int ReadParameters(std::string_view text)
{
    size_t pos = 0;
    int count = 0;
    auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (; count < kParameterCount; ++count) {
        while (pos < text.size() && is_space(text[pos])) ++pos;
        const talvik::Decimal d = talvik::ReadDecimal(text.substr(pos));
        if (!d.digits) break;
        pos += d.length;
        *kSettings[count].value = d.value;
    }
    return count;
}

// One number a line without names, so the order of kSettings is the file's format: reordering it
// would give the numbers in existing files to other settings.
std::string FormatParameters()
{
    std::string text;
    for (const Setting& s : kSettings) text += std::to_string(*s.value) + "\n";
    return text;
}

int LoadParameterFile()
{
    const std::string path = talvik::TalvikPath(kParameterFilePath);
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) return 0;  // the initial values stay
    std::string text;
    // The last, short chunk makes read fail although it delivered bytes, so gcount is asked too.
    char chunk[4096];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) text.append(chunk, static_cast<size_t>(file.gcount()));
    const int count = ReadParameters(text);
    for (const std::string& message : HoldSettings())
        std::fprintf(stderr, kMsgHeld, program_invocation_short_name, path.c_str(), message.c_str());
    return count;
}

bool SaveParameterFile()
{
    const std::string path = talvik::TalvikPath(kParameterFilePath);
    const std::string error = ReplaceFile(path, FormatParameters());
    if (!error.empty())
        std::fprintf(stderr, kMsgCannotWrite, program_invocation_short_name, path.c_str(), error.c_str());
    return error.empty();
}

std::string AscTime(const struct tm& when)
{
    char text[64];
    // The newline belongs to the result, and FormatLogBlock counts on it to end its "from" and
    // "to" lines.
    size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &when);
    return std::string(text, n);
}

std::string FormatLogBlock(const struct tm& start, const struct tm& end)
{
    static constexpr const char* kStars = "*********************************";
    char values[200];
    std::snprintf(values, sizeof values,
                  "(straight proportional) Vv = %3d\n"
                  "(straight integral    ) Tv=  %3d\n"
                  "(turning  proportioanl) Vw = %3d\n"
                  "(turning  integral    ) Tw = %3d\n",
                  Vv, Tv, Vw, Tw);
    return std::string(kStars) + "\n" + "from " + AscTime(start) + "to   " + AscTime(end) + "\n" +
           "Final parameters\n" + values + kStars + "\n\n\n";
}

bool AppendLogBlock(const struct tm& start, const struct tm& end)
{
    const std::string path = talvik::TalvikPath(kLogFilePath);
    const std::string error = AppendFile(path, FormatLogBlock(start, end));
    if (!error.empty())
        std::fprintf(stderr, kMsgCannotWrite, program_invocation_short_name, path.c_str(), error.c_str());
    return error.empty();
}

// Appends the text under a lock and returns an empty string, or the reason it failed. After a
// failure the file is cut back to its length before the write, so no half block is left in the log
// unless that cut fails as well.
std::string AppendFile(const std::string& path, std::string_view text)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::strerror(errno);
    // One appender at a time, so that taking a cut-off piece out takes only this one's.
    while (::flock(descriptor, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string reason;
    // Measured only once the lock is held; an earlier size could miss another appender's block,
    // and cutting back to it would delete that block.
    struct stat before {};
    if (::fstat(descriptor, &before) != 0) {
        reason = std::strerror(errno);
    } else if (!WriteAll(descriptor, text) || ::fsync(descriptor) != 0) {
        // Taken at once, as the calls below can overwrite errno.
        reason = std::strerror(errno);
        // The file as it was: without the piece that got in.
        struct stat after {};
        const bool measured = ::fstat(descriptor, &after) == 0;
        if (::ftruncate(descriptor, before.st_size) != 0) {
            // From 1000 bytes before to 1040 after, the message names 40 bytes; -1 stands for a
            // size that could not be read.
            const long long piece = measured ? static_cast<long long>(after.st_size - before.st_size) : -1;
            reason += "; " + (piece >= 0 ? std::to_string(piece) + " bytes" : std::string("a piece")) +
                      " of the new text stay at its end (" + std::strerror(errno) + ")";
        }
    }
    // Once synced the text is in the file, whatever close says.
    ::close(descriptor);
    return reason;
}

// Writes a temporary file beside the target and renames it over the target only after its contents
// are synced, so the path holds either the old text or the complete new one. Returns an empty
// string on success, otherwise the reason.
std::string ReplaceFile(const std::string& path, std::string_view text)
{
    std::string temp = path + ".XXXXXX";
    int descriptor = ::mkostemp(temp.data(), O_CLOEXEC);
    if (descriptor < 0) return std::strerror(errno);

    // The new file keeps the old one's permissions, or gets those a plain create would.
    struct stat old {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back immediately. A mask of 022
        // gives mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // mkostemp creates the file for its owner alone, hence the fchmod. The chain stops at the
    // first failure, leaving that call's errno for the next line to keep before close can change
    // it.
    bool ok = ::fchmod(descriptor, mode) == 0 && WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
    int error = errno;
    // A failing close counts only if nothing failed earlier, so the first reason is the one
    // reported.
    if (::close(descriptor) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok ? std::string() : std::strerror(error);
}
