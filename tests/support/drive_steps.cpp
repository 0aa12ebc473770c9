// drive_steps.cpp - drivescope's step tests on the in-process drive (drive_steps.h).
#include "drive_steps.h"

#include "constants.h"
#include "drive.h"
#include "drivescope_step.h"

#include <algorithm>
#include <cmath>

namespace testkit {
namespace {

using namespace drivescope;

constexpr double kReadEvery = 0.0039;  // s: one 0xD8 exchange
constexpr double kTick = boardsim::kDriveTick;

// Steps the drive and reads it back on one simulated clock. `now` and `nextRead` are both in
// seconds from the creation of the Run, and the drive is only borrowed, so it must outlive the
// Run.
struct Run {
    boardsim::Drive& drive;
    double now = 0;
    double nextRead = 0;
    boardsim::DrivePose pose;

    void Tick()
    {
        double ds = 0, dth = 0;
        boardsim::DriveTick(drive, pose, &ds, &dth);
        now += kTick;
    }
    // Ticks until the next reading is due; the reading as the library decodes it.
    void Read(bool straight, double* value)
    {
        while (now + 1e-9 < nextRead) Tick();
        // The next reading is due a full interval after this one, not after its due time, so the
        // spacing rounds up to whole ticks: with a 1 ms tick, 3.9 ms becomes 4 ms. The 1e-9 in the
        // loop absorbs the rounding error of the summed ticks, which could cost an extra tick.
        nextRead = now + kReadEvery;
        double v = 0, w = 0;
        boardsim::DriveMeasured(drive, &v, &w);
        if (straight) {
            *value = static_cast<double>(std::lround(v));
        } else {
            // Integer division drops the fraction: 1.74 rad/s is 174 hundredths, 174 * 180 / 314 =
            // 99 degrees/s.
            const long hundredths = std::lround(w * 100);
            *value = static_cast<double>(hundredths * 180 / 314);
        }
    }
};

StepKind KindOf(TuneTest t)
{
    return t == TuneTest::Rest ? StepKind::Linear : t == TuneTest::Moving ? StepKind::Moving : StepKind::Angular;
}

// A turn's speed and distance go from degrees to hundredths of a radian in whole numbers, so 100
// becomes 174. Read converts back and truncates again, so an exact turn can read one below its
// command.
void Start(boardsim::Drive& d, const StepPlan& plan, int speed, int distance)
{
    if (Straight(plan.kind))
        boardsim::DriveStraight(d, speed, distance);
    else
        boardsim::DriveTurn(d, speed * 314 / 180, distance * 314 / 180);
}

}  // namespace

// Each call builds its own drive, so no state carries over from one test to the next. A Moving
// test first runs a lead at the starting speed; only readings after the final command are
// recorded.
StepSeries SimulatedStep(const Plant& plant, const StepSettings& settings, TuneTest test, PiGains linear,
                         PiGains angular)
{
    // A board just powered up, with this plant's constants and the others' defaults
    // (those of docs/boardsim.md's first table, whatever the simulator's defaults become),
    // on the ideal board: exact encoder edges from a click edge.
    boardsim::Drive drive;
    drive.model = boardsim::DriveModel{};
    boardsim::DriveIdeal(drive);
    // Set after the model is assigned afresh, which would overwrite the plant's values.
    drive.model.motorTau = plant.motorTau;
    drive.model.friction = plant.friction;
    boardsim::DriveReset(drive);
    boardsim::DriveSetup(drive, static_cast<unsigned>(plant.clicks));
    const int gains[4] = {linear.p, linear.i, angular.p, angular.i};
    boardsim::DriveControl(drive, gains);

    const StepPlan plan = PlanStep(KindOf(test), settings.linSpeed, settings.angSpeed, settings.linDist);
    StepSeries s;
    s.gains = LoopOf(test) == Loop::Linear ? linear : angular;
    s.start = plan.start;
    s.target = plan.target;
    s.click = KnownClick(LoopOf(test), plant.clicks);  // as drivescope knows it
    const bool straight = Straight(plan.kind);
    Run run{drive, 0, 0, {}};
    double travelled = 0, lastT = 0, lastSpeed = 0;
    // Trapezoidal sum of the speed: readings of 100 and 200 taken 4 ms apart add 0.6.
    auto integrate = [&](double t, double speed) {
        travelled += (t - lastT) * (speed + lastSpeed) / 2;
        lastT = t;
        lastSpeed = speed;
    };
    double value = 0;
    if (plan.kind == StepKind::Moving) {
        Start(drive, plan, plan.start, plan.distance);
        double inBand = -1;
        for (;;) {
            run.Read(true, &value);
            integrate(run.now, value);
            // One reading outside the band clears the entry time, so the speed must stay inside
            // for kLeadSettledS without a break.
            if (!InSettleBand(value, 0, plan.start))
                inBand = -1;
            else if (inBand < 0)
                inBand = run.now;
            if (run.now >= plan.leadMax || (inBand >= 0 && run.now - inBand >= kLeadSettledS) ||
                std::fabs(travelled) >= plan.limit * kLeadShare)
                break;
        }
        const boardsim::DrivePose p = boardsim::DrivePosition(drive);
        // The new command gets what is left of the planned distance, at least 1: 2000 planned and
        // 600.4 covered leaves 1400.
        const int left = std::max(1, plan.distance - static_cast<int>(std::lround(std::hypot(p.x, p.y))));
        Start(drive, plan, plan.command, left);
        // The drive's own position replaces the sum of rounded readings, and the lead still counts
        // towards the travel given to StepDownNow.
        travelled = std::hypot(p.x, p.y);
    } else {
        Start(drive, plan, plan.command, plan.distance);
    }
    const double t0 = run.now;
    // Time restarts at the command, so the integration must too. From rest no reading has been
    // taken yet, so the first point falls at t = 0, before any tick.
    lastT = 0;
    double rise63 = -1;
    const double step = plan.target - plan.start;
    for (;;) {
        run.Read(straight, &value);
        const double t = run.now - t0;
        s.points.push_back({t, value});
        integrate(t, value);
        // The sign flip lets a downward step count as a rise: from 300 to 100 the threshold is
        // 126.4, first met at a reading of 173. Only the first crossing is kept.
        if (rise63 < 0 && (value - plan.start) * (step < 0 ? -1 : 1) >= 0.632 * std::fabs(step)) rise63 = t;
        if (StepDownNow(plan, t, travelled, value, rise63)) break;
    }
    return s;
}

TuneSession SimulatedTuning(const Plant& plant, const StepSettings& settings, PiGains linear, PiGains angular)
{
    TuneSession session = StartTuning(linear, angular);
    // The arguments only seed the session; each test runs with the gains its request carries, and
    // its result goes back before the next request is made.
    while (std::optional<TuneRequest> r = NextTuneTest(session))
        AddTuneResult(session, SimulatedStep(plant, settings, r->test, r->linear, r->angular));
    return session;
}

// Reports the worst case over the loop's tests: settling times of 0.3 and 0.5 give 0.5.
LoopResult SimulatedLoop(const Plant& plant, const StepSettings& settings, Loop loop, PiGains gains)
{
    LoopResult out;
    out.settling = 0;
    const PiGains other{75, 45};  // the other loop's gains do not matter: it holds 0
    const std::vector<TuneTest> tests = loop == Loop::Linear ? std::vector<TuneTest>{TuneTest::Rest, TuneTest::Moving}
                                                             : std::vector<TuneTest>{TuneTest::Turn};
    for (TuneTest t : tests) {
        const StepSeries s = loop == Loop::Linear ? SimulatedStep(plant, settings, t, gains, other)
                                                  : SimulatedStep(plant, settings, t, other, gains);
        const StepFigures f = SeriesFigures(s);
        out.overshoot = std::max(out.overshoot, f.overshoot.value_or(0));
        // A failed test makes settling -1, and checking for that here keeps a later good test from
        // replacing it through std::max.
        if (f.verdict != StepVerdict::Ok || !f.settling_time || out.settling < 0)
            out.settling = -1;
        else
            out.settling = std::max(out.settling, *f.settling_time);
    }
    return out;
}

GridBest SweepGains(const Plant& plant, const StepSettings& settings, Loop loop)
{
    GridBest best;
    auto consider = [&](PiGains g) {
        if (g.p <= 0 || g.p > kGainMax || g.i < 0 || g.i > kGainMax) return;
        const LoopResult r = SimulatedLoop(plant, settings, loop, g);
        // The strict comparison keeps the earlier pair on a tie.
        if (r.Meets() && (!best.found || r.settling < best.result.settling)) best = {g, r, true};
    };
    // Steps of about a fifth: fine where a unit of a small gain counts.
    static constexpr int kGrid[] = {0,  1,  2,  3,  4,  5,  6,  8,   10,  12,  15,  18,  22,
                                    27, 33, 40, 48, 58, 70, 85, 100, 120, 145, 175, 210, 255};
    for (int p : kGrid)
        for (int i : kGrid) consider({p, i});
    if (!best.found) return best;
    // Then every value between the best's neighbours on the grid.
    const PiGains centre = best.gains;
    // Relies on kGrid ascending: 100 gives 85 and 120. At either end of the grid the missing
    // neighbour is the value itself.
    auto neighbours = [](int v, int* lo, int* hi) {
        *lo = v;
        *hi = v;
        for (int g : kGrid) {
            if (g < v) *lo = g;
            if (g > v && *hi == v) *hi = g;
        }
    };
    int plo = 0, phi = 0, ilo = 0, ihi = 0;
    neighbours(centre.p, &plo, &phi);
    neighbours(centre.i, &ilo, &ihi);
    // The stride limits each axis to 16 values at most: 85 to 120 is walked in steps of 4. The
    // grid's best stays unless a pair here settles faster.
    const int pStep = std::max(1, (phi - plo) / 8), iStep = std::max(1, (ihi - ilo) / 8);
    for (int p = plo; p <= phi; p += pStep)
        for (int i = ilo; i <= ihi; i += iStep) consider({p, i});
    return best;
}

}  // namespace testkit
