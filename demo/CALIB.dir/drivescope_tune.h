// drivescope_tune.h - drivescope's automatic tuning, the pure part: a model of
// each speed loop fitted from recorded step tests, PI gains from the SIMC rule
// for that model, and the sequence of tests that identifies, tunes, verifies
// and corrects (at most kMaxTuneTests of them).
//
// The model is first order plus dead time from the motor voltage to the
// measured speed, with Coulomb friction: tau y' = K (u - f sgn y) - y, seen
// through a delay theta and the board's speed window (the mean over the last
// kSpeedWindowS, as the board measures a speed from its encoder edges; with a
// coarse encoder of known click, the edges themselves and the board's
// measurement from them). It is fitted to the closed-loop readings by
// simulating the board's controller as docs/boardsim.md defines it (a PI
// controller run every kControlPeriodS, kp = Vv / 1500 V per mm/s,
// ki = Tv / 180 V per mm; kp = Vw / 15 V per rad/s, ki = 2 Tw V per rad;
// output held to kVoltageLimit with anti-windup).
//
// The rule (Skogestad's SIMC for a first-order plant with delay):
//     Kc = tau / (K (tau_c + theta')),  Ti = min(tau, 4 (tau_c + theta')),
// theta' = theta + half the speed window (the mean age of a measured speed) +
// half the control period (the hold of a sampled controller).
// tau_c is the closed-loop time constant asked for: the tuner tries a range of
// them on the model and takes the one whose predicted steps (from rest and,
// for the straight loop, in motion) settle fastest with at most kModelOvershoot
// of overshoot, which leaves room below the kOvershootLimit the verification
// holds the robot to.
// A pure function of the readings: no window, no board. Built as the library
// target drivescope_tune (drivescope_tune.cpp).
// Depends on: drivescope_figures.h.
#pragma once

#include "drivescope_figures.h"

#include <optional>  // Required for: std::optional
#include <span>      // Required for: std::span
#include <string>    // Required for: std::string
#include <vector>    // Required for: std::vector

