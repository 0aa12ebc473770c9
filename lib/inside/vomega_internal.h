// vomega_internal.h - internal: what the drive set-up told the board, for the
// programs that model the drive (drivescope's automatic tuning). Not part of
// the public API. Depends on: nothing.
#pragma once

namespace talvik {

// Encoder 1's clicks per metre as the last drive set-up sent them to the board
// (the HDT file's ENCODER line); 0 before a set-up has been sent.
int VWSetUpClicks();

}  // namespace talvik
