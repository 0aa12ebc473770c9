// hdt_reader.cpp - the one reader of the HDT file: line reading, the
// tokenizer, the field conversions, and the keyword-line reading through which
// the display, serial and drive modules take their own lines.
// Depends on: hdt_reader_internal.h, the C library (stdio, POSIX getline, stat).
#include "hdt_reader_internal.h"

#include <sys/stat.h>  // Required for: fstat, S_ISDIR

#include <algorithm>  // Required for: std::min, std::clamp
#include <cstdint>    // Required for: uint32_t, uint64_t
#include <cstdlib>    // Required for: free
#include <cstring>    // Required for: strchr
#include <string>     // Required for: std::to_string

namespace hdt {

namespace {

bool IsSeparator(char c, const char* separators)
{
    return c != '\0' && std::strchr(separators, c) != nullptr;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The one splitting rule: skip the separators at `pos`, take the field up to
// the next separator and consume that separator.
std::optional<std::string_view> NextField(std::string_view text, size_t& pos, const char* separators)
{
    while (pos < text.size() && IsSeparator(text[pos], separators)) ++pos;
    if (pos >= text.size()) return std::nullopt;
    size_t start = pos;
    while (pos < text.size() && !IsSeparator(text[pos], separators)) ++pos;
    std::string_view field = text.substr(start, pos - start);
    if (pos < text.size()) ++pos;  // the separator that ended the field is used up
    return field;
}

}  // namespace

std::optional<std::string_view> Tokenizer::Next(const char* separators)
{
    return NextField(text_, pos_, separators);
}

int ParseHex(std::string_view field)
{
    size_t i = 0;
    if (field.size() >= 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) i = 2;
    uint64_t value = 0;
    for (; i < field.size() && HexDigit(field[i]) >= 0; ++i)
        value = std::min<uint64_t>(value * 16 + static_cast<uint64_t>(HexDigit(field[i])), UINT32_MAX);
    return static_cast<int>(static_cast<uint32_t>(value));  // masks keep their bit pattern
}

bool StartsWith(std::string_view line, std::string_view keyword)
{
    return line.substr(0, keyword.size()) == keyword;
}

File OpenForReading(const char* path)
{
    if (path == nullptr) return nullptr;
    File f(fopen(path, "r"));
    if (!f) return nullptr;
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
    return f;
}

LineReader::~LineReader()
{
    free(buf_);
}

bool LineReader::Read(FILE* fp)
{
    ssize_t n = getline(&buf_, &cap_, fp);
    if (n < 0) return false;
    raw_ = static_cast<size_t>(n);
    std::string_view text(buf_, raw_);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // a CRLF line end
    text_ = text.substr(0, text.find('\0'));
    return true;
}

Fields Split(std::string_view text, const char* separators)
{
    Fields fields;
    size_t pos = 0;
    while (auto field = NextField(text, pos, separators)) fields.push_back(*field);
    return fields;
}

bool IsDriveSetUpLine(std::string_view line)
{
    size_t at = line.find_first_not_of(' ', std::string_view(kDriveSetUpLayout.keyword).size());
    if (at == std::string_view::npos) return false;
    if (line[at] == '-' || line[at] == '+') ++at;
    return at < line.size() && line[at] >= '0' && line[at] <= '9';
}

int UsbInterface(const Fields& fields)
{
    return fields.size() < 2 ? 0 : ParseDecimal(fields[1]);
}

bool UsbInterfaceValid(int interface)
{
    return interface >= 1 && interface <= 4;
}

LineNote CheckUsbLine(const Fields& fields)
{
    const int interface = UsbInterface(fields);
    if (UsbInterfaceValid(interface)) return {};
    return {true, true,
            "interface " + std::to_string(interface) +
                " is not 1 to 4: the path scan stops at this line, so no USB line after it is read"};
}

VomegaGains ReadVomega(const Fields& fields)
{
    static constexpr const char* kNames[] = {"Vv", "Vw", "Tv", "Tw"};
    VomegaGains gains;
    for (size_t i = 0; i < 4; ++i) {
        const int written = i + 1 < fields.size() ? ParseDecimal(fields[i + 1]) : 0;
        gains.value[i] = std::clamp(written, kGainLowest, kGainHighest);
        if (gains.value[i] == written) continue;
        gains.held.push_back(std::string("VOMEGA ") + kNames[i] + " = " + std::to_string(written) + " is outside " +
                             std::to_string(kGainLowest) + " to " + std::to_string(kGainHighest) + "; held at " +
                             std::to_string(gains.value[i]) + "\n");
    }
    return gains;
}

LineNote CheckVomegaLine(const Fields& fields)
{
    LineNote note;
    for (const std::string& held : ReadVomega(fields).held)
        note.text += (note.text.empty() ? "" : "; ") + held.substr(0, held.size() - 1);
    return note;
}

ReadResult ReadModuleLines(const char* path, const ModuleLines& lines, const LineCall& each)
{
    File f(path != nullptr ? fopen(path, "r") : nullptr);
    if (!f) return ReadResult::CannotOpen;
    LineReader reader;
    while (reader.Read(f.get())) {
        const std::string_view text = reader.Text();
        for (size_t k = 0; k < lines.keywords.size(); ++k) {
            if (!StartsWith(text, lines.keywords[k].keyword)) continue;
            if (!each(k, Split(text, lines.separators))) return ReadResult::Stopped;
            break;
        }
    }
    return ReadResult::Done;
}

}  // namespace hdt
