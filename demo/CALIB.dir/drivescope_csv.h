// drivescope_csv.h - the lines a step test appends to drivescope's CSV file:
// a heading line when the file is new, then one line per reading with the
// test's start, its kind, the time stamp, the targets, the measured speeds and
// the gains, so that any plotting tool shows (and recomputes) what the screen did.
// A test's lines land whole or not at all: an append that cannot be written
// in full (a full disk, a file size limit) leaves the file as it was.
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

// Appends the record's lines to the file at `path` (with the heading when the
// file is new or empty), whole or not at all. An empty string when they were
// written; else why not, ending in "file unchanged" when the file was put back
// as it was, or "file may end in a cut line" when even that failed.
std::string AppendCsv(const std::string& path, const StepRecord& record);

}  // namespace drivescope
