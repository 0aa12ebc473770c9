// control.cpp - the control interface: one command per line on standard
// input (a test's pipe or a person at a terminal), each answered by one line
// that begins with "ok" or "error". Commands act at once and never wait.
// Depends on: boardsim.h (world, protocol, line).
#include "boardsim.h"

#include <cmath>    // Required for: lround
#include <cstdio>   // Required for: snprintf
#include <cstdlib>  // Required for: strtol, strtod
#include <sstream>  // Required for: std::istringstream
#include <string>   // Required for: std::string
#include <vector>   // Required for: std::vector

namespace boardsim {

namespace {

constexpr double PI = 3.141592653589793;

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool ToLong(const std::string& text, long lo, long hi, long* out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ToDouble(const std::string& text, double* out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool HexByte(const std::string& text, uint8_t* out)
{
    std::string t = text;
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

long Degrees(double rad)
{
    return std::lround(rad * 180.0 / PI);
}

std::string PoseText(const Pose& p)
{
    return std::to_string(std::lround(p.x)) + " " + std::to_string(std::lround(p.y)) + " " +
           std::to_string(Degrees(p.heading));
}

std::string Get(const std::vector<std::string>& w)
{
    const std::string& what = w.size() > 1 ? w[1] : "";
    if (what == "pose" && w.size() == 2) return Ok(PoseText(gWorld.pose));
    if (what == "position" && w.size() == 2) return Ok(PoseText(gWorld.odometry));
    if (what == "speed" && w.size() == 2) {
        double v = 0;
        double om = 0;
        WorldSpeed(&v, &om);
        return Ok(std::to_string(std::lround(v)) + " " + std::to_string(Degrees(om)));
    }
    if (what == "control" && w.size() == 2) {
        if (!gBoard.controlKnown) return Ok("none");
        if (gBoard.controlOff) return Ok("off");
        return Ok(std::to_string(gBoard.control[0]) + " " + std::to_string(gBoard.control[1]) + " " +
                  std::to_string(gBoard.control[2]) + " " + std::to_string(gBoard.control[3]));
    }
    if (what == "drive" && w.size() == 2) {
        if (!gBoard.driveKnown) return Ok("none");
        return Ok(std::to_string(gBoard.drive[0]) + " " + std::to_string(gBoard.drive[1]) + " " +
                  std::to_string(gBoard.drive[2]) + " " + std::to_string(gBoard.drive[3]));
    }
    if (what == "status" && w.size() == 2) return Ok(std::to_string(WorldStatus()));
    if (what == "remain" && w.size() == 2) return Ok(std::to_string(WorldRemain()));
    if (what == "time" && w.size() == 2) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6f", gWorld.simTime);
        return Ok(buf);
    }
    if (what == "pty" && w.size() == 2) return Ok(LineUp() ? gLine.ptyPath : "none");
    if (what == "view" && w.size() == 2) return Ok(ViewInfo());
    long n = 0;
    if (what == "psd" && w.size() == 3 && ToLong(w[2], 1, PSD_COUNT, &n)) {
        // The distance without noise, so a test can relate the two.
        double noise = gWorld.noise;
        gWorld.noise = 0;
        double d = WorldPsdDistance(static_cast<int>(n));
        gWorld.noise = noise;
        return Ok(std::to_string(ProtocolPsdRaw(static_cast<int>(n))) + " " + std::to_string(std::lround(d)));
    }
    return "error usage: get pose|position|speed|control|drive|status|remain|time|pty|view|psd N";
}

struct ModeName {
    const char* name;
    Mode mode;
};
constexpr ModeName MODES[] = {{"normal", Mode::Normal},
                              {"silent", Mode::Silent},
                              {"wrongprompt", Mode::WrongPrompt},
                              {"garbage", Mode::Garbage},
                              {"noprompt", Mode::NoPrompt}};

}  // namespace

const char* LineModeName(Mode mode)
{
    for (const ModeName& mn : MODES)
        if (mn.mode == mode) return mn.name;
    return MODES[0].name;
}

std::string ControlLine(const std::string& line, bool* quit)
{
    std::vector<std::string> w = Words(line);
    if (w.empty()) return "error empty command";
    const std::string& cmd = w[0];
    long n = 0;
    long m = 0;

    if (cmd == "place") {
        double x = 0;
        double y = 0;
        double h = 0;
        if (w.size() != 4 || !ToDouble(w[1], &x) || !ToDouble(w[2], &y) || !ToDouble(w[3], &h))
            return "error usage: place X Y HEADING";
        if (!WorldPlace(x, y, h)) return "error the robot's centre must be inside the room";
        return Ok();
    }
    if (cmd == "psd") {
        if (w.size() == 3 && ToLong(w[1], 1, PSD_COUNT, &n)) {
            if (w[2] == "auto") {
                gBoard.psdFixed[n] = -1;
                return Ok();
            }
            if (ToLong(w[2], 0, 9999, &m)) {  // the reply carries at most four digits
                gBoard.psdFixed[n] = static_cast<int>(m);
                return Ok();
            }
        }
        return "error usage: psd N RAW|auto (N 1 to 3, RAW 0 to 9999)";
    }
    if (cmd == "status") {
        if (w.size() == 2 && w[1] == "auto") {
            gBoard.statusFixed = -1;
            return Ok();
        }
        if (w.size() == 2 && ToLong(w[1], 0, 255, &n)) {
            gBoard.statusFixed = static_cast<int>(n);
            return Ok();
        }
        return "error usage: status N|auto (N 0 to 255)";
    }
    if (cmd == "version") {
        uint8_t b[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            if (w.size() != 5 || !ToLong(w[i + 1], 0, 255, &n)) return "error usage: version B1 B2 B3 B4 (0 to 255)";
            b[i] = static_cast<uint8_t>(n);
        }
        for (size_t i = 0; i < 4; ++i) gBoard.version[i] = b[i];
        return Ok();
    }
    if (cmd == "reply") {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < w.size(); ++i) {
            uint8_t b = 0;
            if (!HexByte(w[i], &b)) return "error usage: reply HEX... (bytes such as 00 FF)";
            bytes.push_back(b);
        }
        gBoard.replyBytes = bytes;
        gBoard.replyPending = true;
        return Ok();
    }
    if (cmd == "pace") {
        if (w.size() == 2 && ToLong(w[1], 0, 10'000'000, &n)) {
            gLine.paceUs = n;
            return Ok();
        }
        return "error usage: pace US (0 to 10000000)";
    }
    if (cmd == "mode") {
        for (const ModeName& mn : MODES)
            if (w.size() == 2 && w[1] == mn.name) {
                gBoard.mode = mn.mode;
                return Ok();
            }
        return "error usage: mode normal|silent|wrongprompt|garbage|noprompt";
    }
    if (cmd == "hangup") {
        if (w.size() == 1) {
            LineHangup(-1);
            return Ok();
        }
        if (w.size() == 2 && ToLong(w[1], 0, 3'600'000, &n)) {
            LineHangup(n);
            return Ok();
        }
        if (w[1] == "next" && (w.size() == 2 || (w.size() == 3 && ToLong(w[2], 0, 3'600'000, &n)))) {
            gBoard.hangupNext = true;
            gBoard.hangupNextMs = w.size() == 3 ? n : -1;
            return Ok();
        }
        return "error usage: hangup [MS] | hangup next [MS]";
    }
    if (cmd == "open" && w.size() == 1) {
        std::string error;
        if (!LineOpen(&error)) return "error " + error;
        return Ok(gLine.ptyPath);
    }
    if (cmd == "step") {
        if (w.size() == 2 && ToLong(w[1], 0, 3'600'000, &n)) {
            WorldAdvance(static_cast<double>(n) / 1000.0);
            return Ok();
        }
        return "error usage: step MS";
    }
    if (cmd == "get") return Get(w);
    if (cmd == "box" || cmd == "wall") return CommandBox(line);
    if (cmd == "clear") return CommandClear(w);
    if (cmd == "load") return CommandLoad(line);
    if (cmd == "snapshot") return CommandSnapshot(line);
    if (cmd == "frames" && w.size() == 1) return Ok(std::to_string(gBoard.frames));
    if (cmd == "quit" && w.size() == 1) {
        *quit = true;
        return Ok();
    }
    return "error unknown command: " + cmd;
}

}  // namespace boardsim
