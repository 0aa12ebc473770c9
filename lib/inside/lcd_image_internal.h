// lcd_image_internal.h - internal: which way the display's images go to the
// server, for the benchmark and the tests that compare the two ways. Not part
// of the public API.
// Depends on: the C++ standard library only; lcd_image.cpp answers.
#pragma once

namespace talvik {

// True for a display name that reaches a server on this machine without a
// network hop (":0", "unix:0", a socket path): only such a server can attach
// this process's shared memory segments.
bool LCDImageDisplayIsLocal(const char* name);

// True when the last LCDPutImageRGB went through shared memory.
bool LCDImageLastShared();

}  // namespace talvik
