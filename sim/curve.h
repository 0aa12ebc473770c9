// curve.h - how a simulated infrared sensor turns a distance into its raw
// reading: a typical infrared sensor's curve (the default), a table read from a
// curve file (rows of distance, raw value and noise, linear in between), or the
// ideal curve (empty table: a noiseless 1/(d + k) with no fold-back).
// Depends on: nothing.
#pragma once

#include <random>  // Required for: std::mt19937
#include <string>  // Required for: std::string
#include <vector>  // Required for: std::vector

namespace boardsim {

// One row of a distance-to-raw curve: the raw reading at a distance and the
// standard deviation of its noise (raw units).
struct CurveRow {
    double distance = 0;  // mm
    double raw = 0;
    double noise = 0;
};
// The rows of a curve file; empty: the ideal curve.
using PsdCurve = std::vector<CurveRow>;

// A typical infrared distance sensor read at 3.3 V full scale by a 12-bit converter: its
// near-range fold-back (peak at 75 mm), its datasheet levels and its noise.
PsdCurve TypicalCurve();

// Reads a curve file; false and *error ("FILE:LINE: ...") on a bad file (*curve as it was).
bool CurveLoad(const std::string& path, PsdCurve* curve, std::string* error);
// The noiseless raw reading at a distance.
int PsdRawNoiseless(const PsdCurve& curve, double mm);
// The raw reading at a distance, with the curve's noise drawn from `rng`: larger raw is closer.
int PsdRawFromDistance(const PsdCurve& curve, double mm, std::mt19937& rng);
// The distance that a raw reading stands for (the curve's falling part inverted).
double PsdDistanceFromRaw(const PsdCurve& curve, double raw);

}  // namespace boardsim
