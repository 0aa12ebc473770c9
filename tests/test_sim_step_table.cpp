// The drive's step responses as docs/boardsim.md tabulates them, measured on
// the ideal board in-process (--ideal): overshoot, 10-90 % rise and the time until the
// true speed stays within 2 % of its target. The test prints the table's rows
// and checks that the documented table is this one.
#include <gtest/gtest.h>

#include "drive.h"
#include "sim_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace boardsim;

struct Row {
    const char* gainsText;
    int gains[4];  // all -1: open loop (0xD7)
    bool omega;    // a step of omega (deg/s), else of v (mm/s)
    int value;
};

const Row kRows[] = {
    {"75 45 65 10", {75, 45, 65, 10}, false, 50},    {"75 45 65 10", {75, 45, 65, 10}, false, 100},
    {"75 45 65 10", {75, 45, 65, 10}, false, 200},   {"75 45 65 10", {75, 45, 65, 10}, true, 45},
    {"75 45 65 10", {75, 45, 65, 10}, true, 90},     {"150 45 65 10", {150, 45, 65, 10}, false, 50},
    {"150 45 65 10", {150, 45, 65, 10}, false, 100}, {"75 45 130 10", {75, 45, 130, 10}, true, 45},
    {"75 0 65 10", {75, 0, 65, 10}, false, 50},      {"255 255 65 10", {255, 255, 65, 10}, false, 100},
    {"0 0 0 0", {0, 0, 0, 0}, false, 100},           {"off (0xD7)", {-1, -1, -1, -1}, false, 50},
};

constexpr double kSeconds = 3;

// One row measured: the step from rest, the true speed every 1 ms.
std::string Measure(const Row& r)
{
    Board b = simsteps::Started();
    if (r.gains[0] < 0)
        DriveControlOff(b.drive);
    else
        DriveControl(b.drive, r.gains);
    const int w = r.omega ? static_cast<int>(std::lround(Radians(r.value) * 100)) : 0;
    DriveSetSpeed(b.drive, r.omega ? 0 : r.value, w);
    const double target = r.omega ? w / 100.0 : r.value;
    std::vector<double> y;
    for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        simsteps::Step(b, 1);
        double v = 0;
        double om = 0;
        DriveTrue(b.drive, &v, &om);
        y.push_back(r.omega ? om : v);
    }
    const double peak = *std::max_element(y.begin(), y.end());
    const double last = y.back();
    char buf[160];
    const char* unit = r.omega ? "deg/s" : "mm/s";
    if (std::fabs(last) < 0.01 * target) {
        std::snprintf(buf, sizeof buf, "| %s | %s %d %s | does not move | | |", r.gainsText, r.omega ? "omega" : "v",
                      r.value, unit);
        return buf;
    }
    if (std::fabs(last - target) > 0.02 * target) {
        std::snprintf(buf, sizeof buf, "| %s | %s %d %s | (settles at %.1f %s: %.0f %% error) | | |", r.gainsText,
                      r.omega ? "omega" : "v", r.value, unit, r.omega ? Degrees(last) : last, unit,
                      100 * (target - last) / target);
        return buf;
    }
    auto first = [&](double level) {
        for (size_t i = 0; i < y.size(); ++i)
            if (y[i] >= level) return static_cast<double>(i + 1);
        return -1.0;
    };
    const double rise = first(0.9 * target) - first(0.1 * target);
    size_t settled = y.size();
    while (settled > 0 && std::fabs(y[settled - 1] - target) <= 0.02 * target) --settled;
    std::snprintf(buf, sizeof buf, "| %s | %s %d %s | %.1f %% | %.0f ms | %zu ms |", r.gainsText,
                  r.omega ? "omega" : "v", r.value, unit, std::max(0.0, 100 * (peak - target) / target), rise,
                  settled + 1);
    return buf;
}

TEST(SimStepTable, TheDocumentedTableIsTheMeasuredOne)
{
    std::string table;
    for (const Row& r : kRows) table += Measure(r) + "\n";
    std::printf("%s", table.c_str());
    std::ifstream doc(TALVIK_SOURCE_DIR "/docs/boardsim.md");
    ASSERT_TRUE(doc.good());
    std::stringstream text;
    text << doc.rdbuf();
    EXPECT_NE(text.str().find(table), std::string::npos) << "docs/boardsim.md's step table is not:\n" << table;
}

}  // namespace
