// hdtcheck.cpp - tells a robot builder what the library makes of an HDT file:
// the validator's verdict, every entry each loader accepts or drops (and the
// field it missed), the table of every PSD, motor and servo, and a warning
// when TABLE blocks stand where the one-pass table search cannot find them.
// The file is read line by line, a few times over, and never held whole.
//
//   hdtcheck [FILE]     (default: the robot's HDT file)
//
// Exit status: 0 when every entry and table is found and fits its device, 1
// when something is dropped or missing, a PSD table does not fit its sensor,
// a module cannot use one of its lines (a USB line's interface outside 1 to 4
// stops the path scan), or a line that no reader takes makes the validator
// reject the file; 2 when the file cannot be read. The lines the display,
// serial and drive modules read are named as read by them, not as invalid.
// Depends on: the hdt module (the table of kinds, public loaders, internal
// silent checks, the modules' declarations of the lines they read), paths_internal.h.
#include <algorithm>
#include <cstdio>
#include <map>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hdt.h"
#include "hdt_entries_internal.h"
#include "hdt_kinds_internal.h"
#include "paths_internal.h"

namespace {

// Whether line after line falls inside a TABLE block; lines come in file order.
class BlockCursor {
  public:
    explicit BlockCursor(const std::vector<hdt::TableBlock>& blocks) : blocks_(blocks) {}
    bool Inside(long number)
    {
        while (next_ < blocks_.size() && blocks_[next_].closed && blocks_[next_].endLine < number) ++next_;
        if (next_ >= blocks_.size()) return false;
        const hdt::TableBlock& b = blocks_[next_];
        return number > b.line && (!b.closed || number <= b.endLine);
    }

  private:
    const std::vector<hdt::TableBlock>& blocks_;
    size_t next_ = 0;
};

std::string Trimmed(const std::string& message)
{
    return message.substr(0, message.find_last_not_of('\n') + 1);
}

// One device that names a table, as its loader gave it.
struct Device {
    std::string name;
    std::string tablename;
    bool hasTable = false;
    int count = 0;
    int outside = 0;       // values outside the range of the device, where it has one
    int firstOutside = 0;  // the first of them, and its place (1-based)
    int firstOutsideAt = 0;
};

// The range of values a device's table may hold; none: any value.
struct Range {
    bool checked = false;
    int low = 0;
    int high = 0;
};

template <class R>
std::vector<Device> LoadDevices(const char* path, R* (*load)(const char*, const char*), int (*clear)(R*), Range range)
{
    std::vector<Device> devices;
    R* list = load(path, nullptr);
    HDT_TABLE* tables = HDTLoadTable(path, list);
    for (R* r = list; r != nullptr; r = r->next) {
        Device d{r->name, r->tablename, r->table != nullptr, r->table ? r->table->count : 0};
        for (int i = 0; range.checked && d.hasTable && i < d.count; ++i) {
            const int v = r->table->values[i];
            if (v >= range.low && v <= range.high) continue;
            if (d.outside++ == 0) {
                d.firstOutside = v;
                d.firstOutsideAt = i + 1;
            }
        }
        devices.push_back(d);
    }
    clear(list);
    HDTClearTable(tables);
    return devices;
}

// Why the one-pass search does not find `wanted`, replayed over the blocks.
class SearchReplay {
  public:
    explicit SearchReplay(const std::vector<hdt::TableBlock>& blocks) : blocks_(blocks)
    {
        for (size_t i = 0; i < blocks_.size(); ++i) byName_[blocks_[i].name].push_back(i);
    }

    // Advances like the table loader; returns an explanation when the table is missing.
    std::string Next(const Device& d)
    {
        if (loaded_.count(d.tablename)) return "";
        auto named = byName_.find(d.tablename);
        const std::vector<size_t> none;
        const std::vector<size_t>& places = named == byName_.end() ? none : named->second;
        // The first block of that name at or after the search's position.
        auto at = std::lower_bound(places.begin(), places.end(), pos_);
        if (at != places.end()) {
            const size_t i = *at;
            if (!blocks_[i].closed) {
                pos_ = blocks_.size();
                lastMiss_ = d.tablename;
                return "its TABLE block (line " + std::to_string(blocks_[i].line) +
                       ") has no \"END TABLE\" line before the end of the file";
            }
            loaded_[d.tablename] = i;
            pos_ = i + 1;
            lastFound_ = i;
            lastDevice_ = d.name;
            return "";
        }
        std::string why = "there is no TABLE block of that name";
        if (!places.empty()) {
            const size_t i = places.front();
            if (!lastMiss_.empty()) {
                why = "the search for \"" + lastMiss_ + "\" had already read to the end of the file";
            } else {
                why = "its TABLE block (line " + std::to_string(blocks_[i].line) + ") stands before \"" +
                      blocks_[lastFound_].name + "\" (line " + std::to_string(blocks_[lastFound_].line) +
                      "), which the search found first for " + lastDevice_ + "; the search does not go back";
                order_ = true;
            }
        }
        if (lastMiss_.empty()) lastMiss_ = d.tablename;
        pos_ = blocks_.size();
        return why;
    }
    bool OrderProblem() const { return order_; }

