// The HDT file as a whole: validation, listing, entry and table lookup,
// loading the tables of a device list, and input that is not a tidy text file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hdt_fixture.h"

using hdttest::HdtFile;
using hdttest::Stderr;
using hdttest::Stdout;

namespace {

// A table without values may have a null `values` pointer, so the count decides whether there is a
// range to copy.
std::vector<int> Values(const HDT_TABLE& t)
{
    return t.count > 0 ? std::vector<int>(t.values, t.values + t.count) : std::vector<int>{};
}

// The table of `name` found from the start of the file: its count (or -1) and values.
struct Found {
    int result;
    std::vector<int> values;
};
// Opens the file anew on each call, so a lookup does not depend on where an earlier one stopped.
Found FindTable(const HdtFile& file, const char* name)
{
    FILE* fp = fopen(file.c_str(), "r");
    // EXPECT rather than ASSERT: a fatal assertion needs a function returning void, and this one
    // returns a result.
    EXPECT_NE(fp, nullptr);
    HDT_TABLE t{};
    // Members in braces are initialised from left to right, so the lookup has filled `t` before
    // Values() copies it. Swapping the two members of Found would copy the table while it is still
    // empty.
    Found found{HDTFindTable(fp, name, &t), Values(t)};
    if (found.result >= 0) {
        EXPECT_EQ(t.count, found.result);
    }
    // The array belongs to the caller. Found holds a copy by now, and after a failed lookup the
    // pointer is null, which free() accepts.
    free(t.values);
    fclose(fp);
    return found;
}

}  // namespace

// The count covers entries, not lines: comments and blank lines add nothing, and a TABLE block
// adds one. The case with a lone END shows where the block ends: if END did not close it, the PSD
// line would be swallowed as table content and the count would be 1, not 2.
TEST(HdtValidate, CountsEntriesAndReportsTheFirstInvalidLine)
{
    struct Case {
        const char* text;
        int count;
        // What must appear on standard error, in full. The DRIVE case has a second bad line, USB,
        // after the first; it is missing from the text because checking stops at the first.
        const char* err;
    } cases[] = {
        {"", 0, ""},
        {"# comment\n\n   \n#PSD 1 x\n", 0, ""},
        {"PSD 1 a\nSERVO 1 0 9 t\nMOTOR 1 t\nENCODER 1 5\nIRTV \"r\" 1 2 3 4 5 6 7\nCAM \"c\" 1 2 3 4\n"
         "ADC \"a\" 1 \"p\"\nCOM \"c\" x\n",
         8, ""},
        // A block counts once whatever it holds; a TABLE line without a name is accepted.
        {"TABLE t\n1 2 3\nFOO BAR\nEND TABLE\nTABLE\nEND TABLE\n", 2, ""},
        // For the validator a lone END closes the block.
        {"TABLE t\n1\nEND\nPSD 1 t\n", 2, ""},
        // A file that ends inside a block is no error here.
        {"PSD 1 t\nTABLE t\n1 2\n", 2, ""},
        {"  PSD 1 x\n", 1, ""},
        {" # not a comment\n", -1, "Invalid line:  # not a comment\n"},
        {"PSD 1 x\nDRIVE base DIFFERENTIAL 90\nUSB 1 x\n", -1, "Invalid line: DRIVE base DIFFERENTIAL 90\n"},
        {"USB 1 ttyUSB0\n", -1, "Invalid line: USB 1 ttyUSB0\n"},
        {"PSDS 1 x\n", -1, "Invalid line: PSDS 1 x\n"},
        {"\tPSD 1 x\n", -1, "Invalid line: \tPSD 1 x\n"},
        {"PSD 1 x\r\n", 1, ""},
    };
    for (const Case& c : cases) {
        HdtFile file(c.text);
        int count = 0;
        // The call runs inside the capture, so its result comes out through the reference and is
        // checked afterwards.
        EXPECT_EQ(Stderr([&] { count = HDTValidate(file.c_str()); }), c.err) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
    }
}

