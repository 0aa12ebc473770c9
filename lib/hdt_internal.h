// hdt_internal.h - internal: what the HDT module's own files share beyond the
// reader and the entry checks (inside/): the names as records store them and
// the message of a file that cannot be opened. Not part of the public API.
// Depends on: hdt.h (the name field's size), hdt_entries_internal.h.
#pragma once

#include <string_view>  // Required for: std::string_view

#include "hdt.h"
#include "hdt_entries_internal.h"

namespace hdt {

inline constexpr const char* kCannotOpen = "Cannot open filename \"%s\"!\n";

// Copies text into an 80-character field, cut to 79 characters and terminated.
void CopyText(char (&field)[HDT_MAX_NAMECHAR], std::string_view text);
// The name as it is stored in a record: cut to 79 characters.
std::string_view StoredName(std::string_view name);

}  // namespace hdt
