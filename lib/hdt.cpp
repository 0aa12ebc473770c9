// hdt.cpp - the HDT file as a whole: validation, listing, entry and table
// lookup, and loading the calibration tables of a device list.
// Depends on: hdt_internal.h (names, the validator; the reader of hdt_reader.cpp),
// hdt_kinds_internal.h (the kinds the validator knows, the table-bearing records).
#include "hdt_internal.h"
#include "hdt_kinds_internal.h"
#include "message_internal.h"

#include <algorithm>      // Required for: std::min
#include <climits>        // Required for: INT_MAX
#include <cstddef>        // Required for: offsetof
#include <cstdlib>        // Required for: malloc, calloc, free
#include <cstring>        // Required for: memcpy, strnlen
#include <unordered_map>  // Required for: the loaded tables by name

// The C array of the public interface, copied name by name from the table of kinds.
static_assert(HDT_MAX_ENTRY_TYPES == 9, "one initialiser for each place of HDTEntryTypes");
// An array with too few initialisers would end in null pointers, which the loops over
// HDTEntryTypes would take for text; the assertion above forces this list to be extended together
// with HDT_MAX_ENTRY_TYPES.
const char* const HDTEntryTypes[HDT_MAX_ENTRY_TYPES] = {hdt::kEntryTypes[0], hdt::kEntryTypes[1], hdt::kEntryTypes[2],
                                                        hdt::kEntryTypes[3], hdt::kEntryTypes[4], hdt::kEntryTypes[5],
                                                        hdt::kEntryTypes[6], hdt::kEntryTypes[7], hdt::kEntryTypes[8]};

namespace hdt {

// Names are compared and stored only up to this cut, which leaves one byte for the terminator.
// Both sides of a comparison must pass through it: a longer name in the file then still matches
// its stored form, and two names that differ only beyond the cut count as one. The result points
// into the caller's text.
std::string_view StoredName(std::string_view name)
{
    return name.substr(0, HDT_MAX_NAMECHAR - 1);
}

// The cut is at most HDT_MAX_NAMECHAR - 1 bytes, so the terminator always lands inside the field.
// Bytes after it keep their old content.
void CopyText(char (&field)[HDT_MAX_NAMECHAR], std::string_view text)
{
    std::string_view cut = StoredName(text);
    std::memcpy(field, cut.data(), cut.size());
    field[cut.size()] = '\0';
}

// Judges one line, with inTable_ carried over from the line before, so the lines must be fed in
// file order. Comments and blank lines pass without being counted.
bool Validator::Line(std::string_view text)
{
    lastByModule_ = false;
    if (StartsWith(text, "#")) return true;
    Tokenizer words(text);
    auto word = words.Next(kSepValidator);
    if (!word) return true;
    // Inside a table nothing but the END word is looked at: an entry keyword there is neither
    // counted nor refused.
    if (inTable_) {
        if (*word == "END") inTable_ = false;
        return true;
    }
    if (*word == kTableKeyword) {
        inTable_ = true;
        ++count_;
        return true;
    }
    // Place 0 is left out here. The whole first word must match, unlike the prefix test of
    // HDTListEntry.
    for (int i = 1; i < HDT_MAX_ENTRY_TYPES; ++i) {
        if (*word != HDTEntryTypes[i]) continue;
        ++count_;
        return true;
    }
    // The module's test comes last, so it sees only lines that no entry type claimed. Such a line
    // is valid but does not raise count_.
    lastByModule_ = moduleLine_ != nullptr && moduleLine_(text);
    return lastByModule_;
}

// Stops at the first refused line and reports it with a count of -1. The texts are copied into
// strings, so the result outlives the reader.
Validation Validate(FILE* fp, ModuleLineTest moduleLine)
{
    Validation result;
    Validator validator(moduleLine);
    LineReader reader;
    for (long lineNo = 1; reader.Read(fp); ++lineNo) {
        if (validator.Line(reader.Text())) {
            // Lines are numbered from 1, so 0 means that no module line has been met yet; only the
            // first is kept.
            if (validator.LastByModule() && result.firstModuleLine == 0) {
                result.firstModuleLine = lineNo;
                result.firstModuleText = std::string(reader.Text());
            }
            continue;
        }
        result.invalidLine = lineNo;
        result.invalidText = std::string(reader.Text());
        result.count = -1;
        return result;
    }
    result.count = validator.Count();
    return result;
}

// Records the blocks as they stand instead of refusing bad ones: a block the file's end cuts off
// stays in the list without being marked closed.
std::vector<TableBlock> ScanTables(FILE* fp)
{
    std::vector<TableBlock> blocks;
    bool inTable = false;
    LineReader reader;
    for (long lineNo = 1; reader.Read(fp); ++lineNo) {
        std::string_view text = reader.Text();
        if (!inTable) {
            if (!StartsWith(text, kTableKeyword)) continue;
            Tokenizer words(text);
            words.Next(kSepTableLine);
            TableBlock block;
            // A table line without a name gives a block with an empty name.
            block.name = std::string(StoredName(words.Next(kSepTableLine).value_or("")));
            block.line = lineNo;
            blocks.push_back(std::move(block));
            inTable = true;
            continue;
        }
        TableBlock& block = blocks.back();
        if (StartsWith(text, kTableEnd)) {
            block.closed = true;
            block.endLine = lineNo;
            inTable = false;
            continue;
        }
        // Neither of these lines ends the block or opens another. Their words are still counted
        // below, just as HDTFindTable gathers them as values.
        if (StartsWith(text, "END")) block.loneEnds.push_back(lineNo);
        if (StartsWith(text, kTableKeyword)) block.innerTables.push_back(lineNo);
        Tokenizer words(text);
        for (const char* seps = kSepFirstValue; words.Next(seps); seps = kSepValue)
            if (block.count < INT_MAX) ++block.count;
    }
    return blocks;
}

}  // namespace hdt

