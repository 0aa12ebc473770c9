// curve.cpp - how a simulated infrared sensor turns a distance into its raw
// reading: a typical infrared sensor's curve, a table read from a curve file
// (rows of distance, raw value and noise, linear in between), or the ideal curve.
// Depends on: curve.h, text.h (the reader).
#include "curve.h"

#include "text.h"

#include <algorithm>  // Required for: std::max, std::clamp
#include <cmath>      // Required for: lround

namespace boardsim {

namespace {

// The ideal curve over the 12-bit range: raw = floor + gain / (d + offset).
// 300 mm reads about 400, 10 mm about 3900, far walls settle near the floor.
constexpr double kPsdFloor = 60.0;
constexpr double kPsdGain = 108000.0;
constexpr double kPsdOffset = 18.0;
constexpr int kRawMax = 4095;
constexpr double kFarMm = 9999;  // what a reading below every row stands for

int Clamped(double raw)
{
    return static_cast<int>(std::clamp(std::lround(raw), 0L, static_cast<long>(kRawMax)));
}

// The curve's raw value and noise at a distance: the first row below its first
// distance, the last row beyond its last (a sensor reads its far value there).
CurveRow At(const PsdCurve& curve, double mm)
{
    if (mm <= curve.front().distance) return curve.front();
    if (mm >= curve.back().distance) return curve.back();
    size_t i = 1;
    while (curve[i].distance < mm) ++i;
    const CurveRow& a = curve[i - 1];
    const CurveRow& b = curve[i];
    double f = (mm - a.distance) / (b.distance - a.distance);
    return CurveRow{mm, a.raw + f * (b.raw - a.raw), a.noise + f * (b.noise - a.noise)};
}

// The typical curve in volts (docs/boardsim.md names the sources). Beyond 100 mm
// V = A / (d + k) + c through the datasheet's typical 2.38 V at 100 mm, 1.30 V
// at 200 mm and 0.41 V at 800 mm; nearer, the fold-back of its figure.
constexpr double kTypicalA = 254.51;     // V mm
constexpr double kTypicalK = 11.449;     // mm
constexpr double kTypicalC = 0.09635;    // V
constexpr int kTypicalFar = 1500;        // mm; the table's last row
constexpr double kFullScale = 3.3;       // V at raw 4095
constexpr double kTypicalNoise = 0.012;  // V rms, from one measurement to the next
struct VoltRow {
    double mm;
    double volts;
};
constexpr VoltRow kTypicalNear[] = {{0, 0.40}, {20, 1.20}, {40, 2.00}, {60, 2.50}, {75, 2.60}, {90, 2.50}};

double TypicalRaw(double volts)
{
    return volts / kFullScale * kRawMax;
}

}  // namespace

PsdCurve TypicalCurve()
{
    const double noise = TypicalRaw(kTypicalNoise);
    PsdCurve rows;
    for (const VoltRow& r : kTypicalNear) rows.push_back(CurveRow{r.mm, TypicalRaw(r.volts), noise});
    for (int mm = 100; mm <= kTypicalFar; mm += 10)
        rows.push_back(CurveRow{static_cast<double>(mm), TypicalRaw(kTypicalA / (mm + kTypicalK) + kTypicalC), noise});
    return rows;
}

bool CurveLoad(const std::string& path, PsdCurve* curve, std::string* error)
{
    std::vector<std::string> lines;
    if (!FileLines(path, &lines, error)) return false;
    std::vector<CurveRow> rows;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> w = FileWords(lines[i]);
        if (w.empty()) continue;
        const std::string where = path + ":" + std::to_string(i + 1) + ": ";
        CurveRow row;
        if ((w.size() != 2 && w.size() != 3) || !WordNumber(w[0], &row.distance) || !WordNumber(w[1], &row.raw) ||
            (w.size() == 3 && !WordNumber(w[2], &row.noise))) {
            *error = where + "expected DISTANCE RAW [NOISE] (mm, 0 to 4095, raw units)";
            return false;
        }
        if (row.distance < 0 || row.raw < 0 || row.raw > kRawMax || row.noise < 0) {
            *error = where + "expected a distance of 0 or more, raw 0 to 4095 and noise of 0 or more";
            return false;
        }
        if (!rows.empty() && row.distance <= rows.back().distance) {
            *error = where + "expected a distance above the row before's";
            return false;
        }
        rows.push_back(row);
    }
    if (rows.size() < 2) {
        *error = path + ": expected at least two rows of DISTANCE RAW [NOISE]";
        return false;
    }
    *curve = rows;
    return true;
}

int PsdRawNoiseless(const PsdCurve& curve, double mm)
{
    mm = std::max(mm, 0.0);
    if (curve.empty()) return Clamped(kPsdFloor + kPsdGain / (mm + kPsdOffset));
    return Clamped(At(curve, mm).raw);
}

int PsdRawFromDistance(const PsdCurve& curve, double mm, std::mt19937& rng)
{
    if (curve.empty()) return PsdRawNoiseless(curve, mm);
    CurveRow r = At(curve, std::max(mm, 0.0));
    // No random number is drawn for a noiseless row, so such curves leave the noise of the distances as it was.
    if (r.noise <= 0) return Clamped(r.raw);
    std::normal_distribution<double> noise(0.0, r.noise);
    return Clamped(r.raw + noise(rng));
}

double PsdDistanceFromRaw(const PsdCurve& curve, double raw)
{
    if (curve.empty()) {
        if (raw <= kPsdFloor) return kFarMm;
        return std::max(0.0, kPsdGain / (raw - kPsdFloor) - kPsdOffset);
    }
    // A calibration table covers the falling part of the curve, from its highest reading outwards.
    size_t top = 0;
    for (size_t i = 1; i < curve.size(); ++i)
        if (curve[i].raw > curve[top].raw) top = i;
    if (raw >= curve[top].raw) return curve[top].distance;
    for (size_t i = top + 1; i < curve.size(); ++i) {
        const CurveRow& a = curve[i - 1];
        const CurveRow& b = curve[i];
        if (raw <= a.raw && raw >= b.raw && a.raw > b.raw)
            return a.distance + (a.raw - raw) / (a.raw - b.raw) * (b.distance - a.distance);
    }
    return kFarMm;
}

}  // namespace boardsim
