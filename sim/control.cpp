// control.cpp - the control interface: one command per line on standard
// input (a test's pipe or a person at a terminal), each answered by one line
// that begins with "ok" or "error". Commands act at once and never wait;
// each is one row of the command table below.
// Depends on: control.h, board.h (world, drive, protocol, line), furnish.h, text.h.
#include "control.h"

#include "board.h"
#include "furnish.h"
#include "ideal.h"
#include "text.h"

#include <cmath>     // Required for: lround
#include <cstdio>    // Required for: snprintf
#include <cstdlib>   // Required for: strtol, strtod
#include <optional>  // Required for: std::optional
#include <sstream>   // Required for: std::istringstream
#include <string>    // Required for: std::string
#include <vector>    // Required for: std::vector

namespace boardsim {

namespace {

// Stream extraction skips any run of whitespace, so leading blanks, double spaces or a trailing
// carriage return leave no empty words. A blank line gives an empty list, which ControlLine
// answers before it looks at w[0].
std::vector<std::string> SplitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Accepts a word only when all of it is a decimal number within lo..hi. On failure *out keeps its
// old value, and Drop and Hangup rely on that for their defaults.
bool ToLong(const std::string& text, long lo, long hi, long* out)
{
    // Without this test an empty word would pass as 0: strtol would stop at once on the
    // terminating zero that the check below looks for.
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // "12x" fails because strtol stops at the x. A number too big for long comes back as the
    // largest long, so the range test refuses it too, given that the limits used in this file are
    // far smaller.
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Takes "FF", "ff", "0xFF" or "0XFF" as 255. At most two characters may remain once the prefix is
// gone, so the value cannot exceed 255.
bool HexByte(const std::string& text, uint8_t* out)
{
    std::string t = text;
    // The prefix goes only when something follows it. A bare "0x" stays whole, strtol reads its 0
    // and stops at the x, and the word is refused.
    if (t.size() > 2 && (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0)) t = t.substr(2);
    if (t.empty() || t.size() > 2) return false;
    char* end = nullptr;
    long v = std::strtol(t.c_str(), &end, 16);
    if (*end != '\0') return false;
    *out = static_cast<uint8_t>(v);
    return true;
}

std::string Ok(const std::string& rest = "")
{
    return rest.empty() ? "ok" : "ok " + rest;
}

// Gives "X Y HEADING" in whole numbers, with the heading turned from radians into degrees: x
// 999.6, y 500 and heading pi/2 read "1000 500 90".
std::string PoseText(const Pose& p)
{
    return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)) + " " +
           std::to_string(WholeDegrees(p.heading));
}

using Words = std::vector<std::string>;
// A command's reply, or nothing when the words do not fit its usage.
using Reply = std::optional<std::string>;

std::string SpeedText(double v, double w)
{
    return std::to_string(std::lround(v)) + " " + std::to_string(WholeDegrees(w));
}

// One of the drive's speed pairs (true, measured, target) as a reply.
std::string SpeedOf(const Drive& d, void (*read)(const Drive& d, double* v, double* w))
{
    double v = 0;
    double w = 0;
    read(d, &v, &w);
    return SpeedText(v, w);
}

std::string Numbers(const int* values, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(values[i]);
    }
    return text;
}

// ------------------------------------------------------------------- get

struct Query {
    const char* what;
    // A plain function pointer, which lambdas without captures convert to, so the table can be
    // constexpr. The board is not const because the "opens" answer calls LineCountOpens on it.
    std::string (*answer)(Board& b);
};