  private:
    const std::vector<hdt::TableBlock>& blocks_;
    std::unordered_map<std::string, std::vector<size_t>> byName_;  // block indexes in file order
    std::unordered_map<std::string, size_t> loaded_;
    size_t pos_ = 0;
    size_t lastFound_ = 0;
    std::string lastDevice_;
    std::string lastMiss_;
    bool order_ = false;
};

// What the report has found so far.
struct Findings {
    int problems = 0;
    std::vector<std::string> warnings;
    void Warn(long line, const std::string& text) { warnings.push_back("line " + std::to_string(line) + ": " + text); }
};

void ReportValidation(const hdt::Validation& validation)
{
    if (validation.count < 0) {
        printf("Validation: invalid line %ld: %s\n", validation.invalidLine, validation.invalidText.c_str());
        return;
    }
    printf("Validation: %d entries\n", validation.count);
    if (validation.firstModuleLine == 0) return;
    // The lines the display, serial and drive modules read are the file's as
    // much as the device lines; only HDTValidate's own list leaves them out.
    std::string known;
    for (int i = 0; i < HDT_MAX_ENTRY_TYPES; ++i)
        known += std::string(i == 0 ? "" : i + 1 < HDT_MAX_ENTRY_TYPES ? ", " : " and ") + HDTEntryTypes[i];
    printf("  (HDTValidate, which knows only %s,\n"
           "   returns -1 at line %ld, \"%s\", a line read by %s)\n",
           known.c_str(), validation.firstModuleLine, validation.firstModuleText.c_str(),
           hdt::ClaimedByModule(validation.firstModuleText).module->reader);
}

// The lines that make the validator reject the file although no reader takes
// them; the first few are listed (a file of random bytes has thousands).
class Rejections {
  public:
    void Add(long line, std::string_view text, Findings& findings)
    {
        ++findings.problems;
        if (++count_ > kListed) return;
        const size_t first = text.find_first_not_of(" \t");
        const bool indentedComment = first != std::string_view::npos && first > 0 && text[first] == '#';
        printf("  line %ld: no reader of the library takes this line, and the validator rejects it%s\n", line,
               indentedComment ? " (a comment's \"#\" must be the line's first character)" : "");
    }
    void Close() const
    {
        if (count_ > kListed) printf("  ... and %ld more such lines\n", count_ - kListed);
    }

