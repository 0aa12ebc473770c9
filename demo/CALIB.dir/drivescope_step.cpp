// drivescope_step.cpp - the step test (drivescope_step.h): the bounded
// manoeuvres, the sampling loop, the stall check and the return to the
// starting place.
// Depends on: vomega, key (the library's public calls), wire_range_internal.h
// (the angle conversion), drivetune_ending.h, drivescope_figures.h.
#include "drivescope_step.h"

#include "drivetune_ending.h"

#include "key.h"
#include "vomega.h"
#include "wire_range_internal.h"

#include <algorithm>  // Required for: std::min, std::max
#include <chrono>     // Required for: the time stamps
#include <cmath>      // Required for: std::fabs, std::hypot, std::lround
#include <ctime>      // Required for: localtime_r, strftime

namespace drivescope {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRise63 = 0.632;      // the share of the step one time constant brings
constexpr double kFallMargin = 1.5;    // the fall is judged this much longer than the rise
constexpr double kReturnSlackS = 3;    // the return may take this much over its plain time
constexpr int kTouchCheckEvery = 8;    // readings (about 30 ms) between two looks at the touch queue
constexpr double kStillShare = 0.02;   // of the target: the robot counts as still below it
constexpr double kSettledBackS = 0.3;  // the fall is over once the speed stays near 0 this long

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string LocalTimeNow()
{
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

// EXIT touched or a stop signal: the reason, else Done. Touches elsewhere
// during a test are dropped, so that each key acts on the screen the user sees.
StepEnd Interrupted()
{
    if (EndingSignal() != 0) return StepEnd::StopSignal;
    int x = 0, y = 0;
    while (KEYReadXY(&x, &y) == 0) {
        TouchState touch{};
        touch.x = x;
        touch.y = y;
        if (KEYDecode(&touch) == KEY4) return StepEnd::ExitKey;
    }
    return EndingSignal() != 0 ? StepEnd::StopSignal : StepEnd::Done;
}

// A failed exchange: the board lost, unless a signal or the window's close
// cut it short (the ending, which says nothing of the board).
StepEnd Lost()
{
    return Ending() ? StepEnd::StopSignal : StepEnd::BoardLost;
}

int Sign(double value)
{
    return value < 0 ? -1 : 1;
}

// Starts the board's manoeuvre at `speed` (mm/s or degrees/s, as the library
// takes them) over `distance` in the speed's direction: the board ends it by
// itself when the distance is covered.
bool Drive(const StepPlan& plan, int speed, int distance)
{
    const int signedDistance = Sign(speed) * distance;
    return Straight(plan.kind) ? VWStraight(signedDistance, std::abs(speed)) == 0
                               : VWTurn(signedDistance, std::abs(speed)) == 0;
}

// The target back to 0: the robot brakes and stands.
bool DropTarget()
{
    return VWSetSpeed(0, 0) == 0;
}

// One phase of the test at a fixed target, sampling until `finished` says so.
// The end reason, Done when the phase ran out normally.
template <typename Finished>
StepEnd Phase(StepRecord& r, Clock::time_point t0, int target, Finished finished)
{
    const StepPlan& plan = r.plan;
    const int targetV = Straight(plan.kind) ? target : 0;
    const int targetW = Straight(plan.kind) ? 0 : target;
    double stillSince = -1;
    for (int n = 0;; ++n) {
        int v = 0, w = 0;
        if (VWGetSpeed(&v, &w) != 0) return Lost();
        const double t = Seconds(t0);
        r.samples.push_back({t, targetV, targetW, v, w});
        if (n % kTouchCheckEvery == 0)
            if (StepEnd e = Interrupted(); e != StepEnd::Done) return e;

        // A robot that stays still while driven is asked whether it has stalled.
        const int speed = Straight(plan.kind) ? v : w;
        if (target != 0 && std::fabs(speed) < kStillShare * std::fabs(target)) {
            if (stillSince < 0) stillSince = t;
            if (t - stillSince >= kStallWaitS) {
                if (VWStatus() == VW_STALLED) return StepEnd::Stalled;
                stillSince = t;  // ask again only after another still spell
            }
        } else {
            stillSince = -1;
        }
        if (finished(t, speed)) return StepEnd::Done;
    }
}

}  // namespace

StepEnd ReturnToStart(StepRecord& r)
{
    const int x0 = r.x0, y0 = r.y0, phi0 = r.phi0;
    const int speed = r.plan.kind == StepKind::Moving ? r.plan.start : r.plan.command;
    int x = 0, y = 0, phi = 0;
    if (VWGetPosition(&x, &y, &phi) != 0) return Lost();
    double plainTime = 0;
    if (Straight(r.plan.kind)) {
        const double heading = phi0 * M_PI / 180;
        const double along = (x - x0) * std::cos(heading) + (y - y0) * std::sin(heading);
        const int dist = static_cast<int>(std::lround(along));
        if (dist == 0 || speed == 0) return StepEnd::Done;
        if (VWStraight(-dist, std::abs(speed)) != 0) return Lost();
        plainTime = std::fabs(along) / std::abs(speed);
    } else {
        int turned = phi - phi0;
        while (turned > 180) turned -= 360;
        while (turned < -180) turned += 360;
        if (turned == 0 || speed == 0) return StepEnd::Done;
        if (VWTurn(-turned, std::abs(speed)) != 0) return Lost();
        plainTime = std::abs(turned) / static_cast<double>(std::abs(speed));
    }
    const auto start = Clock::now();
    while (Seconds(start) < plainTime * 2 + kReturnSlackS) {
        // Only the board's own word that the run has finished means the robot is back.
        const int status = VWStatus();
        if (status == VW_FINISHED) {
            r.returned = true;
            return StepEnd::Done;
        }
        if (status == VW_STALLED) return StepEnd::Stalled;
        if (status < 0) return Lost();  // no answer: where it is, and whether it moves, is not known
        if (StepEnd e = Interrupted(); e != StepEnd::Done) return e;
    }
    return StepEnd::Done;  // not back within its time: left where it is, still counted as a whole test
}

int SentAngularSpeed(int degrees)
{
    return talvik::FromBoardAngle(talvik::ToBoardAngle(degrees));
}

StepPlan PlanStep(StepKind kind, int lin_speed, int ang_speed, int lin_dist)
{
    StepPlan p;
    p.kind = kind;
    p.limit = Straight(kind) ? lin_dist * 10.0 : kQuarterTurn;
    p.brake = Straight(kind) ? kBoardBrake : kBoardTurnBrake;
    switch (kind) {
    case StepKind::Linear:
        p.command = p.target = lin_speed;
        break;
    case StepKind::Angular:
        p.command = ang_speed;
        p.target = SentAngularSpeed(ang_speed);
        break;
    case StepKind::Moving:
        if (std::abs(lin_speed) > kSpeedFieldMax / 2) break;  // twice it would not fit: nothing to test
        p.start = lin_speed;
        p.command = p.target = 2 * lin_speed;
        break;
    }
    const double speed = std::fabs(static_cast<double>(p.target - p.start));
    if (speed == 0 || p.limit <= 0) {
        p.downMax = kDownMinS;
        return p;
    }
    // The run-up of a moving step takes at most a third of the way; the step the rest.
    double stepLimit = p.limit;
    if (kind == StepKind::Moving) {
        p.leadMax = std::min(kLeadMaxS, p.limit * kLeadShare / std::fabs(static_cast<double>(p.start)));
        stepLimit = p.limit * (1 - kLeadShare);
    }
    p.upMax = std::min(kUpMaxS, stepLimit / std::fabs(static_cast<double>(p.target)));
    p.downMax = std::clamp(p.upMax, kDownMinS, kDownMaxS);
    // The board's manoeuvre: no farther than the bound, and no longer than the test may hold it.
    const double reach =
        std::fabs(static_cast<double>(p.start)) * p.leadMax + std::fabs(static_cast<double>(p.target)) * p.upMax;
    p.distance = static_cast<int>(std::min(p.limit, std::ceil(reach)));
    return p;
}

bool StepDownNow(const StepPlan& plan, double elapsed, double travelled, double speedNow, double riseTime63)
{
    if (elapsed >= plan.upMax) return true;
    const double fallTime = (riseTime63 >= 0 ? riseTime63 : elapsed) * kFallMargin;
    const double braking = plan.brake > 0 ? speedNow * speedNow / (2 * plan.brake) : 0;
    return std::fabs(travelled) + std::fabs(speedNow) * fallTime + braking >= plan.distance;
}

double MotionBoundS(const StepPlan& plan)
{
    const double slowest = plan.kind == StepKind::Moving ? std::abs(plan.start) : std::abs(plan.command);
    if (slowest == 0) return 0;
    return plan.distance / slowest + slowest / plan.brake;
}

StepRecord RunStep(const StepPlan& plan, int Vv, int Tv, int Vw, int Tw)
{
    StepRecord r;
    r.plan = plan;
    r.Vv = Vv;
    r.Tv = Tv;
    r.Vw = Vw;
    r.Tw = Tw;
    r.samples.reserve(static_cast<size_t>((plan.leadMax + plan.upMax + plan.downMax) * 400) + 16);

    // The first drive command of a run (or the first after a failed probe) sends
    // the drive set-up with the HDT file's gains: the test's own go after it.
    if (VWGetPosition(&r.x0, &r.y0, &r.phi0) != 0 || VWControl(Vv, Tv, Vw, Tw) != 0) {
        r.end = Lost();
        return r;
    }

    r.started = LocalTimeNow();
    if (!Drive(plan, plan.kind == StepKind::Moving ? plan.start : plan.command, plan.distance)) {
        r.end = Lost();
        return r;
    }
    auto t0 = Clock::now();
    double travelled = 0, lastT = 0, lastSpeed = 0;
    auto integrate = [&](double t, int speed) {
        travelled += (t - lastT) * (speed + lastSpeed) / 2;
        lastT = t;
        lastSpeed = speed;
    };

    // A moving step first runs up to the line speed and holds it until it has
    // settled there; the step is then a new straight run over what is left of
    // the way, at twice the speed. The run-up's readings get times before 0.
    if (plan.kind == StepKind::Moving) {
        double inBandSince = -1;
        r.end = Phase(r, t0, plan.start, [&](double t, int speed) {
            integrate(t, speed);
            if (!InSettleBand(speed, 0, plan.start))
                inBandSince = -1;
            else if (inBandSince < 0)
                inBandSince = t;
            return t >= plan.leadMax || (inBandSince >= 0 && t - inBandSince >= kLeadSettledS) ||
                   std::fabs(travelled) >= plan.limit * kLeadShare;
        });
        if (r.end != StepEnd::Done) return r;
        // What is left of the way by the board's own reckoning, which ends its manoeuvres
        // (at least 1 mm, which the board ends at once).
        int x = 0, y = 0, phi = 0;
        if (VWGetPosition(&x, &y, &phi) != 0) {
            r.end = Lost();
            return r;
        }
        travelled = std::hypot(x - r.x0, y - r.y0);
        const int left = std::max(1, plan.distance - static_cast<int>(std::lround(travelled)));
        if (!Drive(plan, plan.command, left)) {
            r.end = Lost();
            return r;
        }
        const auto stepAt = Clock::now();
        const double lead = std::chrono::duration<double>(stepAt - t0).count();
        for (Sample& s : r.samples) s.t -= lead;
        t0 = stepAt;
        lastT = 0;
    }

    // At the target: travel integrated over the readings (trapezoids), the
    // time to 63 % of the step noted for the estimate of the fall.
    double rise63 = -1;
    const double step = plan.target - plan.start;
    r.end = Phase(r, t0, plan.target, [&](double t, int speed) {
        integrate(t, speed);
        if (rise63 < 0 && (speed - plan.start) * Sign(step) >= kRise63 * std::fabs(step)) rise63 = t;
        return StepDownNow(plan, t, travelled, speed, rise63);
    });
    if (r.end != StepEnd::Done) return r;

    if (!DropTarget()) {
        r.end = Lost();
        return r;
    }
    r.downAt = Seconds(t0);

    // Back at 0: recorded until the speed has stayed near 0 for a while.
    double nearZeroSince = -1;
    r.end = Phase(r, t0, 0, [&](double t, int speed) {
        const double since = t - r.downAt;
        const bool still = std::fabs(speed) <= kStillShare * std::fabs(plan.target);
        if (!still)
            nearZeroSince = -1;
        else if (nearZeroSince < 0)
            nearZeroSince = t;
        if (since >= plan.downMax) return true;
        return since >= kDownMinS && nearZeroSince >= 0 && t - nearZeroSince >= kSettledBackS;
    });
    return r;
}

int Measured(const StepRecord& record, const Sample& s)
{
    return Straight(record.plan.kind) ? s.v : s.w;
}

int Target(const StepRecord& record, const Sample& s)
{
    return Straight(record.plan.kind) ? s.targetV : s.targetW;
}

StepFigures FiguresOf(const StepRecord& record)
{
    std::vector<Point> points;
    points.reserve(record.samples.size());
    for (const Sample& s : record.samples) {
        if (record.downAt >= 0 && s.t > record.downAt) break;
        points.push_back({s.t, static_cast<double>(Measured(record, s))});
    }
    return ComputeStepFigures(points, record.plan.start, record.plan.target);
}

const char* KindLetter(StepKind kind)
{
    return kind == StepKind::Linear ? "v" : kind == StepKind::Angular ? "w" : "m";
}

const char* KindUnit(StepKind kind)
{
    return Straight(kind) ? "mm/s" : "deg/s";
}

bool Straight(StepKind kind)
{
    return kind != StepKind::Angular;
}

}  // namespace drivescope