namespace drivescope {

// The board's controllers as the tuner takes them (docs/boardsim.md).
inline constexpr double kControlPeriodS = 0.02;
inline constexpr double kSpeedWindowS = 0.04;  // a measured speed is the mean over this much of the last edges
inline constexpr double kVoltageLimit = 12;
inline constexpr int kGainMax = 255;  // a gain is one byte on the wire

inline constexpr double kOvershootLimit = 5;  // %: what the tuned gains may overshoot on the robot
inline constexpr double kModelOvershoot = 3;  // %: what the rule allows on the model
inline constexpr int kMaxTuneTests = 10;

enum class Loop { Linear, Angular };

// A loop's two gains as the board takes them: Vv and Tv, or Vw and Tw.
struct PiGains {
    int p = 0, i = 0;
    bool operator==(const PiGains&) const = default;
};

// Volts per unit of speed error (mm/s or deg/s) for each unit of the
// proportional gain, and volts per unit of integrated error (mm or deg) for
// each unit of the integral gain.
double VoltsPerP(Loop loop);
double VoltsPerI(Loop loop);

// One recorded step for the fit: the loop's gains during it, the speed it
// started from and its target (mm/s or deg/s), and the readings of the step
// up (t >= 0 until the target dropped).
struct StepSeries {
    PiGains gains;
    double start = 0, target = 0;
    std::vector<Point> points;
    double click = 0;  // one encoder click in the loop's unit (mm, deg); 0: not known
};

// One encoder click in the loop's unit for a drive with `clicks` per metre and
// wheels `wheelBase` mm apart: the wheel's step for the straight loop, the turn
// that one click of each wheel (the other way) makes for the angular one. 0
// when either is not known.
double ClickOf(Loop loop, int clicks, double wheelBase);

// The click as drivescope knows it, from the clicks per metre the drive set-up
// sent (the HDT file's ENCODER line): the straight loop's wheel step. The
// turn's click needs the wheel base, which the board keeps to itself and its
// speed readings do not show (a measured speed is clicks over the time between
// edges, not a multiple of a quantum): 0, and the turn's model has the window mean.
double KnownClick(Loop loop, int clicksPerMetre);

// First order plus dead time, from volts to the measured speed.
struct LoopModel {
    double gain = 0;      // K: mm/s (deg/s) per V
    double tau = 0;       // s
    double deadTime = 0;  // theta, s
    double friction = 0;  // f, V
    double click = 0;     // the encoder's click (mm, deg), known, not fitted; 0: the mean over the window
    double rms = 0;       // the fit's root-mean-square error, in per cent of the steps
    bool ok = false;      // a fit was found (enough readings that moved)
};

LoopModel FitLoop(std::span<const StepSeries> steps, Loop loop);

// The readings the model predicts for a step with these gains, every `dt`
// seconds for `duration` (whole units, as the board replies).
std::vector<Point> PredictStep(const LoopModel& model, Loop loop, PiGains gains, double start, double target,
                               double duration, double dt = 0.004);

// SIMC for the model and tau_c: the controller in volts (per unit of speed
// error, per unit of integrated error).
struct PiVolts {
    double kc = 0, ki = 0;
};
PiVolts SimcPi(const LoopModel& model, double tauC);

// The board's gains nearest to a controller in volts, each held to 0..255.
PiGains BoardGains(Loop loop, PiVolts pi);

// A step the rule judges its candidates on.
struct StepSpec {
    double start = 0, target = 0;
    double duration = 0;  // s: as long as the robot's test records it
};

struct TuneChoice {
    PiGains gains;
    double tauC = 0;       // s
    double overshoot = 0;  // % predicted (the worst of the steps)
    double settling = 0;   // s predicted (the slowest of the steps; -1: none settles)
    bool met = false;      // some tau_c meets the overshoot asked for
};

// The fastest-settling tau_c whose predicted steps overshoot at most
// `overshootLimit` per cent; when none does, the least overshoot.
// Gains in `tried` are passed over; none left: gains 0 0.
TuneChoice ChooseGains(const LoopModel& model, Loop loop, std::span<const StepSpec> steps, double overshootLimit,
                       std::span<const PiGains> tried = {});

// ---- The tuning sequence ----

enum class TuneTest { Rest, Moving, Turn };

struct TuneRequest {
    TuneTest test = TuneTest::Rest;
    PiGains linear, angular;  // the gains to send for it
};

struct TuneRecord {
    TuneRequest request;
    StepSeries series;  // the measured loop's
};

struct TuneSession {
    PiGains oldLinear, oldAngular;
    PiGains linear, angular;  // the candidates (the old gains until a fit)
    LoopModel linearModel, angularModel;
    TuneChoice linearChoice, angularChoice;
    double modelLimit[2] = {kModelOvershoot, kModelOvershoot};  // per loop, tightened after a failed check
    bool fitted[2] = {false, false};                            // the loop has a model (linear, angular)
    bool verified[2] = {false, false};                          // its candidate met the target on the robot
    int probes[2] = {0, 0};                                     // identifications made again with other gains
    std::vector<PiGains> candidates[2];                         // the rule's gains so far, per loop
    // The correction's bracket of tau_c on the identified model: the smallest that met
    // the target on the robot, the largest that did not (0: none yet).
    double tauMet[2] = {0, 0}, tauFailed[2] = {0, 0};
    std::vector<TuneRecord> records;
    std::vector<TuneRequest> queue;  // still to run
    bool done = false;
    std::string failure[2];  // why a loop has no tuned gains (it would not fit); its gains stay
};

// A session that starts from these gains: the first tests are made with them.
TuneSession StartTuning(PiGains linear, PiGains angular);

// The next test to run, or nothing when the session is done.
std::optional<TuneRequest> NextTuneTest(const TuneSession& session);

// Takes the result of the test NextTuneTest asked for and plans on: after a
// candidate's tests, while the tests last, the bounded correction (the model
// fitted again to them; after a met target it may come closer to
// kOvershootLimit and gives its fastest gains not yet tried, after a missed
// one it is asked for less overshoot until its gains are new). When the
// session is done, each loop's gains are those of the rule's candidates that
// did best on the robot (`verified` when they met the target), or the old
// ones when the loop would not fit.
void AddTuneResult(TuneSession& session, const StepSeries& series);

// The loop a test measures.
Loop LoopOf(TuneTest test);

// The figures of a recorded step.
StepFigures SeriesFigures(const StepSeries& series);

// True when a recorded step meets the target: settled, overshoot at most kOvershootLimit.
bool MeetsTarget(const StepSeries& series);

}  // namespace drivescope