  private:
    static constexpr long kListed = 20;
    long count_ = 0;
};

// A loader's DRIVE message for a line in the drive set-up's layout is expected,
// not a fault of the file: the line belongs to the module that reads it so.
const hdt::LineLayout* OtherLayout(const hdt::ModuleClaim& claim, std::string_view text)
{
    if (claim.layout == nullptr || claim.layout->isLayout == nullptr) return nullptr;
    return claim.layout->isLayout(text) ? claim.layout : nullptr;
}

// A line that a module reads itself: which module, and what it does with a
// line it cannot take as written (a problem where it cannot use the line).
// `stopped` holds the line at which each module stopped reading, if it did.
void ReportModuleLine(long number, std::string_view text, const hdt::ModuleClaim& claim,
                      std::map<const hdt::ModuleLines*, long>& stopped, Findings& findings)
{
    const std::string keyword = claim.layout->keyword;
    if (auto at = stopped.find(claim.module); at != stopped.end()) {
        ++findings.problems;
        printf("  line %ld: %s not read: %s stopped reading at line %ld\n", number, keyword.c_str(),
               claim.module->reader, at->second);
        return;
    }
    hdt::LineNote note;
    if (claim.layout->check != nullptr) note = claim.layout->check(hdt::Split(text, claim.module->separators));
    if (note.unusable) {
        ++findings.problems;
        if (note.stops) stopped.emplace(claim.module, number);
        printf("  line %ld: %s read by %s, which cannot use it: %s\n", number, keyword.c_str(), claim.module->reader,
               note.text.c_str());
        return;
    }
    // ENCODER and DRIVE lines have a loader too, which reports them below.
    for (const hdt::KindCheck& kind : hdt::Kinds())
        if (hdt::StartsWith(text, kind.keyword)) {
            if (!note.text.empty()) findings.Warn(number, note.text);
            return;
        }
    printf("  line %ld: %s read by %s%s%s\n", number, keyword.c_str(), claim.module->reader,
           note.text.empty() ? "" : ": ", note.text.c_str());
}

// Every line a loader claims, accepted or dropped; and lines that no reader takes as meant.
void ReportEntries(FILE* fp, const std::vector<hdt::TableBlock>& blocks, Findings& findings)
{
    printf("\nEntries:\n");
    std::map<std::string, long> seen;
    std::map<const hdt::ModuleLines*, long> stopped;
    BlockCursor cursor(blocks);
    hdt::Validator validator;
    Rejections rejections;
    hdt::LineReader reader;
    for (long number = 1; reader.Read(fp); ++number) {
        const std::string_view text = reader.Text();
        const bool valid = validator.Line(text);
        const hdt::ModuleClaim claim = hdt::ClaimedByModule(text);
        bool read = text.empty() || text[0] == '#' || cursor.Inside(number) ||
                    hdt::StartsWith(text, hdt::kTableKeyword) || claim.module != nullptr;
        if (claim.module != nullptr) ReportModuleLine(number, text, claim, stopped, findings);
        for (const hdt::KindCheck& kind : hdt::Kinds()) {
            const char* keyword = kind.keyword;
            if (!hdt::StartsWith(text, keyword)) continue;
            read = true;
            hdt::EntryCheck check = kind.check(text);
            if (const hdt::LineLayout* other = OtherLayout(claim, text); !check.good && other != nullptr) {
                const char* loaderLayout = hdt::StartsWith(keyword, hdt::kDriveLoaderLayout.keyword)
                                               ? hdt::kDriveLoaderLayout.layout
                                               : "a device entry";
                printf("  line %ld: %s read by %s (%s), not %s\n", number, keyword, claim.module->reader, other->layout,
                       loaderLayout);
                continue;
            }
            if (!check.good) {
                ++findings.problems;
                std::string why;
                for (const std::string& m : check.messages) why += (why.empty() ? "" : "; ") + Trimmed(m);
                printf("  line %ld: %s entry dropped: %s\n", number, keyword, why.c_str());
                continue;
            }
            printf("  line %ld: %s \"%s\" accepted\n", number, keyword, check.name.c_str());
            auto [first, fresh] = seen.emplace(std::string(keyword) + "\n" + check.name, number);
            if (!fresh)
                findings.Warn(number, std::string("a second ") + keyword + " named \"" + check.name +
                                          "\" (first on line " + std::to_string(first->second) +
                                          "); selection by name finds the first only");
        }
        size_t indent = std::min(text.size(), text.find_first_not_of(" \t"));
        for (const hdt::KindCheck& kind : hdt::Kinds())
            if (indent > 0 && hdt::StartsWith(text.substr(indent), kind.keyword))
                findings.Warn(number, std::string("blanks before ") + kind.keyword +
                                          ": no loader reads a line whose keyword does not start it");
        if (!read && !valid)
            rejections.Add(number, text, findings);
        else if (!read && indent == 0 && text.find_first_not_of(" \t") != std::string_view::npos)
            findings.Warn(number, "no reader of the library takes this line");
    }
    rejections.Close();
}

// What a table must hold for the device that uses it; the PSD lookup and the
// calibration program fix it for PSDs, nothing does for motors and servos.
void ReportPsdFit(const Device& d, Findings& findings)
{
    if (d.count != hdt::kPsdTableSize) {
        ++findings.problems;
        printf("    its size does not fit a PSD: the PSD lookup takes %d values (one for each %d raw steps), "
               "so with %d it gives wrong distances\n",
               hdt::kPsdTableSize, 4096 / hdt::kPsdTableSize, d.count);
    }
    if (d.outside > 0) {
        ++findings.problems;
        printf("    %d value%s outside a PSD's range of %d to %d mm (the first: %d, value %d of the table)\n",
               d.outside, d.outside == 1 ? "" : "s", hdt::kPsdLowestMm, hdt::kPsdHighestMm, d.firstOutside,
               d.firstOutsideAt);
    }
}

// Every device of a table-bearing kind (PSD, motor, servo) with its table, as the library loads them.
void ReportTables(const std::string& path, const std::vector<hdt::TableBlock>& blocks, Findings& findings)
{
    printf("\nTables:\n");
    constexpr Range kPsdRange{true, hdt::kPsdLowestMm, hdt::kPsdHighestMm};
    struct TableKind {
        const char* label;
        std::vector<Device> devices;
        bool psd;
    };
    std::vector<TableKind> kinds;
    hdt::ForEachKind([&](const auto& kind) {
        using R = hdt::RecordOf<decltype(kind)>;
        constexpr bool psd = std::is_same_v<R, HDT_PSD>;
        if constexpr (hdt::kBearsTable<R>)
            kinds.push_back(
                {kind.keyword, LoadDevices(path.c_str(), kind.load, kind.clear, psd ? kPsdRange : Range{}), psd});
    });
    for (const TableKind& k : kinds) {
        SearchReplay replay(blocks);
        std::vector<std::string> order;
        std::unordered_set<std::string> named;
        for (const Device& d : k.devices) {
            if (named.insert(d.tablename).second) order.push_back(d.tablename);
            std::string why = replay.Next(d);
            if (d.hasTable) {
                printf("  %s: table \"%s\" found (%d value%s)\n", d.name.c_str(), d.tablename.c_str(), d.count,
                       d.count == 1 ? "" : "s");
                if (k.psd) ReportPsdFit(d, findings);
                continue;
            }
            ++findings.problems;
            printf("  %s: table \"%s\" missing%s%s\n", d.name.c_str(), d.tablename.c_str(), why.empty() ? "" : ": ",
                   why.c_str());
        }
        if (!replay.OrderProblem()) continue;
        std::string want;
        for (const std::string& o : order) want += (want.empty() ? "" : ", ") + o;
        findings.warnings.push_back(std::string("the TABLE blocks of the ") + k.label +
                                    " tables stand in an order the one-pass table search cannot follow; "
                                    "put them in the order the " +
                                    k.label + " lines name them: " + want);
    }
}

void ReportBlocks(const std::vector<hdt::TableBlock>& blocks, Findings& findings)
{
    for (const hdt::TableBlock& b : blocks) {
        for (long n : b.loneEnds)
            findings.Warn(n, "this END line does not close TABLE block \"" + b.name +
                                 "\" (only a line beginning \"END \" does, such as \"END TABLE\"); it reads as values");
        for (long n : b.innerTables)
            findings.Warn(n, "a TABLE line inside TABLE block \"" + b.name + "\" (line " + std::to_string(b.line) +
                                 "), which is not closed before it");
        if (!b.closed)
            findings.Warn(b.line, "TABLE block \"" + b.name + "\" has no \"END TABLE\" line; it is never found");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        fprintf(stderr, "usage: hdtcheck [FILE]\n");
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : talvik::TalvikPath(talvik::kHdtFilePath);
    hdt::File f = hdt::OpenForReading(path.c_str());
    if (!f) {
        printf("hdtcheck: cannot read \"%s\"\n", path.c_str());
        return 2;
    }
    // One pass for the validator's verdict, one for the TABLE blocks, one for the entries.
    const hdt::Validation validation = hdt::Validate(f.get(), hdt::IsModuleLine);
    rewind(f.get());
    const std::vector<hdt::TableBlock> blocks = hdt::ScanTables(f.get());
    rewind(f.get());

    printf("File: %s\n", path.c_str());
    Findings findings;
    ReportValidation(validation);
    ReportEntries(f.get(), blocks, findings);
    f.reset();
    ReportTables(path, blocks, findings);
    ReportBlocks(blocks, findings);

    if (!findings.warnings.empty()) printf("\nWarnings:\n");
    for (const std::string& w : findings.warnings) printf("  %s\n", w.c_str());
    if (findings.problems == 0) {
        printf("\nResult: every entry and table is found\n");
        return 0;
    }
    printf("\nResult: %d problem%s\n", findings.problems, findings.problems == 1 ? "" : "s");
    return 1;
}
