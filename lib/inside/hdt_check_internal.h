// hdt_check_internal.h - internal: the HDT file held to the validator's rule
// with the lines that the library's modules read themselves (the display's,
// serial's and the drive's) taken as read, so that invalid is what the library
// cannot use. For the Python module's validate; hdtcheck reads the whole
// checker of the library. Not part of the public API.
// Depends on: the C++ standard library only; hdt_check.cpp on the HDT reader.
#pragma once

#include <string>  // Required for: std::string

namespace hdt {

struct FileVerdict {
    bool opened = false;   // false: the file could not be opened (nothing else is set)
    int count = 0;         // the entries; -1 after an invalid line
    long invalidLine = 0;  // 1-based line number of the invalid line, 0 when none
    std::string invalidText;
};

FileVerdict ValidateWithModuleLines(const char* path);

}  // namespace hdt
