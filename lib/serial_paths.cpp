// serial_paths.cpp - the path scan: interface numbers to USB serial device paths.
//
// Reads the USB lines of the HDT file and, for each, the output of the USB
// search script (one device a line, "<by-id name> <kernel name>:<device path>"),
// and takes the path that follows the line's device word.
// Depends on: paths (the fixed paths under TALVIK_ROOT), system (OSExecute).
#include <cstdio>       // Required for: fopen, getline, fputs
#include <cstdlib>      // Required for: strtol, free
#include <cstring>      // Required for: strlen, memcpy
#include <memory>       // Required for: unique_ptr (the HDT file)
#include <optional>     // Required for: the path found, if any
#include <string>       // Required for: std::string
#include <string_view>  // Required for: word splitting
#include <vector>       // Required for: the words of a line

#include "paths.h"
#include "message.h"  // Required for: the message lines on standard output
#include "serial.h"
#include "system.h"

char USBPATH1[SER_PATH_SIZE];
char USBPATH2[SER_PATH_SIZE];
char USBPATH3[SER_PATH_SIZE];
char USBPATH4[SER_PATH_SIZE];
int SERPathInit = 0;

namespace {

constexpr const char* DEFAULT_BOARD_PATH = "/dev/ttyACM0";
constexpr const char* NO_HDT_FILE = "No HDT file present";
constexpr const char* INVALID_USB_PORT = "Invalid usb port number (1-4)";
constexpr size_t SCRIPT_BUFFER = 1000;  // the script prints a few short lines
constexpr std::string_view LINE_SEPARATORS = " \n";
constexpr std::string_view LISTING_WORD_SEPARATORS = " _-\n";
constexpr std::string_view LISTING_PIECE_SEPARATORS = ":\n";

char* const USB_PATHS[] = {nullptr, USBPATH1, USBPATH2, USBPATH3, USBPATH4};

// The non-empty pieces of `text` between any of `separators`.
std::vector<std::string_view> Split(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(separators, pos)) != std::string_view::npos) {
        size_t end = text.find_first_of(separators, pos);
        if (end == std::string_view::npos) end = text.size();
        pieces.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return pieces;
}

// What of the script's output fits the 1000-byte working buffer. A cut keeps
// whole lines only, so that no device path comes out shortened.
std::string FitListing(const char* listing)
{
    std::string text(listing);
    if (text.size() < SCRIPT_BUFFER) return text;
    text.resize(SCRIPT_BUFFER - 1);
    size_t lastLine = text.rfind('\n');
    text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
    return text;
}

// The device path that follows `word` in the listing: the second piece after
// the first whole word equal to it. Empty when there is none.
std::string FindPath(std::string_view listing, std::string_view word)
{
    size_t pos = 0;
    while ((pos = listing.find_first_not_of(LISTING_WORD_SEPARATORS, pos)) != std::string_view::npos) {
        size_t end = listing.find_first_of(LISTING_WORD_SEPARATORS, pos);
        if (end == std::string_view::npos) end = listing.size();
        if (listing.substr(pos, end - pos) == word) {
            auto pieces = Split(listing.substr(end), LISTING_PIECE_SEPARATORS);
            if (pieces.size() < 2) return {};
            return std::string(pieces[1]);
        }
        pos = end;
    }
    return {};
}

// A decimal number as the HDT file writes it; a missing or non-numeric word is 0.
long InterfaceNumber(const std::vector<std::string_view>& words)
{
    if (words.size() < 2) return 0;
    std::string text(words[1]);
    return std::strtol(text.c_str(), nullptr, 10);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
// getline's buffer, freed on every way out.
struct LineBuffer {
    char* data = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    ~LineBuffer() { std::free(data); }
};

}  // namespace

int SERGetPaths(void)
{
    if (SERPathInit == 1) return 1;
    std::memcpy(USBPATH1, DEFAULT_BOARD_PATH, std::strlen(DEFAULT_BOARD_PATH) + 1);

    std::unique_ptr<FILE, FileCloser> hdt(std::fopen(TalvikPath(HDT_FILE_PATH).c_str(), "r"));
    if (!hdt) {
        std::fputs(NO_HDT_FILE, stderr);
        return 1;
    }
    const std::string script = ShellQuote(TalvikPath(USB_SEARCH_PATH));

    LineBuffer buffer;
    ssize_t length = 0;
    while ((length = getline(&buffer.data, &buffer.capacity, hdt.get())) >= 0) {
        std::string_view line(buffer.data, static_cast<size_t>(length));
        if (line.substr(0, 3) != "USB") continue;

        const std::string listing = FitListing(OSExecute(script.c_str()));
        auto words = Split(line, LINE_SEPARATORS);
        long number = InterfaceNumber(words);
        if (number < 1 || number > 4) {
            TalvikMessage(INVALID_USB_PORT);
            return 1;
        }
        if (words.size() < 3) continue;
        const std::string path = FindPath(listing, words[2]);
        // A path that does not fit the entry would name another device: keep the old one.
        if (!path.empty() && path.size() < SER_PATH_SIZE) std::memcpy(USB_PATHS[number], path.c_str(), path.size() + 1);
    }
    SERPathInit = 1;
    return 0;
}
