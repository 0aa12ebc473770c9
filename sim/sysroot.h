// sysroot.h - lays out a ready robot root for `boardsim --sysroot DIR`: the
// HDT file (USB line for the board, drive set-up, three PSDs with tables that
// match the simulated sensors), the USB search stand-in that lists the
// board's link, and the folders the programs write into.
// Depends on: curve.h.
#pragma once

#include "curve.h"

#include <string>  // Required for: std::string

namespace boardsim {

// Lays out a ready robot root in `dir` for the link `link`, its PSD tables from
// `curve`, the camera's source `video` as its HDT file's VIDEO line (none when
// empty). false and *error on failure.
bool SysrootLayout(const std::string& dir, const std::string& link, const PsdCurve& curve, const std::string& video,
                   std::string* error);
// What a person runs next against this root, its programs following the
// simulated time published in `clock`.
std::string SysrootHint(const std::string& dir, const std::string& clock);
// `text` as one single-quoted shell word.
std::string ShellWord(const std::string& text);

}  // namespace boardsim
