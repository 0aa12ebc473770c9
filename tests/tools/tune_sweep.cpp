// tune_sweep.cpp - the automatic tuning against a set of simulated plants: for
// each, the gains the tuner finds from deliberately bad ones, the best a
// sweep of the gain grid finds, and the rule applied by hand to the fitted
// model (SIMC with tau_c = theta', Skogestad's "tight control" choice, theta' the
// loop's whole delay). One
// markdown table on standard output; docs/drivescope.md quotes it.
//
//     build/bin/drivescope_sweep                          # every plant
//     build/bin/drivescope_sweep --tau 50 --clicks 200     # some of them
//
// Filters (each may be given more than once): --tau ms, --friction V, --clicks
// per metre; --no-heading leaves out the table's heading (for joining the output
// of runs made in parallel).
#include "drive_steps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace drivescope;
using testkit::Plant;

namespace {

std::string Figure(const testkit::LoopResult& r)
{
    char text[64];
    if (r.settling < 0)
        std::snprintf(text, sizeof text, "%.1f %% / not settled", r.overshoot);
    else
        std::snprintf(text, sizeof text, "%.1f %% / %.3f s", r.overshoot, r.settling);
    return text;
}

}  // namespace

// The values a filter lets through (none given: all).
struct Filter {
    std::vector<double> values;
    bool Passes(double v) const
    {
        if (values.empty()) return true;
        for (double x : values)
            if (x == v) return true;
        return false;
    }
};

int main(int argc, char** argv)
{
    Filter taus, frictions, clicksOf;
    bool heading = true;
    for (int a = 1; a < argc; ++a) {
        Filter* f = std::strcmp(argv[a], "--tau") == 0        ? &taus
                    : std::strcmp(argv[a], "--friction") == 0 ? &frictions
                    : std::strcmp(argv[a], "--clicks") == 0   ? &clicksOf
                                                              : nullptr;
        if (f != nullptr && a + 1 < argc) {
            f->values.push_back(std::atof(argv[++a]));
        } else if (std::strcmp(argv[a], "--no-heading") == 0) {
            heading = false;
        } else {
            std::fprintf(stderr, "usage: %s [--tau ms] [--friction V] [--clicks n] [--no-heading]\n", argv[0]);
            return 2;
        }
    }
    const testkit::StepSettings settings;
    const struct Start {
        const char* name;
        PiGains linear, angular;
    } starts[] = {{"low", {10, 2}, {8, 1}}, {"high", {255, 255}, {255, 255}}, {"no I", {75, 0}, {65, 0}}};
    if (heading) {
        std::printf(
            "| tau ms | f V | clicks/m | loop | start | tests | tuned gains | tuned over / settle | grid best gains | "
            "grid over / settle | ratio | hand SIMC gains | hand over / settle |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    }
    for (double tau : {0.05, 0.2, 0.5})
        for (double friction : {0.0, 1.0})
            for (int clicks : {200, 1000, 3500}) {
                if (!taus.Passes(tau * 1000) || !frictions.Passes(friction) || !clicksOf.Passes(clicks)) continue;
                const Plant plant{tau, friction, clicks};
                const testkit::GridBest best[2] = {testkit::SweepGains(plant, settings, Loop::Linear),
                                                   testkit::SweepGains(plant, settings, Loop::Angular)};
                for (const Start& s : starts) {
                    const TuneSession session = testkit::SimulatedTuning(plant, settings, s.linear, s.angular);
                    for (Loop loop : {Loop::Linear, Loop::Angular}) {
                        const bool lin = loop == Loop::Linear;
                        const PiGains tuned = lin ? session.linear : session.angular;
                        const testkit::LoopResult got = testkit::SimulatedLoop(plant, settings, loop, tuned);
                        const testkit::GridBest& b = best[lin ? 0 : 1];
                        const LoopModel& m = lin ? session.linearModel : session.angularModel;
                        const PiGains hand =
                            BoardGains(loop, SimcPi(m, m.deadTime + kSpeedWindowS / 2 + kControlPeriodS / 2));
                        const testkit::LoopResult byHand = testkit::SimulatedLoop(plant, settings, loop, hand);
                        const double ratio = b.found && got.settling > 0 ? got.settling / b.result.settling : -1;
                        std::printf(
                            "| %.0f | %.0f | %d | %s | %s | %zu | %d %d | %s | %d %d | %s | %.2f | %d %d | %s |\n",
                            tau * 1000, friction, clicks, lin ? "v" : "w", s.name, session.records.size(), tuned.p,
                            tuned.i, Figure(got).c_str(), b.gains.p, b.gains.i, Figure(b.result).c_str(), ratio, hand.p,
                            hand.i, Figure(byHand).c_str());
                        std::fflush(stdout);
                    }
                }
            }
    return 0;
}