// Holds the queries that take no argument; Get matches the word after "get" against the first
// column. "psd" needs a sensor number, so Get handles it apart.
constexpr Query kQueries[] = {
    {"pose", [](Board& b) { return PoseText(b.world.pose); }},
    {"position",
     [](Board& b) {
         // This pose comes from the drive, while "pose" above reads the world's. It is copied
         // field by field into a Pose so that both replies share one format.
         DrivePose p = DrivePosition(b.drive);
         return PoseText(Pose{p.x, p.y, p.heading});
     }},
    {"speed", [](Board& b) { return SpeedOf(b.drive, DriveTrue); }},
    {"measured", [](Board& b) { return SpeedOf(b.drive, DriveMeasured); }},
    {"target", [](Board& b) { return SpeedOf(b.drive, DriveTargets); }},
    {"control",
     [](Board& b) {
         // The order matters: "none" as long as controlKnown is unset, whatever the other fields
         // hold, then "off", and only then the four values.
         if (!b.protocol.controlKnown) return std::string("none");
         if (b.protocol.controlOff) return std::string("off");
         return Numbers(b.protocol.control, 4);
     }},
    {"drive",
     [](Board& b) {
         if (!b.protocol.driveKnown) return std::string("none");
         int d[4];
         for (int i = 0; i < 4; ++i) d[i] = static_cast<int>(b.protocol.drive[i]);
         return Numbers(d, 4);
     }},
    {"model", [](Board& b) { return DriveModelText(b.drive); }},
    {"status", [](Board& b) { return std::to_string(DriveStatus(b.drive)); }},
    {"remain", [](Board& b) { return std::to_string(DriveRemain(b.drive)); }},
    {"time",
     [](Board& b) {
         char buf[64];
         std::snprintf(buf, sizeof buf, "%.6f", b.world.simTime);
         return std::string(buf);
     }},
    {"pty", [](Board& b) { return LineUp(b.line) ? b.line.ptyPath : std::string("none"); }},
    {"view", [](Board& b) { return b.viewInfo ? b.viewInfo() : std::string("closed"); }},
    {"camera", [](Board& b) { return CameraInfo(b); }},
    {"opens",
     [](Board& b) {
         // Runs before the counter is read, so the reply includes whatever this call adds to it.
         LineCountOpens(b.line);
         return std::to_string(b.line.opens);
     }},
    {"reads",
     [](Board& b) {
         std::string sizes;
         for (size_t n : b.line.reads) {
             if (!sizes.empty()) sizes += ' ';
             sizes += std::to_string(n);
         }
         return sizes.empty() ? std::string("none") : sizes;
     }},
};

// Two words go through the table, three only through "psd". Anything else, "get psd" without a
// number included, returns nothing and so brings the usage line.
Reply Get(Board& b, const Words& w, bool* /*quit*/)
{
    if (w.size() == 2)
        for (const Query& q : kQueries)
            if (w[1] == q.what) return Ok(q.answer(b));
    long n = 0;
    if (w.size() == 3 && w[1] == "psd" && ToLong(w[2], 1, kPsdCount, &n)) {
        // The distance without noise, so a test can relate the two.
        double d = WorldPsdDistanceNoiseless(b, static_cast<int>(n));
        // The raw value comes first, then the noise-free distance rounded to a whole number.
        return Ok(std::to_string(ProtocolPsdRaw(b, static_cast<int>(n))) + " " + std::to_string(std::lround(d)));
    }
    return std::nullopt;
}

// -------------------------------------------------------------- commands

struct ModeName {
    const char* name;
    Mode mode;
};
// Read in both directions: SetMode turns a name into a mode, LineModeName a mode into a name. The
// first row is also LineModeName's fallback, so its place matters.
constexpr ModeName kModes[] = {{"normal", Mode::Normal},
                               {"silent", Mode::Silent},
                               {"wrongprompt", Mode::WrongPrompt},
                               {"garbage", Mode::Garbage},
                               {"noprompt", Mode::NoPrompt}};

// Shows the two ways a command fails: words that do not parse return nothing and bring the usage
// line, while well-formed values that the world refuses get an error text of their own.
Reply Place(Board& b, const Words& w, bool* /*quit*/)
{
    double x = 0;
    double y = 0;
    double h = 0;
    if (w.size() != 4 || !WordNumber(w[1], &x) || !WordNumber(w[2], &y) || !WordNumber(w[3], &h)) return std::nullopt;
    if (!WorldPlace(b, x, y, h)) return "error the robot's centre must be inside the room";
    return Ok();
}

// The sensor number indexes psdFixed directly, from 1 to kPsdCount, with no shift to zero. -1
// stands for "auto", which is why a fixed value may not be negative.
Reply Psd(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    long m = 0;
    if (w.size() != 3 || !ToLong(w[1], 1, kPsdCount, &n)) return std::nullopt;
    if (w[2] == "auto") {
        b.protocol.psdFixed[n] = -1;
        return Ok();
    }
    if (!ToLong(w[2], 0, 9999, &m)) return std::nullopt;  // the reply carries at most four digits
    b.protocol.psdFixed[n] = static_cast<int>(m);
    return Ok();
}