TEST(HdtValidate, FileThatCannotBeReadGivesMinusOne)
{
    HdtFile file;
    const std::string missing = file.Root().Dir() + "/none.txt";
    int r = 0;
    EXPECT_EQ(Stderr([&] { r = HDTValidate(missing.c_str()); }), "HDTValidate: Cannot open file '" + missing + "'!\n");
    EXPECT_EQ(r, -1);
    // On Linux fopen() opens a directory for reading and only the read fails, so a successful open
    // is not enough to tell; the answer must still be the one for a missing file.
    const std::string& dir = file.Root().Dir();
    EXPECT_EQ(Stderr([&] { r = HDTValidate(dir.c_str()); }), "HDTValidate: Cannot open file '" + dir + "'!\n");
    EXPECT_EQ(r, -1);
}

TEST(HdtEntryTypes, TheNineNamesInTheirOrder)
{
    // Built from the table of device kinds; the order is the interface's.
    const std::vector<std::string> names(HDTEntryTypes, HDTEntryTypes + HDT_MAX_ENTRY_TYPES);
    // Compared as strings, so a changed text, a changed order or a different HDT_MAX_ENTRY_TYPES
    // each fail here.
    EXPECT_EQ(names,
              (std::vector<std::string>{"TABLE", "PSD", "SERVO", "MOTOR", "ENCODER", "IRTV", "CAM", "ADC", "COM"}));
}

TEST(HdtListEntry, StoresTheLinesOfKnownKindsUpToTheCapacity)
{
    // Four of these lines are entries. A block is represented by its TABLE line alone, without
    // values and END TABLE, and the LCD line is passed over silently. SERVOS is accepted as a
    // SERVO line, although the validator refuses PSDS.
    HdtFile file("# comment\nTABLE t\n001 002\nEND TABLE\nPSD 1 t\nLCD 0 1\nSERVOS 2 0 9 t\nCOM \"c\" /dev/x\r\n");
    HDT_ENTRY entries[8] = {};
    int n = HDTListEntry(file.c_str(), entries, 8);
    ASSERT_EQ(n, 4);
    const char* want[] = {"TABLE t", "PSD 1 t", "SERVOS 2 0 9 t", "COM \"c\" /dev/x"};  // a CRLF line is its line
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(entries[i].line, want[i]);
        // The size has to cover the text and its terminating NUL, 8 for "PSD 1 t"; it may be
        // larger.
        EXPECT_GE(entries[i].size, static_cast<int>(strlen(want[i])) + 1);
        // Each stored line is a separate allocation owned by the caller.
        free(entries[i].line);
    }
    // The result is the number stored, not the number in the file: 2 here, although the file has
    // 4. Only those two lines have to be freed.
    EXPECT_EQ(HDTListEntry(file.c_str(), entries, 2), 2);
    EXPECT_STREQ(entries[1].line, "PSD 1 t");
    free(entries[0].line);
    free(entries[1].line);
    EXPECT_EQ(HDTListEntry(file.c_str(), entries, 0), 0);
    EXPECT_EQ(HDTListEntry(file.c_str(), nullptr, 5), 0);
}

