// The simulated board's realistic defaults, stepped in-process: a sensor holds
// its measurement for its own period (noise and all), the default curve has
// the datasheet levels, fold-back and noise, a free wall's end is seen, and the
// drive's measured speed, encoder phase and friction are those of a small
// robot; the ideal board keeps the exact values.
#include <gtest/gtest.h>

#include "curve.h"
#include "drive.h"
#include "geometry.h"
#include "protocol.h"
#include "sensors.h"
#include "sim_steps.h"
#include "worldfile.h"

#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

using namespace boardsim;
using simsteps::Control;
using simsteps::Started;
using simsteps::Step;

constexpr double kVolts = 3.3 / 4095;  // a raw unit at 3.3 V full scale

double Mean(const std::vector<double>& v)
{
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double Deviation(const std::vector<double>& v)
{
    const double m = Mean(v);
    double s = 0;
    for (double x : v) s += (x - m) * (x - m);
    return std::sqrt(s / static_cast<double>(v.size() - 1));
}

double LagOneCorrelation(const std::vector<double>& v)
{
    const double m = Mean(v);
    double num = 0;
    double den = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        den += (v[i] - m) * (v[i] - m);
        if (i > 0) num += (v[i] - m) * (v[i - 1] - m);
    }
    return num / den;
}

// A realistic board whose front sensor stands `mm` from the room's far wall.
Board FacingWall(double mm)
{
    Board b = Started(false);
    EXPECT_EQ(Control(b, "place " + std::to_string(2000 - kRobotRadius - mm) + " 1000 0"), "ok");
    return b;
}

// The front sensor read every 3.6 ms (one exchange) for `count` readings.
std::vector<double> Readings(Board& b, int count)
{
    std::vector<double> raw;
    for (int i = 0; i < count; ++i) {
        raw.push_back(ProtocolPsdRaw(b, 2));
        Step(b, 3.6);
    }
    return raw;
}

