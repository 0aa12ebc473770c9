// hdt_internal.h - internal: the pieces of the HDT module that its files and
// the hdtcheck tool share: the separator sets, the one tokenizer, the decimal
// and hexadecimal conversions, line reading, and silent checks that report
// what the loaders would print. Not part of the public API.
#pragma once

#include <cstdio>       // Required for: FILE
#include <memory>       // Required for: std::unique_ptr
#include <optional>     // Required for: std::optional
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view
#include <vector>       // Required for: std::vector

#include "hdt.h"

namespace hdt {

// Separator sets, one for each reader of the file.
inline constexpr const char* kSepValidator = " \r\n";
inline constexpr const char* kSepTableLine = " \t\n";
inline constexpr const char* kSepFirstValue = " ,\n\t\r";
inline constexpr const char* kSepValue = " ,\n\r";  // no tab after the first value of a line
inline constexpr const char* kSepBlank = " \n";
inline constexpr const char* kSepQuotes = "\"\n";
inline constexpr const char* kSepBlankOrQuote = " \"\n";

inline constexpr const char* kCannotOpen = "Cannot open filename \"%s\"!\n";
inline constexpr const char* kTableKeyword = "TABLE";
inline constexpr const char* kTableEnd = "END ";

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

// Leading optional sign and decimal digits; no digits give 0; saturates at the int range.
int ParseDecimal(std::string_view field);
// Hexadecimal digits after an optional 0x; no digits give 0; saturates at 32 bits.
int ParseHex(std::string_view field);
// Copies text into an 80-character field, cut to 79 characters and terminated.
void CopyText(char (&field)[HDT_MAX_NAMECHAR], std::string_view text);
// The name as it is stored in a record: cut to 79 characters.
std::string_view StoredName(std::string_view name);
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

// Reads lines of any length; Text() is the line without its line feed, up to a NUL byte.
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

// The validator's result, with the place of the invalid line.
struct Validation {
    int count = 0;         // -1 after an invalid line
    long invalidLine = 0;  // 1-based line number of the invalid line, 0 when none
    std::string invalidText;
};
Validation Validate(FILE* fp);

// The device kinds that have a loader.
enum class Kind { CAM, MOTOR, ENCODER, PSD, SERVO, DRIVE, IRTV, ADC, COM };
inline constexpr Kind kAllKinds[] = {Kind::CAM,   Kind::MOTOR, Kind::ENCODER, Kind::PSD, Kind::SERVO,
                                     Kind::DRIVE, Kind::IRTV,  Kind::ADC,     Kind::COM};
const char* Keyword(Kind kind);

// What the loader of `kind` makes of one of its lines, printing nothing:
// the record's name and the messages it would print (none: accepted).
struct EntryCheck {
    std::string name;
    std::vector<std::string> messages;
    bool good = false;
};
EntryCheck CheckEntry(Kind kind, std::string_view line);

// A TABLE block as the table reader sees it: from a line beginning "TABLE"
// to the next line beginning "END ".
struct TableBlock {
    std::string name;  // stored form; empty when the TABLE line has no name
    long line = 0;     // line number of the TABLE line
    long endLine = 0;  // line number of its END line; 0 when the file ends first
    int count = 0;     // values in the block
    bool closed = false;
    std::vector<long> loneEnds;     // lines inside that begin "END" but do not close the block
    std::vector<long> innerTables;  // TABLE lines inside the block (read as values)
};
std::vector<TableBlock> ScanTables(FILE* fp);

}  // namespace hdt