using namespace hdt;

int HDTValidate(const char* filename)
{
    File f = OpenForReading(filename);
    if (!f) {
        talvik::TalvikMessagef(talvik::kMessageError, "HDTValidate: Cannot open file '%s'!\n", PathText(filename));
        return -1;
    }
    Validation v = Validate(f.get());
    if (v.count < 0) talvik::TalvikMessagef(talvik::kMessageError, "Invalid line: %s\n", v.invalidText.c_str());
    return v.count;
}

// Returns how many entries were stored. Each stored line is a malloc'd copy that the caller must
// free.
int HDTListEntry(const char* filename, HDT_ENTRY* entries, int capacity)
{
    File f = OpenForReading(filename);
    if (!f) {
        talvik::TalvikMessagef(talvik::kMessageFault, "HDTListEntry: Cannot open file '%s'!\n", PathText(filename));
        return -1;
    }
    // Without an array nothing may be stored, so the loop below never runs and the result is 0.
    if (entries == nullptr) capacity = 0;
    int stored = 0;
    LineReader reader;
    while (stored < capacity && reader.Read(f.get())) {
        std::string_view text = reader.Text();
        bool listed = false;
        for (const char* type : HDTEntryTypes) listed = listed || StartsWith(text, type);
        if (!listed) continue;
        // The cap keeps n + 1, the size with its terminator, within an int: a line of 10
        // characters gets size 11.
        size_t n = std::min<size_t>(text.size(), INT_MAX - 1);
        auto* line = static_cast<char*>(malloc(n + 1));
        if (line == nullptr) break;
        std::memcpy(line, text.data(), n);
        line[n] = '\0';
        entries[stored].line = line;
        entries[stored].size = static_cast<int>(n + 1);
        ++stored;
    }
    return stored;
}

// Takes the first line that begins with `keyword`, so a longer word with the same beginning
// matches too. On failure `entry` is left untouched; on success its line belongs to the caller.
int HDTFindEntry(FILE* fp, const char* keyword, HDT_ENTRY* entry)
{
    if (fp == nullptr || keyword == nullptr || entry == nullptr) return -1;
    LineReader reader;
    while (reader.Read(fp)) {
        std::string_view text = reader.Text();
        if (!StartsWith(text, keyword)) continue;
        size_t n = std::min<size_t>(text.size(), INT_MAX - 1);
        auto* line = static_cast<char*>(malloc(n + 1));
        if (line == nullptr) return -1;
        std::memcpy(line, text.data(), n);
        line[n] = '\0';
        entry->line = line;
        entry->size = static_cast<int>(n + 1);
        // The result is the reader's raw length of the line, not the size of the copy.
        return static_cast<int>(std::min<size_t>(reader.RawLength(), INT_MAX));
    }
    return -1;
}

// Returns the number of values, or -1 with `table` untouched. An empty table is a success: count 0
// and null values, so callers must test for a negative result. `next` is not set here.
int HDTFindTable(FILE* fp, const char* tablename, HDT_TABLE* table)
{
    if (fp == nullptr || tablename == nullptr || table == nullptr) return -1;
    const std::string_view wanted = StoredName(tablename);
    bool inTable = false;
    std::vector<int> values;
    LineReader reader;
    while (reader.Read(fp)) {
        std::string_view text = reader.Text();
        if (!inTable) {
            if (!StartsWith(text, kTableKeyword)) continue;
            Tokenizer words(text);
            words.Next(kSepTableLine);
            auto name = words.Next(kSepTableLine);
            // Blocks of other names need no tracking: their lines are passed over until a line
            // begins with the table keyword again.
            inTable = name && StoredName(*name) == wanted;
            continue;
        }
        if (StartsWith(text, kTableEnd)) {
            int* copy = nullptr;
            if (!values.empty()) {
                copy = static_cast<int*>(malloc(values.size() * sizeof(int)));
                if (copy == nullptr) return -1;
                std::memcpy(copy, values.data(), values.size() * sizeof(int));
            }
            CopyText(table->name, wanted);
            table->count = static_cast<int>(values.size());
            table->values = copy;
            return table->count;
        }
        Tokenizer words(text);
        // The first word of a line is split by its own separators, the later ones by kSepValue.
        // The limit keeps the count within an int.
        for (const char* seps = kSepFirstValue; auto word = words.Next(seps); seps = kSepValue)
            if (values.size() < INT_MAX) values.push_back(ParseDecimal(*word));
    }
    // End of the file: no block of that name, or one that the end cut off
    // before its END line; either way the table is missing and what was
    // gathered goes with `values`.
    return -1;
}

