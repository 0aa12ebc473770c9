// drivescope_csv.h - the lines a step test appends to drivescope's CSV file:
// a heading line when the file is new, then one line per reading with the
// test's start, its kind, the time stamp, the targets, the measured speeds and
// the gains, so that any plotting tool shows (and recomputes) what the screen did.
// Built as the library target drivescope_csv (drivescope_csv.cpp).
// Depends on: drivescope_step.h (the record).
#pragma once

#include "drivescope_step.h"

#include <string>  // Required for: std::string

namespace drivescope {

// The CSV file, in the control folder next to drivetune's log.
inline constexpr const char* kCsvFilePath = "/home/pi/usr/software/control/drivescope.csv";
inline constexpr const char* kCsvHeader = "started,step,t_s,target_v,target_w,v,w,Vv,Tv,Vw,Tw\n";

// The record's lines (without the heading).
std::string CsvLines(const StepRecord& record);

}  // namespace drivescope
