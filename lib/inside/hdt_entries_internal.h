// hdt_entries_internal.h - internal: what the library makes of the HDT file's
// entries, printing nothing: the validator's rule, each device kind's silent
// entry check, the TABLE blocks and what a PSD table must hold. The HDT module
// answers with them; hdtcheck and the HDT fuzz target ask them. Not part of
// the public API.
// Depends on: hdt_reader_internal.h (the file and its lines); hdt.cpp and hdt_check.cpp.
#pragma once

#include <cstdio>       // Required for: FILE
#include <span>         // Required for: std::span
#include <string>       // Required for: std::string
#include <string_view>  // Required for: std::string_view
#include <vector>       // Required for: std::vector

#include "hdt_reader_internal.h"

namespace hdt {

inline constexpr const char* kTableKeyword = "TABLE";
inline constexpr const char* kTableEnd = "END ";

// The validator's rule, one line after another: comments and lines without a
// word pass, a TABLE block counts once up to its END word, a device kind's
// first word counts, any other first word outside a block is invalid. With
// `moduleLine` (hdt::IsModuleLine), a line that the display, serial or drive
// module reads itself passes too (not counted): it is invalid only to
// HDTValidate's list of kinds.
using ModuleLineTest = bool (*)(std::string_view text);
class Validator {
  public:
    explicit Validator(ModuleLineTest moduleLine = nullptr) : moduleLine_(moduleLine) {}
    bool Line(std::string_view text);  // false for an invalid line, which changes nothing
    int Count() const { return count_; }
    // After a line that passed only as a module's line.
    bool LastByModule() const { return lastByModule_; }

  private:
    int count_ = 0;
    bool inTable_ = false;
    ModuleLineTest moduleLine_ = nullptr;
    bool lastByModule_ = false;
};

// The validator's result, with the place of the invalid line.
struct Validation {
    int count = 0;         // -1 after an invalid line
    long invalidLine = 0;  // 1-based line number of the invalid line, 0 when none
    std::string invalidText;
    // With module lines accepted: the first of them (where HDTValidate stops), 0 when none.
    long firstModuleLine = 0;
    std::string firstModuleText;
};
Validation Validate(FILE* fp, ModuleLineTest moduleLine = nullptr);

using Messages = std::vector<std::string>;

// What the loader of a kind makes of one of its lines, printing nothing:
// the record's name and the messages it would print (none: accepted).
struct EntryCheck {
    std::string name;
    Messages messages;
    bool good = false;
};

// Every device kind with a loader (the table of hdt_kinds_internal.h), as the
// silent checks see it: its keyword and its loader's verdict on a line.
struct KindCheck {
    const char* keyword;
    EntryCheck (*check)(std::string_view line);
};
std::span<const KindCheck> Kinds();

// A TABLE block as the table reader sees it: from a line beginning "TABLE"
// to the next line beginning "END ".
struct TableBlock {
    std::string name;  // stored form; empty when the TABLE line has no name
    long line = 0;     // line number of the TABLE line
    long endLine = 0;  // line number of its END line; 0 when the file ends first
    int count = 0;     // values in the block
    bool closed = false;
    std::vector<long> loneEnds;     // lines inside that begin "END" but do not close the block
    std::vector<long> innerTables;  // TABLE lines inside the block (read as values)
};
std::vector<TableBlock> ScanTables(FILE* fp);

// What a PSD's table must hold for the PSD lookup to give distances: one entry
// for each 32 steps of the 12-bit raw reading, as the calibration program
// writes it, each a distance in millimetres of at most three digits (the
// calibration's format; no infrared sensor of the robot reaches a metre).
inline constexpr int kPsdTableSize = 128;
inline constexpr int kPsdLowestMm = 0;
inline constexpr int kPsdHighestMm = 999;

}  // namespace hdt
