// lcd_start_internal.h - internal: what the display reads when it starts, as
// plain text in and numbers out: the size commands' output (lcd_sizes.cpp) and
// the display's own lines of the HDT file (lcd_window.cpp). Here so that the
// fuzz targets can feed them anything. Not part of the public API.
// Depends on: the C++ standard library only.
#pragma once

#include <string_view>  // Required for: std::string_view

namespace talvik {

// What the size commands' output says (fbset's mode line, xdpyinfo's
// dimensions line), read from at most the first 99 characters as the start-up
// reads them; 0 for what is not there. No shell, no X: safe to feed anything.
struct LCDFrameSize {
    int width = 0;
    int height = 0;
};
LCDFrameSize LCDParseFrameBufferMode(std::string_view fbsetOutput);
struct LCDScreenDimensions {
    int width = 0;
    int height = 0;
    int widthMm = 0;
    int heightMm = 0;
};
LCDScreenDimensions LCDParseDimensions(std::string_view xdpyinfoOutput);
// A window size X can make.
bool LCDSaneSize(int width, int height);

// The display's own lines of the robot's HDT file: LCD (full screen,
// AUTOREFRESH), RPI (RPi_ver, set as it reads) and SOLVEN (font size). Without
// the file the display cannot start: exit status 1.
struct LCDHdtSettings {
    int fullScreen = 0;
    int fontSize = 0;
};
LCDHdtSettings LCDReadHdtLines();

}  // namespace talvik
