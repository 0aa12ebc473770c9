// serial_paths.cpp - the path scan: interface numbers to USB serial device paths.
//
// Reads the USB lines of the HDT file and, for each, the output of the USB
// search script (one device a line, "<by-id name> <kernel name>:<device path>"),
// and takes the path that follows the line's device word.
// Depends on: paths (the fixed paths under TALVIK_ROOT), system (OSExecute),
// hdt_reader_internal.h (the USB lines).
#include <cstring>      // Required for: strlen, memcpy
#include <string>       // Required for: std::string
#include <string_view>  // Required for: word splitting

#include "hdt_reader_internal.h"
#include "paths_internal.h"
#include "message_internal.h"
#include "serial.h"
#include "system.h"

char USBPATH1[SER_PATH_SIZE];
char USBPATH2[SER_PATH_SIZE];
char USBPATH3[SER_PATH_SIZE];
char USBPATH4[SER_PATH_SIZE];
int SERPathInit = 0;

namespace {

constexpr const char* kDefaultBoardPath = "/dev/ttyACM0";
constexpr const char* kNoHdtFile = "No HDT file present";
constexpr const char* kInvalidUsbPort = "Invalid usb port number (1-4)";
constexpr size_t kScriptBuffer = 1000;  // the script prints a few short lines
constexpr std::string_view kListingWordSeparators = " _-\n";
constexpr const char* kListingPieceSeparators = ":\n";

char* const USB_PATHS[] = {nullptr, USBPATH1, USBPATH2, USBPATH3, USBPATH4};

// What of the script's output fits the 1000-byte working buffer. A cut keeps
// whole lines only, so that no device path comes out shortened.
std::string FitListing(const char* listing)
{
    std::string text(listing);
    if (text.size() < kScriptBuffer) return text;
    text.resize(kScriptBuffer - 1);
    size_t lastLine = text.rfind('\n');
    text.resize(lastLine == std::string::npos ? 0 : lastLine + 1);
    return text;
}

// The device path that follows `word` in the listing: the second piece after
// the first whole word equal to it. Empty when there is none.
std::string FindPath(std::string_view listing, std::string_view word)
{
    size_t pos = 0;
    while ((pos = listing.find_first_not_of(kListingWordSeparators, pos)) != std::string_view::npos) {
        size_t end = listing.find_first_of(kListingWordSeparators, pos);
        if (end == std::string_view::npos) end = listing.size();
        if (listing.substr(pos, end - pos) == word) {
            auto pieces = hdt::Split(listing.substr(end), kListingPieceSeparators);
            if (pieces.size() < 2) return {};
            return std::string(pieces[1]);
        }
        pos = end;
    }
    return {};
}

constexpr hdt::LineLayout kUsbKeywords[] = {
    {"USB", "field 1: interface 1 to 4, field 2: the device word", nullptr, hdt::CheckUsbLine}};

}  // namespace

const hdt::ModuleLines hdt::kSerialLines{"the serial paths", hdt::kSepModule, kUsbKeywords};

int SERGetPaths(void)
{
    if (SERPathInit == 1) return 1;
    std::memcpy(USBPATH1, kDefaultBoardPath, std::strlen(kDefaultBoardPath) + 1);

    const std::string script = talvik::ShellQuote(talvik::TalvikPath(talvik::kUsbSearchPath));
    auto scan = [&script](size_t, const hdt::Fields& words) {
        const std::string listing = FitListing(OSExecute(script.c_str()));
        const int number = hdt::UsbInterface(words);
        if (!hdt::UsbInterfaceValid(number)) {
            talvik::TalvikMessage(talvik::kMessageFault, kInvalidUsbPort);
            return false;
        }
        if (words.size() < 3) return true;
        const std::string path = FindPath(listing, words[2]);
        // A path that does not fit the entry would name another device: keep the old one.
        if (!path.empty() && path.size() < SER_PATH_SIZE) std::memcpy(USB_PATHS[number], path.c_str(), path.size() + 1);
        return true;
    };
    switch (hdt::ReadModuleLines(talvik::TalvikPath(talvik::kHdtFilePath).c_str(), hdt::kSerialLines, scan)) {
    case hdt::ReadResult::CannotOpen:
        talvik::TalvikError(kNoHdtFile);
        return 1;
    case hdt::ReadResult::Stopped:
        return 1;
    case hdt::ReadResult::Done:
        break;
    }
    SERPathInit = 1;
    return 0;
}