namespace {

// HDTLoadTable takes a list of any table-bearing record; they share their
// leading fields, which are reached through these offsets as bytes.
constexpr bool SharesLeadingFields()
{
    bool same = true;
    // Kinds without a table are skipped at compile time, since their records need not have these
    // fields.
    ForEachKind([&](const auto& kind) {
        using R = RecordOf<decltype(kind)>;
        if constexpr (kBearsTable<R>)
            same = same && offsetof(R, next) == offsetof(HDT_PSD, next) &&
                   offsetof(R, name) == offsetof(HDT_PSD, name) &&
                   offsetof(R, tablename) == offsetof(HDT_PSD, tablename) &&
                   offsetof(R, table) == offsetof(HDT_PSD, table);
    });
    return same;
}
static_assert(SharesLeadingFields(), "every table-bearing record begins with next, name, tablename and table");

// The length is bounded by the field, so a name that fills it without a terminator is not read
// past its end.
std::string_view DeviceText(const unsigned char* device, size_t offset)
{
    const auto* text = reinterpret_cast<const char*>(device + offset);
    return {text, strnlen(text, HDT_MAX_NAMECHAR)};
}

}  // namespace

// Gives each device a pointer to its table and returns the list that owns the tables. Devices
// naming the same table share one node: with names A, B, A, all found, the list is A, B and the
// first and third device point to the same node. The list is therefore freed once, through
// HDTClearTable, after which the devices' pointers must not be used.
HDT_TABLE* HDTLoadTable(const char* filename, void* devices)
{
    File f = OpenForReading(filename);
    if (!f) {
        talvik::TalvikMessagef(talvik::kMessageError, kCannotOpen, PathText(filename));
        return nullptr;
    }
    HDT_TABLE* head = nullptr;
    // Points at the link to fill next, first `head` itself, so that appending keeps the devices'
    // order without a special first case.
    HDT_TABLE** tail = &head;
    // The tables loaded so far by name, so that each device's lookup costs the
    // same however many tables the list already holds.
    std::unordered_map<std::string, HDT_TABLE*> loaded;
    for (auto* device = static_cast<unsigned char*>(devices); device != nullptr;) {
        const std::string name(DeviceText(device, offsetof(HDT_PSD, name)));
        const std::string wantedText(StoredName(DeviceText(device, offsetof(HDT_PSD, tablename))));
        auto known = loaded.find(wantedText);
        HDT_TABLE* found = known == loaded.end() ? nullptr : known->second;
        if (found == nullptr) {
            HDT_TABLE table{};
            // A failed lookup is not remembered: the next device with that name searches and
            // reports again.
            if (HDTFindTable(f.get(), wantedText.c_str(), &table) < 0) {
                talvik::TalvikMessagef(talvik::kMessageError, "Cannot find table \"%s\" for Device \"%s\"!\n",
                                       wantedText.c_str(), name.c_str());
            } else if (auto* node = static_cast<HDT_TABLE*>(calloc(1, sizeof(HDT_TABLE)))) {
                *node = table;
                node->next = nullptr;
                *tail = node;
                tail = &node->next;
                found = node;
                loaded.emplace(wantedText, node);
            } else {
                // Without a node nobody owns the values, so they are freed here and the device
                // gets null.
                free(table.values);
            }
        }
        // The record's real type is unknown here, so the pointer is copied as bytes. It is written
        // even when null, which replaces whatever the field held.
        std::memcpy(device + offsetof(HDT_PSD, table), &found, sizeof(HDT_TABLE*));
        void* next = nullptr;
        std::memcpy(&next, device + offsetof(HDT_PSD, next), sizeof next);
        device = static_cast<unsigned char*>(next);
    }
    return head;
}

int HDTClearTable(HDT_TABLE* tables)
{
    while (tables != nullptr) {
        // The link must be read before its node is freed. A null list is accepted.
        HDT_TABLE* next = tables->next;
        free(tables->values);
        free(tables);
        tables = next;
    }
    return 0;
}
