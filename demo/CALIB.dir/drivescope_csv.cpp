// drivescope_csv.cpp - the CSV lines of a step test (drivescope_csv.h).
// Depends on: drivescope_step.h.
#include "drivescope_csv.h"

#include <algorithm>  // Required for: std::min
#include <cstdio>     // Required for: snprintf

namespace drivescope {

std::string CsvLines(const StepRecord& record)
{
    const char* kind = record.plan.kind == StepKind::Linear ? "v" : "w";
    std::string text;
    text.reserve(record.samples.size() * 64);
    char line[160];
    for (const Sample& s : record.samples) {
        int n = std::snprintf(line, sizeof line, "%s,%s,%.6f,%d,%d,%d,%d,%d,%d,%d,%d\n", record.started.c_str(), kind,
                              s.t, s.targetV, s.targetW, s.v, s.w, record.Vv, record.Tv, record.Vw, record.Tw);
        if (n > 0) text.append(line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
    }
    return text;
}

}  // namespace drivescope
