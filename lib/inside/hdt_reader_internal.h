// hdt_reader_internal.h - internal: the one reader of the HDT file. Line
// reading, the tokenizer with every reader's separator set, the decimal and
// hexadecimal field conversions, and the small interface through which the
// display, serial and drive modules read their own lines ("each line that
// begins with KEYWORD, split with this separator set, as fields"). Each of
// those modules declares the keywords it reads in one `ModuleLines` record,
// which it reads with and which hdtcheck asks. Not part of the public API.
// Depends on: numbers_internal.h (the decimal parse).
#pragma once

#include <cstddef>      // Required for: size_t
#include <cstdio>       // Required for: FILE
#include <functional>   // Required for: std::function (the per-line call)
#include <memory>       // Required for: std::unique_ptr
#include <optional>     // Required for: std::optional
#include <span>         // Required for: std::span
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view
#include <vector>       // Required for: std::vector

#include "numbers_internal.h"

namespace hdt {

// Separator sets, one for each reader of the file. A character outside a set stays
// part of the field (a carriage return ends a field only where the set holds it).
inline constexpr const char* kSepValidator = " \r\n";
inline constexpr const char* kSepTableLine = " \t\n";
inline constexpr const char* kSepFirstValue = " ,\n\t\r";
inline constexpr const char* kSepValue = " ,\n\r";  // no tab after the first value of a line
inline constexpr const char* kSepBlank = " \n";
inline constexpr const char* kSepQuotes = "\"\n";
inline constexpr const char* kSepBlankOrQuote = " \"\n";
inline constexpr const char* kSepModule = " \n";  // the display, serial and drive readers

// Splits its own copy of a line into fields: each call skips the separators
// at the start of the remaining text and takes the field up to the next one
// (which it consumes). Every call may use another separator set.
class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {}
    std::optional<std::string_view> Next(const char* separators);

  private:
    std::string text_;
    size_t pos_ = 0;
};

// A decimal field: leading optional sign and digits; no digits give 0; saturates at the int range.
inline int ParseDecimal(std::string_view field)
{
    return talvik::ReadDecimal(field).value;
}
// Hexadecimal digits after an optional 0x; no digits give 0; saturates at 32 bits.
int ParseHex(std::string_view field);
bool StartsWith(std::string_view line, std::string_view keyword);

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
// Opens a file for reading; empty for no path, a failed open or a directory.
File OpenForReading(const char* path);
// A path for a message (never a null pointer).
inline const char* PathText(const char* path)
{
    return path ? path : "";
}

// Reads lines of any length; Text() is the line without its line end (a line
// feed, or a carriage return and a line feed: a file written on another system
// reads as the same lines), up to a NUL byte.
class LineReader {
  public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    bool Read(FILE* fp);  // false at the end of the file
    std::string_view Text() const { return text_; }
    size_t RawLength() const { return raw_; }  // characters read, line feed included

  private:
    char* buf_ = nullptr;
    size_t cap_ = 0;
    size_t raw_ = 0;
    std::string_view text_;
};

// The fields of one line, the keyword's word first; they point into the line
// and live as long as the call they are handed to.
using Fields = std::vector<std::string_view>;
Fields Split(std::string_view text, const char* separators);

// What a module makes of one of its lines beyond taking it as written.
struct LineNote {
    bool unusable = false;  // the module cannot use the line; `text` says what it does instead
    bool stops = false;     // and it reads no line of its keywords after this one
    std::string text;       // empty: the line is taken as written
};

// One keyword a module reads, with the layout of its lines as that module reads
// them. `isLayout`, where set, tells a line of this layout from the other
// layout of the same keyword (the DRIVE keyword has two). `check`, where set,
// is the module's own rule for what it does with a line it cannot take as written.
struct LineLayout {
    const char* keyword;
    const char* layout;
    bool (*isLayout)(std::string_view line) = nullptr;
    LineNote (*check)(const Fields& fields) = nullptr;
};

// The USB line's interface (field 1, decimal; a missing or non-numeric word is
// 0) and the rule of the path scan: an interface outside 1 to 4 stops it.
int UsbInterface(const Fields& fields);
bool UsbInterfaceValid(int interface);
LineNote CheckUsbLine(const Fields& fields);

// The VOMEGA line's four controller parameters (fields 1 to 4: Vv, Vw, Tv, Tw),
// each held to the byte the board takes, with a message for each value held.
inline constexpr int kGainLowest = 0;
inline constexpr int kGainHighest = 255;
struct VomegaGains {
    int value[4] = {0, 0, 0, 0};
    std::vector<std::string> held;  // one line each, ending in a line feed
};
VomegaGains ReadVomega(const Fields& fields);
LineNote CheckVomegaLine(const Fields& fields);

// The DRIVE keyword's two layouts: the DRIVE loader's (a label, then a type word)
// and the drive set-up's (fields 1 to 4 as numbers), told apart by the first field.
bool IsDriveSetUpLine(std::string_view line);
inline constexpr LineLayout kDriveLoaderLayout{"DRIVE", "a DRIVE device entry"};
inline constexpr LineLayout kDriveSetUpLayout{"DRIVE", "its numbers", IsDriveSetUpLine};

// The HDT lines one module reads itself: which module, its separator set and
// its keywords (a line belongs to the first keyword it begins with).
struct ModuleLines {
    const char* reader;
    const char* separators;
    std::span<const LineLayout> keywords;
};

// What a module does with one of its lines: the index of the keyword in its
// record and the line's fields. Returning false stops the reading.
using LineCall = std::function<bool(size_t keyword, const Fields& fields)>;

enum class ReadResult { CannotOpen, Stopped, Done };
// Reads every line of the file at `path` that begins with one of `lines`'
// keywords, in file order. The file is opened as the modules always have
// opened it: a folder reads as a file without lines.
ReadResult ReadModuleLines(const char* path, const ModuleLines& lines, const LineCall& each);

// Each module's record, defined in its own file.
extern const ModuleLines kDisplayLines;     // lcd_window.cpp: LCD, RPI, SOLVEN
extern const ModuleLines kSerialLines;      // serial_paths.cpp: USB
extern const ModuleLines kDriveSetUpLines;  // vomega.cpp: ENCODER, DRIVE, VOMEGA
extern const ModuleLines kCameraLines;      // camera.cpp: VIDEO
// The modules that read lines themselves, beside the validator, the loaders and the table reader.
std::span<const ModuleLines* const> ModuleReaders();

// The module that reads a line itself, and the layout it reads it with; none when no module does.
struct ModuleClaim {
    const ModuleLines* module = nullptr;
    const LineLayout* layout = nullptr;
};
ModuleClaim ClaimedByModule(std::string_view text);
bool IsModuleLine(std::string_view text);

}  // namespace hdt
