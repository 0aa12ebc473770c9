// snapshot.h - the view's picture written as an SVG file (the `snapshot`
// command and --snapshot-on-exit), from the same shapes the window draws.
// Depends on: nothing (snapshot.cpp: picture.h).
#pragma once

#include <string>  // Required for: std::string

namespace boardsim {

struct Board;

// Writes the picture of the board now as SVG. false and *error on failure.
bool SnapshotWrite(const Board& b, const std::string& path, std::string* error);

}  // namespace boardsim