TEST(HdtListEntry, MissingFileIsReportedOnStandardOutput)
{
    HdtFile file;
    const std::string missing = file.Root().Dir() + "/none.txt";
    int r = 0;
    std::string err;
    // Two nested captures, because this function reports on standard output while HDTValidate uses
    // standard error; both streams are checked.
    std::string out = Stdout([&] { err = Stderr([&] { r = HDTListEntry(missing.c_str(), nullptr, 1); }); });
    EXPECT_EQ(out, "HDTListEntry: Cannot open file '" + missing + "'!\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(r, -1);
}

TEST(HdtFindEntry, ReadsOnFromTheCurrentPosition)
{
    HdtFile file("PSD 1 a\n# PSD\nSERVOS 9\nPSD 2 b\nPSD 3 c");
    FILE* fp = fopen(file.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    HDT_ENTRY e{};
    // The result is the length of the line as read, line feed included: 7 characters and the line
    // feed make 8. The last line of the file has no line feed and gives 7.
    EXPECT_EQ(HDTFindEntry(fp, "PSD", &e), 8);
    EXPECT_STREQ(e.line, "PSD 1 a");
    EXPECT_EQ(e.size, 8);
    free(e.line);
    EXPECT_EQ(HDTFindEntry(fp, "SERVO", &e), 9);  // SERVOS is claimed by SERVO
    EXPECT_STREQ(e.line, "SERVOS 9");
    free(e.line);
    EXPECT_EQ(HDTFindEntry(fp, "PSD", &e), 8);
    free(e.line);
    EXPECT_EQ(HDTFindEntry(fp, "PSD", &e), 7);  // last line, no line feed
    EXPECT_STREQ(e.line, "PSD 3 c");
    free(e.line);
    // Known values in both fields show that a failed search leaves the entry as it was. The old
    // pointer has been freed, so it must be replaced before it is compared.
    e.line = nullptr;
    e.size = 42;
    EXPECT_EQ(HDTFindEntry(fp, "PSD", &e), -1);
    EXPECT_EQ(e.line, nullptr);
    EXPECT_EQ(e.size, 42);
    fclose(fp);
}

// Each piece between separators is read as a decimal number up to its first unsuitable character:
// 095 is 95, 12abc is 12 and abc is 0. That is also why "1 2\t3" gives two values: "2\t3" is one
// piece and reading stops at the tab. Numbers beyond int are held at its limits.
TEST(HdtFindTable, ValueLinesFollowTheSeparatorRules)
{
    struct Case {
        const char* block;
        std::vector<int> values;
    } cases[] = {
        {"095 -12 abc\n", {95, -12, 0}},
        {"1,2 3\n", {1, 2, 3}},
        {"1 2\t3\n", {1, 2}},                  // after the first value a tab does not separate
        {"\t5 6\n1\t2 3\n", {5, 6, 1, 2, 3}},  // but it does around the first
        {"1\r\n2,,  ,3 \n", {1, 2, 3}},
        {"+7 12abc -x\n", {7, 12, 0}},
        {"# a b\n", {0, 0, 0}},  // no comments inside a block
        {"\n\n", {}},
        {"1\nEND\n2\nEND TABLE\n3\n", {1, 0, 2}},  // END alone does not close the block
        {"99999999999 -99999999999\n", {2147483647, -2147483647 - 1}},
    };
    for (const Case& c : cases) {
        // Every block gets its END TABLE here. The case that brings its own ends there, so its 3
        // lies outside the table and is not expected.
        HdtFile file(std::string("TABLE t\n") + c.block + "END TABLE\n");
        Found f = FindTable(file, "t");
        EXPECT_EQ(f.result, static_cast<int>(c.values.size())) << c.block;
        EXPECT_EQ(f.values, c.values) << c.block;
    }
}

TEST(HdtFindTable, NamesAreExactAndTheSearchReadsOn)
{
    // The headers vary on purpose: text after the name, a tab before it, TABLES for TABLE, and b
    // beside B, which must stay two different tables.
    HdtFile file(
        "TABLE a 1 2\n10\nEND TABLE\nTABLE\tb\n20 21\nEND TABLE\nTABLES c\n30\nEND TABLE\nTABLE B\n40\nEND TABLE\n");
    EXPECT_EQ(FindTable(file, "a").values, std::vector<int>{10});
    EXPECT_EQ(FindTable(file, "b").values, (std::vector<int>{20, 21}));
    EXPECT_EQ(FindTable(file, "c").values, std::vector<int>{30});
    EXPECT_EQ(FindTable(file, "B").values, std::vector<int>{40});
    EXPECT_EQ(FindTable(file, "x").result, -1);

    FILE* fp = fopen(file.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    HDT_TABLE t{};
    // The search passes over the block of a and leaves the position behind the block of b, which
    // the next search starts from.
    EXPECT_EQ(HDTFindTable(fp, "b", &t), 2);
    EXPECT_STREQ(t.name, "b");
    free(t.values);
    EXPECT_EQ(HDTFindTable(fp, "a", &t), -1);  // it stands before the position
    fclose(fp);
}

TEST(HdtFindTable, BlockWithoutValuesIsFoundEmpty)
{
    HdtFile file("TABLE e\nEND TABLE\n");
    FILE* fp = fopen(file.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    HDT_TABLE t{};
    // A wrong count beforehand shows that the lookup itself sets it to 0.
    t.count = 5;
    EXPECT_EQ(HDTFindTable(fp, "e", &t), 0);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.values, nullptr);
    fclose(fp);
}

TEST(HdtFindTable, BlockCutOffByTheEndOfTheFileIsMissing)
{
    // The lone END does not close the block for the lookup, unlike for the validator, so the block
    // runs to the end of the file.
    HdtFile file("TABLE t\n1 2 3\n4 5\nEND\n");
    FILE* fp = fopen(file.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    HDT_TABLE t{};
    EXPECT_EQ(HDTFindTable(fp, "t", &t), -1);
    EXPECT_EQ(t.count, 0);
    EXPECT_EQ(t.values, nullptr);  // what was gathered is released, not handed out
    EXPECT_STREQ(t.name, "");
    fclose(fp);
}

TEST(HdtLoadTable, RangecalBlockReadsBackAsItsValues)
{
    int written[128];
    // Integer division makes the steps uneven: i = 1 gives 300 - 2 = 298, i = 3 gives 300 - 7 =
    // 293, and i = 127 gives 300 - 297 = 3.
    for (int i = 0; i < 128; ++i) written[i] = 300 - i * 300 / 128;  // 300 down to 003
    HdtFile file("PSD 1 PSD_TableLeft\n" + hdttest::RangecalBlock("PSD_TableLeft", written));
    // The 53 characters are the header line (20), eight values of three digits with a space after
    // each (32) and the line feed (1).
    ASSERT_EQ(hdttest::RangecalBlock("PSD_TableLeft", written).substr(0, 53),
              "TABLE PSD_TableLeft\n300 298 296 293 291 289 286 284 \n");
    HDT_PSD* psd = HDTLoadPSD(file.c_str(), nullptr);
    ASSERT_NE(psd, nullptr);
    HDT_TABLE* tables = nullptr;
    EXPECT_EQ(Stderr([&] { tables = HDTLoadTable(file.c_str(), psd); }), "");
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(psd->table, tables);
    EXPECT_STREQ(tables->name, "PSD_TableLeft");
    EXPECT_EQ(Values(*tables), std::vector<int>(written, written + 128));
    EXPECT_EQ(HDTValidate(file.c_str()), 2);
    // Devices only point at their tables, so clearing the device list leaves the tables alive and
    // they need a call of their own.
    HDTClearPSD(psd);
    HDTClearTable(tables);
}

// The tables are looked up in one pass, each search going on from where the last one stopped. In
// the second case Left is found behind Front; the search for Front then runs to the end of the
// file, so Right is not found either, although its block stands after Left.
TEST(HdtLoadTable, BlocksMustStandInTheOrderTheDevicesNameThem)
{
    const std::string devices = "PSD 1 PSD_TableLeft\nPSD 2 PSD_TableFront\nPSD 3 PSD_TableRight\n";
    const std::string left = "TABLE PSD_TableLeft\n1\nEND TABLE\n";
    const std::string front = "TABLE PSD_TableFront\n2\nEND TABLE\n";
    const std::string right = "TABLE PSD_TableRight\n3\nEND TABLE\n";
    struct Case {
        std::string blocks;
        std::vector<int> first;  // the value of each device's table, 0 for none
        std::string err;
    } cases[] = {
        {left + front + right, {1, 2, 3}, ""},
        {front + left + right,
         {1, 0, 0},
         "Cannot find table \"PSD_TableFront\" for Device \"PSD 2\"!\n"
         "Cannot find table \"PSD_TableRight\" for Device \"PSD 3\"!\n"},
    };
    for (const Case& c : cases) {
        HdtFile file(devices + c.blocks);
        HDT_PSD* psd = HDTLoadPSD(file.c_str(), nullptr);
        HDT_TABLE* tables = nullptr;
        EXPECT_EQ(Stderr([&] { tables = HDTLoadTable(file.c_str(), psd); }), c.err);
        std::vector<int> first;
        // A device without a table counts as 0, which cannot be mistaken for a table value, since
        // those are 1 to 3.
        for (HDT_PSD* p = psd; p != nullptr; p = p->next) first.push_back(p->table ? p->table->values[0] : 0);
        EXPECT_EQ(first, c.first);
        HDTClearPSD(psd);
        HDTClearTable(tables);
    }
}

TEST(HdtLoadTable, DevicesNamingTheSameTableShareIt)
{
    // MOTOR 4 names lin again after sq has been read, when the file position is already past the
    // block of lin. It must therefore get the table already loaded, and the list holds two tables
    // for four devices.
    HdtFile file(
        "MOTOR 1 lin\nMOTOR 2 lin\nMOTOR 3 sq\nMOTOR 4 lin\nTABLE lin\n1 2\nEND TABLE\nTABLE sq\n4\nEND TABLE\n");
    HDT_MOTOR* m = HDTLoadMOTOR(file.c_str(), nullptr);
    HDT_TABLE* tables = HDTLoadTable(file.c_str(), m);
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(tables->next, nullptr);
    EXPECT_EQ(tables->next->next, nullptr);
    EXPECT_EQ(m->table, tables);
    EXPECT_EQ(m->next->table, tables);
    EXPECT_EQ(m->next->next->table, tables->next);
    EXPECT_EQ(m->next->next->next->table, tables);
    HDTClearMOTOR(m);
    HDTClearTable(tables);
}

TEST(HdtLoadTable, CutOffBlockLeavesNoDevicePointingAtIt)
{
    HdtFile file("SERVO 1 0 9 a\nSERVO 2 0 9 b\nTABLE a\n5\nEND TABLE\nTABLE b\n1 2 3\n");
    HDT_SERVO* s = HDTLoadSERVO(file.c_str(), nullptr);
    HDT_TABLE* tables = nullptr;
    // A block cut off by the end of the file is reported just like one that is absent, and the
    // table loaded before it stays usable.
    EXPECT_EQ(Stderr([&] { tables = HDTLoadTable(file.c_str(), s); }),
              "Cannot find table \"b\" for Device \"SERVO 2\"!\n");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->next, nullptr);
    EXPECT_EQ(s->table, tables);
    EXPECT_EQ(s->next->table, nullptr);
    HDTClearSERVO(s);
    HDTClearTable(tables);
}

TEST(HdtLoadTable, MissingFileLeavesTheDevicesAlone)
{
    HdtFile file("PSD 1 t\n");
    HDT_PSD* psd = HDTLoadPSD(file.c_str(), nullptr);
    ASSERT_NE(psd, nullptr);
    // A recognisable address in both places: the device must keep it, while the returned pointer
    // must be set to null. Being a local variable, it also relies on HDTClearPSD not freeing the
    // table.
    HDT_TABLE sentinel{};
    psd->table = &sentinel;
    const std::string missing = file.Root().Dir() + "/none.txt";
    HDT_TABLE* tables = &sentinel;
    EXPECT_EQ(Stderr([&] { tables = HDTLoadTable(missing.c_str(), psd); }),
              "Cannot open filename \"" + missing + "\"!\n");
    EXPECT_EQ(tables, nullptr);
    EXPECT_EQ(psd->table, &sentinel);
    HDTClearPSD(psd);
    EXPECT_EQ(HDTLoadTable(file.c_str(), nullptr), nullptr);
    EXPECT_EQ(HDTClearTable(nullptr), 0);
}

TEST(HdtInput, LongNamesAreCutTo79Characters)
{
    const std::string longName(200, 'n');
    HdtFile file("PSD 1 " + longName + "\nTABLE " + longName + "\n7\nEND TABLE\nCOM \"" + longName + "\" \"" +
                 longName + "\"\n");
    HDT_PSD* psd = HDTLoadPSD(file.c_str(), nullptr);
    ASSERT_NE(psd, nullptr);
    EXPECT_EQ(std::string(psd->tablename), longName.substr(0, 79));
    HDT_TABLE* tables = HDTLoadTable(file.c_str(), psd);
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(std::string(tables->name), longName.substr(0, 79));
    // Device and block are cut at the same length, so the two names still match.
    EXPECT_EQ(psd->table, tables);
    HDT_COM* com = HDTLoadCOM(file.c_str(), nullptr);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(std::string(com->name), longName.substr(0, 79));
    EXPECT_EQ(std::string(com->device), longName.substr(0, 79));
    // A composed name is cut as well.
    HdtFile numbered("MOTOR " + std::string(100, '1') + " t\n");
    HDT_MOTOR* m = HDTLoadMOTOR(numbered.c_str(), nullptr);
    ASSERT_NE(m, nullptr);
    // The limit applies to the whole name: "MOTOR " takes 6 characters and leaves 73 of the 100
    // digits.
    EXPECT_EQ(std::string(m->name), "MOTOR " + std::string(73, '1'));
    HDTClearMOTOR(m);
    HDTClearCOM(com);
    HDTClearPSD(psd);
    HDTClearTable(tables);
}

TEST(HdtInput, LinesOfAnyLength)
{
    const std::string values(300000, '7');  // one value line far longer than any buffer
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "1 ";
    HdtFile file("PSD 1 t " + std::string(100000, 'x') + "\nTABLE t\n" + values + "\n" + many + "\nEND TABLE\n");
    HDT_PSD* psd = HDTLoadPSD(file.c_str(), nullptr);
    ASSERT_NE(psd, nullptr);
    HDT_TABLE* tables = HDTLoadTable(file.c_str(), psd);
    ASSERT_NE(tables, nullptr);
    // The 300000 sevens form a single number, held at the largest int, and the second line adds
    // 20000 ones.
    EXPECT_EQ(tables->count, 20001);
    EXPECT_EQ(tables->values[0], 2147483647);
    EXPECT_EQ(tables->values[20000], 1);
    FILE* fp = fopen(file.c_str(), "r");
    HDT_ENTRY e{};
    // "PSD 1 t " is 8 characters, then come 100000 and the line feed; the stored text lacks only
    // the line feed.
    EXPECT_EQ(HDTFindEntry(fp, "PSD", &e), 100009);
    EXPECT_EQ(strlen(e.line), 100008u);
    free(e.line);
    fclose(fp);
    HDTClearPSD(psd);
    HDTClearTable(tables);
}

TEST(HdtInput, NulBytesEndTheLinesText)
{
    using namespace std::string_literals;
    // The s suffix makes a std::string of the full length; as a plain C string the content would
    // end at the first NUL. What remains of the lines is "PSD 1 ta", "PSD" and, in the block, "1
    // 2".
    HdtFile file("PSD 1 ta\0ble junk\nPSD\0 2 x\nTABLE ta\n1 2\0 3 4\n5\nEND TABLE\n"s);
    // Two PSD lines and one block: the validator accepts the bare keyword, while the loader below
    // drops that line for its missing values.
    EXPECT_EQ(HDTValidate(file.c_str()), 3);
    HDT_PSD* psd = nullptr;
    EXPECT_EQ(Stderr([&] { psd = HDTLoadPSD(file.c_str(), nullptr); }),
              "Cannot get PSD_NUMBER value!\nCannot get PSD_TABLENAME value!\n");  // the second line reads "PSD"
    ASSERT_NE(psd, nullptr);
    EXPECT_STREQ(psd->tablename, "ta");
    EXPECT_EQ(psd->next, nullptr);
    HDTClearPSD(psd);
    EXPECT_EQ(FindTable(file, "ta").values, (std::vector<int>{1, 2, 5}));
}

TEST(HdtInput, BinaryFileAndDirectoryGiveClearResults)
{
    std::string junk;
    // 37 is odd, so 256 steps run through all byte values once; the 4096 bytes hold each of them
    // 16 times, NUL and line feed included.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) % 256);
    HdtFile file("PSD 1 t\n" + junk + "\nPSD 2 u\n");
    HDT_PSD* psd = nullptr;
    // The messages about the junk are discarded; what counts is that the device in front of it is
    // still loaded.
    Stderr([&] { psd = HDTLoadPSD(file.c_str(), nullptr); });
    ASSERT_NE(psd, nullptr);
    EXPECT_STREQ(psd->name, "PSD 1");
    HDTClearPSD(psd);
    const std::string& dir = file.Root().Dir();
    EXPECT_EQ(Stderr([&] { psd = HDTLoadPSD(dir.c_str(), nullptr); }), "Cannot open filename \"" + dir + "\"!\n");
    EXPECT_EQ(psd, nullptr);
    HDT_ENTRY entries[2];
    EXPECT_EQ(Stdout([&] { EXPECT_EQ(HDTListEntry(dir.c_str(), entries, 2), -1); }),
              "HDTListEntry: Cannot open file '" + dir + "'!\n");
    // The file is opened even when there are no devices, so the error is still reported.
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(HDTLoadTable(dir.c_str(), nullptr), nullptr); }),
              "Cannot open filename \"" + dir + "\"!\n");
}