Reply Status(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    if (w.size() == 2 && w[1] == "auto") {
        b.protocol.statusFixed = -1;
        return Ok();
    }
    if (w.size() != 2 || !ToLong(w[1], 0, 255, &n)) return std::nullopt;
    b.protocol.statusFixed = static_cast<int>(n);
    return Ok();
}

// The bytes are gathered aside and stored only once all four are valid, so "version 1 2 3 300"
// leaves the old version whole.
Reply Version(Board& b, const Words& w, bool* /*quit*/)
{
    uint8_t bytes[4] = {};
    long n = 0;
    if (w.size() != 5) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) {
        if (!ToLong(w[i + 1], 0, 255, &n)) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(n);
    }
    for (size_t i = 0; i < 4; ++i) b.protocol.version[i] = bytes[i];
    return Ok();
}

// The stored reply changes only after every word has parsed. With no words after the command the
// list is empty and replyPending is set all the same.
Reply ReplyBytes(Board& b, const Words& w, bool* /*quit*/)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < w.size(); ++i) {
        uint8_t byte = 0;
        if (!HexByte(w[i], &byte)) return std::nullopt;
        bytes.push_back(byte);
    }
    b.protocol.replyBytes = bytes;
    b.protocol.replyPending = true;
    return Ok();
}

Reply Pace(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    if (w.size() != 2 || !ToLong(w[1], 0, 10'000'000, &n)) return std::nullopt;
    b.line.paceUs = n;
    return Ok();
}

