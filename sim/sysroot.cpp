// sysroot.cpp - lays out a ready robot root for `boardsim --sysroot DIR`:
// the HDT file (USB line for the board, drive set-up, three PSDs with tables
// that match the simulated sensors), the USB search stand-in that lists the
// board's link, and the folders the programs write into.
// Depends on: sysroot.h (curve.h: the PSD curve), constants.h, std::filesystem.
#include "sysroot.h"

#include "constants.h"

#include <unistd.h>  // Required for: readlink

#include <cmath>       // Required for: lround
#include <cstdio>      // Required for: snprintf, fopen, fread
#include <filesystem>  // Required for: create_directories, permissions
#include <fstream>     // Required for: std::ofstream

namespace boardsim {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHdtFile = "/home/pi/talvik/bin/hdt.txt";
constexpr const char* kUsbSearch = "/home/pi/talvik/bin/usbSearch";
constexpr const char* kControlDir = "/home/pi/usr/software/control";
constexpr const char* kFontDir = "/usr/local/share/fonts/X11/100dpi";
constexpr const char* kSystemFonts = "/usr/share/fonts/X11/100dpi";
constexpr const char* kTableNames[kPsdCount] = {"PSD_TableLeft", "PSD_TableFront", "PSD_TableRight"};
constexpr const char* kPrograms[] = {"rangecal", "drivetune", "drivescope", "hdtcheck",
                                     "listdemo", "sysinfo",   "imagedemo"};
constexpr int kTableSize = 128;
constexpr int kTableMaxMm = 999;  // three digits, as the calibration program writes them

// A 128-value table over the 12-bit range, entry i for raw 32 (i + 1) .. 32 (i + 1) + 31.
std::string TableBlock(const PsdCurve& curve, const char* name)
{
    std::string text = std::string("TABLE ") + name + "\n";
    for (int i = 0; i < kTableSize; ++i) {
        double mid = 32.0 * (i + 1) + 16.0;
        long mm = std::lround(PsdDistanceFromRaw(curve, mid));
        if (mm > kTableMaxMm) mm = kTableMaxMm;
        char value[32];
        std::snprintf(value, sizeof value, "%03ld ", mm);
        text += value;
        if (i % 16 == 15) text += "\n";
    }
    return text + "END TABLE\n";
}

std::string HdtText(const PsdCurve& curve)
{
    std::string text = "# Robot root laid out by boardsim: the simulated I/O board on USB interface 1.\n"
                       "USB 1 Board\n"
                       "SOLVEN 0 14\n"
                       "ENCODER 1 3500\n"
                       "DRIVE 90 600 1 0\n"
                       "VOMEGA 75 65 45 10\n"
                       "PSD 1 PSD_TableLeft\n"
                       "PSD 2 PSD_TableFront\n"
                       "PSD 3 PSD_TableRight\n";
    for (const char* name : kTableNames) text += TableBlock(curve, name);
    return text;
}

bool WriteText(const fs::path& path, const std::string& text, std::string* error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::string ReadText(const fs::path& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// The HDT text with its VIDEO lines replaced by one for `video`, at the place of the first.
std::string WithVideo(const std::string& text, const std::string& video)
{
    std::string out;
    bool put = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        at = end;
        if (line.rfind("VIDEO", 0) == 0 &&
            (line.size() == 5 || line[5] == ' ' || line[5] == '\t' || line[5] == '\n' || line[5] == '\r')) {
            if (!put) out += "VIDEO " + video + "\n";
            put = true;
            continue;
        }
        out += line;
    }
    if (!put) {
        if (!out.empty() && out.back() != '\n') out += '\n';
        out += "VIDEO " + video + "\n";
    }
    return out;
}

std::string BinDir()
{
    char self[4096] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return ".";
    return fs::path(std::string(self, static_cast<size_t>(n))).parent_path().string();
}

}  // namespace

std::string ShellWord(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool SysrootLayout(const std::string& dir, const std::string& link, const PsdCurve& curve, const std::string& video,
                   std::string* error)
{
    // The search script's output separates the path with colons and line ends.
    if (link.find_first_of(":\n") != std::string::npos) {
        *error = "the link path must not hold a colon or a line end: " + link;
        return false;
    }
    std::error_code ec;
    fs::path root(dir);
    for (const char* sub : {"/home/pi/talvik/bin", "/dev", kControlDir}) {
        fs::create_directories(root.string() + sub, ec);
        if (ec) {
            *error = "cannot make " + root.string() + sub + ": " + ec.message();
            return false;
        }
    }
    // An HDT file already there is kept: it may hold tables pasted in by hand.
    fs::path hdt = root.string() + kHdtFile;
    if (!fs::exists(hdt, ec) && !WriteText(hdt, HdtText(curve), error)) return false;
    // The camera's port may differ from run to run: its VIDEO line is put in afresh.
    if (!video.empty() && !WriteText(hdt, WithVideo(ReadText(hdt), video), error)) return false;

    fs::path search = root.string() + kUsbSearch;
    std::string script =
        "#!/bin/sh\n# Lists the simulated board as the USB search does: <by-id name> <kernel name>:<path>\n"
        "printf '%s\\n' " +
        ShellWord("usb-Talvik_Sim_Board-if00 ttyBOARD:" + link) + "\n";
    if (!WriteText(search, script, error)) return false;
    fs::permissions(search,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    ec);

    // The display asks xset for the font folder under the root: lend it the system's fonts.
    fs::path fonts = root.string() + kFontDir;
    if (fs::is_directory(kSystemFonts, ec) && !fs::exists(fs::symlink_status(fonts, ec))) {
        fs::create_directories(fonts.parent_path(), ec);
        fs::create_directory_symlink(kSystemFonts, fonts, ec);
    }
    return true;
}

std::string SysrootHint(const std::string& dir, const std::string& clock)
{
    std::string bin = BinDir();
    std::string root = ShellWord(dir);
    std::string hint = "root " + dir + "\n";
    // Every program of the project that stands beside boardsim (the examples
    // only in a build: an install keeps them elsewhere).
    for (const char* program : kPrograms) {
        std::string path = bin + "/" + program;
        std::error_code ec;
        if (fs::is_regular_file(path, ec))
            hint += "run: TALVIK_ROOT=" + root + " TALVIK_SIM_CLOCK=" + ShellWord(clock) + " " + ShellWord(path) + "\n";
    }
    return hint;
}

}  // namespace boardsim
