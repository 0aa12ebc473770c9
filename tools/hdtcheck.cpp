// hdtcheck.cpp - tells a robot builder what the library makes of an HDT file:
// the validator's verdict, every entry each loader accepts or drops (and the
// field it missed), the table of every PSD, motor and servo, and a warning
// when TABLE blocks stand where the one-pass table search cannot find them.
//
//   hdtcheck [FILE]     (default: the robot's HDT file)
//
// Exit status: 0 when every entry and table is found, 1 when something is
// dropped or missing, 2 when the file cannot be read.
// Depends on: the hdt module (public loaders, internal silent checks), paths.h.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "hdt.h"
#include "hdt_internal.h"
#include "paths.h"

namespace {

struct Line {
    long number;
    std::string text;
};

std::vector<Line> ReadLines(FILE* fp)
{
    std::vector<Line> lines;
    hdt::LineReader reader;
    for (long n = 1; reader.Read(fp); ++n) lines.push_back({n, std::string(reader.Text())});
    return lines;
}

// Keywords of the lines that the display, serial and drive modules read themselves.
constexpr const char* kOtherReaders[] = {"DRIVE", "LCD", "RPI", "SOLVEN", "USB", "VOMEGA"};

// "DRIVE 90 600 1 0": the layout of the drive set-up, a number right after the keyword.
bool IsDriveSetUpLine(const std::string& text)
{
    size_t at = text.find_first_not_of(' ', std::string("DRIVE").size());
    if (at == std::string::npos) return false;
    if (text[at] == '-' || text[at] == '+') ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

bool InsideBlock(const std::vector<hdt::TableBlock>& blocks, long number)
{
    for (const hdt::TableBlock& b : blocks)
        if (number > b.line && (!b.closed || number <= b.endLine)) return true;
    return false;
}

std::string Trimmed(const std::string& message)
{
    return message.substr(0, message.find_last_not_of('\n') + 1);
}

// One device that names a table, as its loader gave it.
struct Device {
    std::string name;
    std::string tablename;
    bool hasTable;
    int count;
};

template <class R>
std::vector<Device> LoadDevices(const char* path, R* (*load)(const char*, const char*), int (*clear)(R*))
{
    std::vector<Device> devices;
    R* list = load(path, nullptr);
    HDT_TABLE* tables = HDTLoadTable(path, list);
    for (R* r = list; r != nullptr; r = r->next)
        devices.push_back({r->name, r->tablename, r->table != nullptr, r->table ? r->table->count : 0});
    clear(list);
    HDTClearTable(tables);
    return devices;
}

// Why the one-pass search does not find `wanted`, replayed over the blocks.
class SearchReplay {
  public:
    explicit SearchReplay(const std::vector<hdt::TableBlock>& blocks) : blocks_(blocks) {}

    // Advances like the table loader; returns an explanation when the table is missing.
    std::string Next(const Device& d)
    {
        if (loaded_.count(d.tablename)) return "";
        for (size_t i = pos_; i < blocks_.size(); ++i) {
            if (blocks_[i].name != d.tablename) continue;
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
        for (size_t i = 0; i < blocks_.size(); ++i) {
            if (blocks_[i].name != d.tablename) continue;
            if (!lastMiss_.empty()) {
                why = "the search for \"" + lastMiss_ + "\" had already read to the end of the file";
            } else {
                why = "its TABLE block (line " + std::to_string(blocks_[i].line) + ") stands before \"" +
                      blocks_[lastFound_].name + "\" (line " + std::to_string(blocks_[lastFound_].line) +
                      "), which the search found first for " + lastDevice_ + "; the search does not go back";
                order_ = true;
            }
            break;
        }
        if (lastMiss_.empty()) lastMiss_ = d.tablename;
        pos_ = blocks_.size();
        return why;
    }
    bool OrderProblem() const { return order_; }

  private:
    const std::vector<hdt::TableBlock>& blocks_;
    std::map<std::string, size_t> loaded_;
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
    if (validation.count >= 0) {
        printf("Validation: %d entries\n", validation.count);
        return;
    }
    printf("Validation: invalid line %ld: %s\n", validation.invalidLine, validation.invalidText.c_str());
    bool other = false;
    for (const char* keyword : kOtherReaders) other = other || hdt::StartsWith(validation.invalidText, keyword);
    if (other)
        printf("  (the display, serial and drive modules read this line all the same; only the validator,\n"
               "   which knows TABLE, PSD, SERVO, MOTOR, ENCODER, IRTV, CAM, ADC and COM, rejects it)\n");
}

// Every line a loader claims, accepted or dropped; and lines that no reader takes as meant.
void ReportEntries(const std::vector<Line>& lines, const std::vector<hdt::TableBlock>& blocks, Findings& findings)
{
    printf("\nEntries:\n");
    std::map<std::string, long> seen;
    std::vector<long> carriageReturns;
    for (const Line& line : lines) {
        bool read = line.text.empty() || line.text[0] == '#' || InsideBlock(blocks, line.number) ||
                    hdt::StartsWith(line.text, hdt::kTableKeyword);
        for (const char* keyword : kOtherReaders) read = read || hdt::StartsWith(line.text, keyword);
        for (hdt::Kind kind : hdt::kAllKinds) {
            const char* keyword = hdt::Keyword(kind);
            if (!hdt::StartsWith(line.text, keyword)) continue;
            read = true;
            hdt::EntryCheck check = hdt::CheckEntry(kind, line.text);
            if (!check.good && kind == hdt::Kind::DRIVE && IsDriveSetUpLine(line.text)) {
                // The drive set-up reads its own DRIVE layout (numbers only); the
                // device loader's message for it is expected, not a fault of the file.
                printf("  line %ld: DRIVE read by the drive set-up (its numbers), not a DRIVE device entry\n",
                       line.number);
                continue;
            }
            if (!check.good) {
                ++findings.problems;
                std::string why;
                for (const std::string& m : check.messages) why += (why.empty() ? "" : "; ") + Trimmed(m);
                printf("  line %ld: %s entry dropped: %s\n", line.number, keyword, why.c_str());
                continue;
            }
            printf("  line %ld: %s \"%s\" accepted\n", line.number, keyword, check.name.c_str());
            auto [first, fresh] = seen.emplace(std::string(keyword) + "\n" + check.name, line.number);
            if (!fresh)
                findings.Warn(line.number, std::string("a second ") + keyword + " named \"" + check.name +
                                               "\" (first on line " + std::to_string(first->second) +
                                               "); selection by name finds the first only");
        }
        size_t indent = std::min(line.text.size(), line.text.find_first_not_of(" \t"));
        for (hdt::Kind kind : hdt::kAllKinds)
            if (indent > 0 && hdt::StartsWith(line.text.substr(indent), hdt::Keyword(kind)))
                findings.Warn(line.number, std::string("blanks before ") + hdt::Keyword(kind) +
                                               ": no loader reads a line whose keyword does not start it");
        if (!read && indent == 0 && line.text.find_first_not_of(" \t\r") != std::string::npos)
            findings.Warn(line.number, "no reader of the library takes this line");
        if (!line.text.empty() && line.text.back() == '\r') carriageReturns.push_back(line.number);
    }
    if (!carriageReturns.empty())
        findings.Warn(carriageReturns.front(),
                      std::to_string(carriageReturns.size()) +
                          " line(s) end with a carriage return, which stays part of a line's last field "
                          "(a name with it does not match the same name without it)");
}

// Every PSD, motor and servo with its table, as the library loads them.
void ReportTables(const std::string& path, const std::vector<hdt::TableBlock>& blocks, Findings& findings)
{
    printf("\nTables:\n");
    struct TableKind {
        const char* label;
        std::vector<Device> devices;
    } kinds[] = {
        {"PSD", LoadDevices(path.c_str(), HDTLoadPSD, HDTClearPSD)},
        {"MOTOR", LoadDevices(path.c_str(), HDTLoadMOTOR, HDTClearMOTOR)},
        {"SERVO", LoadDevices(path.c_str(), HDTLoadSERVO, HDTClearSERVO)},
    };
    for (const TableKind& k : kinds) {
        SearchReplay replay(blocks);
        std::vector<std::string> order;
        for (const Device& d : k.devices) {
            if (std::find(order.begin(), order.end(), d.tablename) == order.end()) order.push_back(d.tablename);
            std::string why = replay.Next(d);
            if (d.hasTable) {
                printf("  %s: table \"%s\" found (%d value%s)\n", d.name.c_str(), d.tablename.c_str(), d.count,
                       d.count == 1 ? "" : "s");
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
    const std::string path = argc == 2 ? argv[1] : TalvikPath(HDT_FILE_PATH);
    hdt::File f = hdt::OpenForReading(path.c_str());
    if (!f) {
        printf("hdtcheck: cannot read \"%s\"\n", path.c_str());
        return 2;
    }
    const std::vector<Line> lines = ReadLines(f.get());
    rewind(f.get());
    const hdt::Validation validation = hdt::Validate(f.get());
    rewind(f.get());
    const std::vector<hdt::TableBlock> blocks = hdt::ScanTables(f.get());
    f.reset();

    printf("File: %s\n", path.c_str());
    Findings findings;
    ReportValidation(validation);
    ReportEntries(lines, blocks, findings);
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
