// furnish.h - the control commands that change the room while the board runs
// (`box`, `wall`, `clear`, `load`) and picture it (`snapshot`), given the
// line's words: the reply, or nothing when the words do not fit the usage.
// Depends on: nothing (furnish.cpp: board.h, worldfile.h, snapshot.h).
#pragma once

#include <optional>  // Required for: std::optional
#include <string>    // Required for: std::string
#include <vector>    // Required for: std::vector

namespace boardsim {

struct Board;

std::optional<std::string> CommandFurnish(Board& b, const std::vector<std::string>& words);   // box ... / wall ...
std::optional<std::string> CommandClear(Board& b, const std::vector<std::string>& words);     // clear / clear path
std::optional<std::string> CommandLoad(Board& b, const std::vector<std::string>& words);      // load FILE
std::optional<std::string> CommandSnapshot(Board& b, const std::vector<std::string>& words);  // snapshot FILE.svg

}  // namespace boardsim
