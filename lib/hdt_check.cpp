// hdt_check.cpp - the validator's rule with the modules' own lines taken as
// read (hdt_check_internal.h).
// Depends on: hdt_entries_internal.h (the validator, the reader's file and module lines).
#include "hdt_check_internal.h"
#include "hdt_entries_internal.h"

hdt::FileVerdict hdt::ValidateWithModuleLines(const char* path)
{
    FileVerdict verdict;
    File f = OpenForReading(path);
    if (!f) return verdict;
    const Validation v = Validate(f.get(), IsModuleLine);
    verdict.opened = true;
    verdict.count = v.count;
    verdict.invalidLine = v.invalidLine;
    verdict.invalidText = v.invalidText;
    return verdict;
}
