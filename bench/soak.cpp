// soak.cpp - drivetune through many touches and rangecal through many whole
// calibrations against boardsim, in a private X server: the programs' open
// descriptors, resident memory and X server resources must not grow between
// the start and the end, and every frame on the wire must be the one the
// touches call for.
//
//     soak [--touches N] [--calibrations N] [--points N]
//
// Defaults (the full run): 10000 touches, 20 calibrations of 30 points each
// (300 mm down to 10 mm). Prints the figures; exit status 0 when all holds.
// Depends on: testkit (roots, children, Xvfb, XTest touches, process
// figures), ProgramRig (the robot and the program), the X resource extension, rangecal_calc.h (the table
// the readings must give).
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // Required for: XResQueryClients, XResQueryClientResources

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rangecal_calc.h"
#include "program_rig.h"
#include "testkit.h"

namespace {

using namespace std::chrono_literals;
using Frames = std::vector<std::string>;

constexpr const char* HDT = "SOLVEN 0 14\nENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
constexpr const char* HDT_CONTROL = "C1 4B 2D 41 0A";
constexpr const char* SETUP = "F7 0D AC 00 5A 02 58 02";
constexpr int ROOM = 2000;          // mm, square
constexpr int kRobotRadius = 90;    // mm: the front sensor sits on the rim
constexpr long RSS_SLACK_KB = 256;  // allocator noise, far below what a leak per touch would add

int failures = 0;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        ++failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// What the soak measures of a program.
struct Figures {
    int descriptors = 0;
    long rssKb = 0;
    std::map<std::string, int> resources;  // X resources of its client, by type
    long pixmapBytes = 0;
};

Figures Measure(Display* d, Window w, pid_t pid)
{
    Figures f;
    f.descriptors = testkit::ProcessDescriptors(pid);
    f.rssKb = testkit::ProcessRssKb(pid);
    int count = 0;
    XResClient* clients = nullptr;
    if (XResQueryClients(d, &count, &clients) != 0) {
        for (int i = 0; i < count; ++i) {
            if ((w & ~clients[i].resource_mask) != clients[i].resource_base) continue;
            int types = 0;
            XResType* list = nullptr;
            if (XResQueryClientResources(d, clients[i].resource_base, &types, &list) != 0) {
                for (int t = 0; t < types; ++t) {
                    char* name = XGetAtomName(d, list[t].resource_type);
                    f.resources[name != nullptr ? name : "?"] = static_cast<int>(list[t].count);
                    if (name != nullptr) XFree(name);
                }
                XFree(list);
            }
            unsigned long bytes = 0;
            if (XResQueryClientPixmapBytes(d, clients[i].resource_base, &bytes) != 0)
                f.pixmapBytes = static_cast<long>(bytes);
        }
        XFree(clients);
    }
    return f;
}

std::string Resources(const Figures& f)
{
    std::string text;
    for (const auto& [type, n] : f.resources) text += type + " " + std::to_string(n) + ", ";
    return text.empty() ? "none" : text.substr(0, text.size() - 2);
}

void Print(const char* when, const Figures& f)
{
    std::printf("  %-6s descriptors %d, VmRSS %ld kB, pixmap bytes %ld, X resources: %s\n", when, f.descriptors,
                f.rssKb, f.pixmapBytes, Resources(f).c_str());
}

void Compare(const char* program, const Figures& start, const Figures& end)
{
    Check(end.descriptors <= start.descriptors, std::string(program) + ": descriptors grew");
    Check(end.rssKb - start.rssKb <= RSS_SLACK_KB, std::string(program) + ": resident memory grew");
    Check(end.resources == start.resources, std::string(program) + ": X resources grew");
    Check(end.pixmapBytes == start.pixmapBytes, std::string(program) + ": pixmap bytes grew");
}

// The robot and a program on it, with the figures the soak takes of it.
struct Robot : testkit::ProgramRig {
    Robot() : testkit::ProgramRig(Options{HDT, {}, true, true, ""}) {}
    size_t FrameCount()
    {
        std::string reply = Control("frames");
        return reply.rfind("ok ", 0) == 0 ? std::stoul(reply.substr(3)) : 0;
    }
    bool WaitFrames(size_t n) { return Board().WaitForFrames(n, 10s); }
    Figures Measured() { return Measure(Conn(), Win(), Program().Pid()); }
};

std::string Control(int vv, int tv, int vw, int tw)
{
    char text[32];
    std::snprintf(text, sizeof text, "C1 %02X %02X %02X %02X", vv & 0xFF, tv & 0xFF, vw & 0xFF, tw & 0xFF);
    return text;
}

void SoakDrivetune(int touches)
{
    std::printf("drivetune: %d touches\n", touches);
    Robot robot;
    if (!robot.Start("drivetune") || !robot.WaitFrames(1)) {
        Check(false, "drivetune did not start");
        return;
    }
    // The touches in turn: Vv up and down, Tw up and down, a row without a key,
    // the sign of the turn angle; every 250th a straight run.
    struct Key {
        int x, y, vv, tw;
    };
    const Key keys[] = {{400, 170, 1, 0}, {50, 170, -1, 0}, {400, 230, 0, 1},
                        {50, 230, 0, -1}, {50, 130, 0, 0},  {240, 90, 0, 0}};
    Frames expected{HDT_CONTROL};
    int vv = 75, tw = 10;
    bool setUp = false;
    Figures start;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < touches; ++i) {
        if (i == 100 || (touches < 100 && i == 0)) start = robot.Measured();
        if (i % 250 == 249) {
            robot.TouchNow({60, 312});  // STRAIGHT: VWStraight(200, 50)
            // The set-up: the HDT's gains, its frame, then the program's own gains again.
            if (!setUp) expected.insert(expected.end(), {HDT_CONTROL, SETUP, Control(vv, 45, 65, tw)});
            setUp = true;
            expected.emplace_back("F9 00 32 00 C8");
        } else {
            const Key& k = keys[static_cast<size_t>(i) % std::size(keys)];
            robot.TouchNow({k.x, k.y});
            vv += k.vv;
            tw += k.tw;
        }
        expected.push_back(Control(vv, 45, 65, tw));
        if (!robot.WaitFrames(expected.size())) {
            Check(false, "no frame after touch " + std::to_string(i));
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const Figures end = robot.Measured();
    Print("start", start);
    Print("end", end);
    std::printf("  %.1f s, %.2f ms a touch\n", seconds, 1000 * seconds / touches);
    Compare("drivetune", start, end);

    robot.TouchNow({420, 312});  // EXIT
    Check(robot.Wait(30s) == 255, "drivetune did not end with 255");
    Frames frames = robot.Board().Frames();
    Check(frames.size() >= expected.size() + 2, "drivetune: the stop is missing");
    if (frames.size() > expected.size()) frames.resize(expected.size());
    Check(frames == expected, "drivetune: frames on the wire differ from the touches'");
    std::printf("  %zu frames on the wire as expected\n", expected.size());
}

void SoakRangecal(int calibrations, int points)
{
    std::printf("rangecal: %d calibrations of %d points\n", calibrations, points);
    Robot robot;
    std::optional<Figures> first;
    for (int run = 0; run < calibrations; ++run) {
        const size_t before = robot.FrameCount();
        std::filesystem::remove(robot.Path("/work/PSD_Front.txt"));
        if (!robot.Start("rangecal") || !robot.WaitIdle()) {
            Check(false, "rangecal did not start");
            return;
        }
        robot.TouchNow({180, 312});  // Front (2)
        robot.WaitIdle();
        robot.TouchNow({60, 312});  // Start
        rangecal::Calibration c;
        rangecal::StartMeasuring(c);
        Figures start;
        bool closest = false;
        for (int p = 0; p < points && c.dist > 0 && !closest; ++p) {
            // The robot stands with its front sensor at the distance asked for from the wall ahead.
            robot.Board().Control("place " + std::to_string(ROOM - kRobotRadius - c.dist) + " 1000 0");
            const std::string reading = robot.Board().Control("get psd 2");
            rangecal::Readings r;
            r.fill(std::atoi(reading.c_str() + 3));
            robot.WaitIdle();
            robot.TouchNow({60, 312});  // Calibrate
            closest = rangecal::MeasurePoint(c, r).closest;
            Check(robot.WaitFrames(before + 7 * static_cast<size_t>(p + 1)), "rangecal: readings missing");
            if (p == 0) {
                robot.WaitIdle();
                start = robot.Measured();
            }
        }
        robot.WaitIdle();
        if (c.dist > 0 && !closest) robot.TouchNow({300, 312});  // Finish
        rangecal::FillTable(c);
        robot.WaitIdle();
        const Figures end = robot.Measured();
        robot.TouchNow({420, 312});  // Done
        Check(robot.Wait(30s) == 0, "rangecal did not end with 0");
        Frames frames = robot.Board().Frames();
        frames.erase(frames.begin(), frames.begin() + static_cast<long>(before));
        Check(frames == Frames(frames.size(), "F0 02") && frames.size() % 7 == 0,
              "rangecal: frames on the wire differ from seven readings a point");
        const std::string table = testkit::ReadFile(robot.Path("/work/PSD_Front.txt"));
        Check(table == "TABLE PSD_TableFront\n" + rangecal::FormatTable(c.PSDtable),
              "rangecal: table of run " + std::to_string(run + 1) + " differs");
        Compare("rangecal", start, end);
        if (!first) {
            first = end;
            Print("start", start);
            Print("run 1", end);
        } else if (run == calibrations - 1) {
            Print(("run " + std::to_string(run + 1)).c_str(), end);
            Compare("rangecal across runs", *first, end);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int touches = 10000, calibrations = 20, points = 30;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--touches") == 0)
            touches = value;
        else if (std::strcmp(argv[i], "--calibrations") == 0)
            calibrations = value;
        else if (std::strcmp(argv[i], "--points") == 0)
            points = value;
        else {
            std::fprintf(stderr, "usage: soak [--touches N] [--calibrations N] [--points N]\n");
            return 2;
        }
    }
    if (touches > 0) SoakDrivetune(touches);
    if (calibrations > 0) SoakRangecal(calibrations, points);
    std::printf(failures == 0 ? "soak: all held\n" : "soak: %d failures\n", failures);
    return failures == 0 ? 0 : 1;
}
