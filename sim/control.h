// control.h - the control interface: one command per line on standard input
// (a test's pipe or a person at a terminal), each answered by one line that
// begins with "ok" or "error"; each command is one row of control.cpp's table.
// Depends on: protocol.h (the line modes).
#pragma once

#include "protocol.h"

#include <string>  // Required for: std::string

namespace boardsim {

struct Board;

// Answers one control line with one line that begins with "ok" or "error".
// Sets *quit for the quit command.
std::string ControlLine(Board& b, const std::string& line, bool* quit);
// The name of a line mode, as `mode` takes it.
const char* LineModeName(Mode mode);

}  // namespace boardsim
