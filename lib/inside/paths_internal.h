// paths_internal.h - internal: the system's fixed absolute paths.
//
// Every fixed path of the robot (the HDT file, the USB search script, the
// font folder, drivetune's files) is resolved here, so that a test or a
// simulator session can move the whole robot layout under one directory by
// setting TALVIK_ROOT. Not part of the public API.
#pragma once

#include <string>  // Required for: std::string

namespace talvik {

// The fixed paths, exactly as the robot lays them out.
inline constexpr const char* kHdtFilePath = "/home/pi/talvik/bin/hdt.txt";
inline constexpr const char* kUsbSearchPath = "/home/pi/talvik/bin/usbSearch";
inline constexpr const char* kFontDirPath = "/usr/local/share/fonts/X11/100dpi/";

// `absolute` under $TALVIK_ROOT when that is set and non-empty, else as it stands.
std::string TalvikPath(const char* absolute);

// `text` as one single-quoted shell word: no character of it can change the command.
std::string ShellQuote(const std::string& text);

}  // namespace talvik