TEST(SimSensors, ReadingsHoldTheirMeasurementForTheSensorsPeriod)
{
    struct Case {
        const char* what;
        double periodMs;
        double corrLo, corrHi;  // lag-1 correlation of readings 3.6 ms apart
        double tenLo;           // the deviation of a ten-reading mean over a single reading's
    };
    const Case cases[] = {
        {"held for 38 ms", 38, 0.8, 1.0, 0.75},
        {"fresh at every reading", 0, -0.15, 0.15, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b = FacingWall(300);
        ASSERT_EQ(Control(b, "set psd-period " + std::to_string(c.periodMs)), "ok");
        std::vector<double> raw = Readings(b, 4000);
        const double corr = LagOneCorrelation(raw);
        std::vector<double> tens;
        for (size_t i = 0; i + 10 <= raw.size(); i += 10)
            tens.push_back(
                Mean(std::vector<double>(raw.begin() + static_cast<long>(i), raw.begin() + static_cast<long>(i) + 10)));
        const double ratio = Deviation(tens) / Deviation(raw);
        std::printf("period %g ms: lag-1 correlation %.3f, single reading %.1f raw, ten-reading mean %.1f raw\n",
                    c.periodMs, corr, Deviation(raw), Deviation(tens));
        EXPECT_GE(corr, c.corrLo);
        EXPECT_LE(corr, c.corrHi);
        EXPECT_GE(ratio, c.tenLo);
        if (c.periodMs == 0) {
            EXPECT_LT(ratio, 0.5);  // fresh noise averages away, about 1 / sqrt(10)
        }
    }
}

TEST(SimSensors, ReadingsWithinOnePeriodAreOneMeasurement)
{
    Board b = FacingWall(300);
    // 1 ms apart: a new value only when the sensor's 38 ms period turns.
    int changes = 0;
    int last = ProtocolPsdRaw(b, 2);
    for (int ms = 1; ms <= 3800; ++ms) {
        Step(b, 1);
        int now = ProtocolPsdRaw(b, 2);
        if (now != last) ++changes;
        last = now;
    }
    EXPECT_LE(changes, 100);  // 3800 ms / 38 ms measurements, at most
    EXPECT_GE(changes, 80);   // and noise makes nearly every new one differ
}

TEST(SimSensors, DefaultCurveHasTheDatasheetLevelsFoldBackAndNoise)
{
    const PsdCurve typical = TypicalCurve();
    // The datasheet: 0.25 to 0.55 V at 80 cm (typical 0.4), and 1.75 to 2.25 V more at 10 cm.
    const double at80 = PsdRawNoiseless(typical, 800) * kVolts;
    const double at10 = PsdRawNoiseless(typical, 100) * kVolts;
    std::printf("default curve: %.3f V at 10 cm, %.3f V at 80 cm\n", at10, at80);
    EXPECT_NEAR(at80, 0.40, 0.15);
    EXPECT_NEAR(at10 - at80, 2.0, 0.25);
    // The fold-back: a peak between 6 and 8 cm, lower readings nearer still.
    int peakMm = 0;
    int peak = 0;
    for (int mm = 0; mm <= 300; ++mm)
        if (PsdRawNoiseless(typical, mm) > peak) {
            peak = PsdRawNoiseless(typical, mm);
            peakMm = mm;
        }
    EXPECT_GE(peakMm, 60);
    EXPECT_LE(peakMm, 80);
    EXPECT_LT(PsdRawNoiseless(typical, 20), PsdRawNoiseless(typical, 100));
    EXPECT_LT(PsdRawNoiseless(typical, 0), PsdRawNoiseless(typical, 40));
    // Read back through the calibration, a reading beyond the peak stands for the peak, never the fold-back side.
    EXPECT_NEAR(PsdDistanceFromRaw(typical, peak + 50), peakMm, 1);
    EXPECT_NEAR(PsdDistanceFromRaw(typical, PsdRawNoiseless(typical, 400)), 400, 5);
    // The board reads it, its noise from one measurement to the next about 12 mV.
    Board b = FacingWall(100);
    std::vector<double> volts;
    for (int i = 0; i < 400; ++i) {
        volts.push_back(ProtocolPsdRaw(b, 2) * kVolts);
        Step(b, 38);
    }
    std::printf("board at 10 cm: %.3f V, %.1f mV rms\n", Mean(volts), Deviation(volts) * 1000);
    EXPECT_NEAR(Mean(volts), at10, 0.01);
    EXPECT_NEAR(Deviation(volts), 0.012, 0.003);
}

TEST(SimSensors, TheIdealBoardKeepsTheNoiselessCurve)
{
    Board b = Started();
    ASSERT_EQ(Control(b, "place 1610 1000 0"), "ok");  // 300 mm from the wall
    const int first = ProtocolPsdRaw(b, 2);
    for (int i = 0; i < 20; ++i) {
        Step(b, 3.6);
        EXPECT_EQ(ProtocolPsdRaw(b, 2), first);
    }
    EXPECT_EQ(first, PsdRawNoiseless(PsdCurve{}, 300));
}

TEST(SimSensors, AFreeWallIsSeenEndOnAndHasItsThickness)
{
    struct Case {
        const char* what;
        double thickness;
        double front;  // mm, the front sensor
        double depth;  // how far the body reaches into the wall at 90 mm from its line
    };
    const Case cases[] = {
        {"10 mm, the default", kWallThickness, 300 - kRobotRadius, 5},
        {"20 mm", 20, 300 - kRobotRadius, 10},
        {"a line (thickness 0)", 0, 1000 - kRobotRadius, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Furniture f;
        // The wall lies on the line the robot drives along, its end 300 mm ahead.
        f.walls.push_back(Segment{{1300, 1000}, {1800, 1000}, c.thickness});
        Room room{2000, 2000, f};
        EXPECT_NEAR(PsdRayAt(room, Pose{1000, 1000, 0}, 2).distance, c.front, 1e-6);
        EXPECT_NEAR(BodyPenetration(room, 1500, 1000 + kRobotRadius), c.depth, 1e-9);
    }
    // Seen face-on, a wall's near face is half its thickness before its line.
    Furniture f;
    f.walls.push_back(Segment{{1400, 0}, {1400, 2000}});
    EXPECT_NEAR(PsdRayAt(Room{2000, 2000, f}, Pose{1000, 1000, 0}, 2).distance, 400 - kRobotRadius - 5, 1e-6);
}

TEST(SimSensors, WorldFileWallsTakeAThickness)
{
    struct Case {
        const char* line;
        bool ok;
        double thickness;
    };
    const Case cases[] = {
        {"wall 0 500 800 500", true, kWallThickness}, {"wall 0 500 800 500 25", true, 25},
        {"wall 0 500 800 500 0", false, 0},           {"wall 0 500 800 500 -3", false, 0},
        {"wall 0 500 800 500 5 6", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        WorldDescription d;
        std::string error;
        ASSERT_EQ(WorldLine(c.line, "", &d, &error), c.ok) << error;
        if (c.ok) {
            ASSERT_EQ(d.furniture.walls.size(), 1u);
            EXPECT_EQ(d.furniture.walls[0].thickness, c.thickness);
        } else {
            EXPECT_NE(error.find("wall X1 Y1 X2 Y2 [THICKNESS]"), std::string::npos) << error;
        }
    }
}

// The measured speed at a steady 100 mm/s, sampled at the control ticks for 4 s.
std::vector<double> MeasuredAt100(Board& b)
{
    DriveSetSpeed(b.drive, 100, 0);
    Step(b, 3000);
    std::vector<double> v;
    for (int i = 0; i < 200; ++i) {
        Step(b, 20);
        double vm = 0;
        double wm = 0;
        DriveMeasured(b.drive, &vm, &wm);
        v.push_back(vm);
    }
    return v;
}

TEST(SimSensors, MeasuredSpeedShowsEncoderJitterAndTheIdealBoardDoesNot)
{
    struct Case {
        const char* what;
        bool ideal;
        double lo, hi;  // mm/s, the deviation of the measured speed
    };
    const Case cases[] = {{"default", false, 0.3, 5}, {"ideal", true, 0, 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b = Started(c.ideal);
        ASSERT_EQ(Control(b, "place 200 1000 0"), "ok");  // room for 1.2 m
        std::vector<double> v = MeasuredAt100(b);
        std::printf("%s: measured speed %.2f mm/s, deviation %.3f mm/s\n", c.what, Mean(v), Deviation(v));
        EXPECT_NEAR(Mean(v), 100, 2);
        EXPECT_GE(Deviation(v), c.lo);
        EXPECT_LE(Deviation(v), c.hi);
    }
}

TEST(SimSensors, EncodersStartAtAPhaseFromTheSeed)
{
    const double step = 1000.0 / 3500;
    auto phases = [](bool ideal, unsigned seed) {
        Board b;
        if (ideal) BoardIdeal(b);
        DriveSeed(b.drive, seed);
        WorldStart(b);
        return std::vector<double>{b.drive.left.position, b.drive.right.position};
    };
    for (unsigned seed : {1u, 2u, 77u}) {
        std::vector<double> p = phases(false, seed);
        for (double x : p) {
            EXPECT_GE(x, 0);
            EXPECT_LT(x, step);
        }
        EXPECT_EQ(p, phases(false, seed));  // a seeded run repeats
        EXPECT_EQ(phases(true, seed), (std::vector<double>{0, 0}));
    }
    EXPECT_NE(phases(false, 1), phases(false, 2));
    Board b = Started(false);
    EXPECT_NE(Control(b, "get model").find("friction 0.3 "), std::string::npos);
    EXPECT_NE(Control(b, "get model").find("edge-jitter 200 start-phase 1 "), std::string::npos);
}

}  // namespace