Reply Late(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    if (w.size() != 2 || !ToLong(w[1], 0, 60'000, &n)) return std::nullopt;
    b.protocol.lateMs = n;
    return Ok();
}

Reply Drop(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    // ToLong admits 2 to 1000, and "0" is matched as text, leaving n at its initial 0. So "drop 1"
    // is refused.
    if (w.size() != 2 || (!ToLong(w[1], 2, 1000, &n) && !(w[1] == "0"))) return std::nullopt;
    b.protocol.dropEvery = static_cast<int>(n);
    // The count starts again, so the new interval is measured from this command and not from
    // answers already given.
    b.protocol.answered = 0;
    return Ok();
}

Reply SetMode(Board& b, const Words& w, bool* /*quit*/)
{
    for (const ModeName& mn : kModes)
        if (w.size() == 2 && w[1] == mn.name) {
            b.protocol.mode = mn.mode;
            return Ok();
        }
    return std::nullopt;
}

// Without a time n stays -1, which sets "no time given" apart from an explicit 0. "hangup 500"
// calls LineHangup at once; "hangup next 500" only records the flag and the time in the protocol's
// state.
Reply Hangup(Board& b, const Words& w, bool* /*quit*/)
{
    long n = -1;
    if (w.size() == 1 || (w.size() == 2 && ToLong(w[1], 0, 3'600'000, &n))) {
        LineHangup(b, n);
        return Ok();
    }
    // w[1] exists here, since a lone "hangup" has already returned above.
    if (w[1] == "next" && (w.size() == 2 || (w.size() == 3 && ToLong(w[2], 0, 3'600'000, &n)))) {
        b.protocol.hangupNext = true;
        b.protocol.hangupNextMs = n;
        return Ok();
    }
    return std::nullopt;
}

Reply Open(Board& b, const Words& w, bool* /*quit*/)
{
    if (w.size() != 1) return std::nullopt;
    std::string error;
    if (!LineOpen(b, &error)) return "error " + error;
    return Ok(b.line.ptyPath);
}

Reply Step(Board& b, const Words& w, bool* /*quit*/)
{
    long n = 0;
    if (w.size() != 2 || !ToLong(w[1], 0, 3'600'000, &n)) return std::nullopt;
    // WorldAdvance is given seconds: "step 250" passes 0.25.
    WorldAdvance(b, static_cast<double>(n) / 1000.0);
    return Ok();
}

Reply Set(Board& b, const Words& w, bool* /*quit*/)
{
    double value = 0;
    std::string error;
    if (w.size() != 3 || !WordNumber(w[2], &value)) return std::nullopt;
    // This one setting belongs to the sensors and is caught before DriveSet sees the name. It is
    // given in milliseconds and kept in seconds, so 40 is stored as 0.04.
    if (w[1] == "psd-period") {
        if (value < 0 || value > 1000) return "error psd-period must be 0 to 1000 MS";
        b.sensors.period = value / 1000.0;
        SensorsForget(b.sensors);
        return Ok();
    }
    if (!DriveSet(b.drive, w[1], value, &error)) return "error " + error;
    return Ok();
}

Reply Frames(Board& b, const Words& w, bool* /*quit*/)
{
    if (w.size() != 1) return std::nullopt;
    return Ok(std::to_string(b.protocol.frames));
}

// Only raises the flag; the reply still goes back through ControlLine, and ending is left to the
// caller. No other command here clears *quit, so the caller must start it at false.
Reply Quit(Board& /*b*/, const Words& w, bool* quit)
{
    if (w.size() != 1) return std::nullopt;
    *quit = true;
    return Ok();
}

struct Command {
    const char* name;
    // Returning nothing means the words did not fit, and ControlLine then answers with the usage
    // text of the same row.
    Reply (*run)(Board& b, const Words& w, bool* quit);
    const char* usage;
};

// A new command needs only a row here. The lambdas adapt functions that take no quit flag; "box"
// and "wall" share CommandFurnish, which gets the command's own name in w[0].
constexpr Command kCommands[] = {
    {"place", Place, "place X Y HEADING"},
    {"psd", Psd, "psd N RAW|auto (N 1 to 3, RAW 0 to 9999)"},
    {"status", Status, "status N|auto (N 0 to 255)"},
    {"version", Version, "version B1 B2 B3 B4 (0 to 255)"},
    {"reply", ReplyBytes, "reply HEX... (bytes such as 00 FF)"},
    {"pace", Pace, "pace US (0 to 10000000)"},
    {"late", Late, "late MS (0 to 60000)"},
    {"drop", Drop, "drop N (every Nth answer, 2 to 1000; 0 for none)"},
    {"mode", SetMode, "mode normal|silent|wrongprompt|garbage|noprompt"},
    {"hangup", Hangup, "hangup [MS] | hangup next [MS]"},
    {"open", Open, "open"},
    {"step", Step, "step MS"},
    {"set", Set, "set NAME VALUE (get model lists the names)"},
    {"get", Get,
     "get pose|position|speed|measured|target|control|drive|model|status|remain|time|pty|view|opens|reads|psd N"},
    {"box", [](Board& b, const Words& w, bool*) { return CommandFurnish(b, w); }, "box X1 Y1 X2 Y2"},
    {"wall", [](Board& b, const Words& w, bool*) { return CommandFurnish(b, w); }, "wall X1 Y1 X2 Y2 [THICKNESS]"},
    {"clear", [](Board& b, const Words& w, bool*) { return CommandClear(b, w); }, "clear | clear path"},
    {"load", [](Board& b, const Words& w, bool*) { return CommandLoad(b, w); }, "load FILE"},
    {"snapshot", [](Board& b, const Words& w, bool*) { return CommandSnapshot(b, w); }, "snapshot FILE.svg|FILE.ppm"},
    {"ideal",
     [](Board& b, const Words& w, bool*) -> Reply {
         // The lambda names its return type because its two returns, nullopt and a string, would
         // not deduce to one type.
         if (w.size() != 1) return std::nullopt;
         BoardIdeal(b);
         return Ok();
     },
     "ideal"},
    {"frames", Frames, "frames"},
    {"quit", Quit, "quit"},
};

}  // namespace

// The result points at a string literal in kModes, so it stays valid for the whole run and must
// not be freed.
const char* LineModeName(Mode mode)
{
    for (const ModeName& mn : kModes)
        if (mn.mode == mode) return mn.name;
    return kModes[0].name;
}

// Splits the line, finds the row whose name equals the first word exactly (case counts), and runs
// it. Every path returns one text, without a line end, that starts with "error" unless the command
// supplied its own reply.
std::string ControlLine(Board& b, const std::string& line, bool* quit)
{
    Words w = SplitWords(line);
    if (w.empty()) return "error empty command";
    for (const Command& c : kCommands) {
        if (w[0] != c.name) continue;
        Reply reply = c.run(b, w, quit);
        return reply ? *reply : std::string("error usage: ") + c.usage;
    }
    return "error unknown command: " + w[0];
}

}  // namespace boardsim
