// hdtcheck on fixture files: what it reports and its exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "hdt_fixture.h"
#include "testkit.h"

using hdttest::HdtFile;

namespace {

// Exit status and both output streams of one hdtcheck run, kept apart because the tests expect the
// report on standard output and the library's own messages on standard error. The statuses
// expected here are 0 when everything is found, 1 when the file has problems and 2 when there is
// no file to check or the arguments are wrong.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the built hdtcheck program as a child process, so that its real exit status is tested along
// with its text. `args` follow the program's path; an empty list makes hdtcheck take its default
// file.
Outcome Check(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{testkit::BinPath("hdtcheck")};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Child child(argv);
    // Waited for before the streams are read, so that a run that ends within the 20 seconds is
    // judged on its whole output.
    int status = child.Wait(std::chrono::seconds(20));
    return {status, child.Output(), child.Stderr()};
}

// Plain substring search: an expected part matches anywhere in the text, so the line breaks and
// leading blanks inside a part are what tie it to the start or end of a line.
bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const std::string kDevices =
    "LCD 0 1 0 1\nUSB 1 ttyUSB0\nPSD 1 PSD_TableLeft\nPSD 2 PSD_TableFront\nPSD 3 PSD_TableRight\n";
// A PSD table of 128 distances on one value line: `first`, then 2 mm less each.
std::string PsdBlock(const std::string& name, int first, int count = 128)
{
    std::string text = "TABLE " + name + "\n";
    // Each number is followed by a blank, the last one too, so that a later test can find a value
    // as " 46 ". From 300, value 128 is 300 - 2 * 127 = 46, so a full table stays above zero.
    for (int i = 0; i < count; ++i) text += std::to_string(first - 2 * i) + " ";
    return text + "\nEND TABLE\n";
}
// The three tables start 1 mm apart, so their contents differ while each keeps 128 values within
// the range of a PSD.
const std::string kLeft = PsdBlock("PSD_TableLeft", 300);
const std::string kFront = PsdBlock("PSD_TableFront", 299);
const std::string kRight = PsdBlock("PSD_TableRight", 298);

}  // namespace

TEST(HdtCheck, FileWhereEverythingIsFound)
{
    int values[128];
    for (int i = 0; i < 128; ++i) values[i] = 300 - i * 2;
    // MOTOR 1 and SERVO 1 name the same table, which must be found for both. The six entries
    // reported below are the four device lines and the two TABLE blocks.
    HdtFile file("PSD 1 PSD_TableLeft\nMOTOR 1 lin\nSERVO 1 0 255 lin\nCAM \"front\" 2A 1 320 240\n" +
                 hdttest::RangecalBlock("PSD_TableLeft", values) + "TABLE lin\n0 1\nEND TABLE\n");
    Outcome r = Check({file.Path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Validation: 6 entries\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "line 4: CAM \"front\" accepted\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "PSD 1: table \"PSD_TableLeft\" found (128 values)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "SERVO 1: table \"lin\" found (2 values)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Result: every entry and table is found\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "Warnings:")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(HdtCheck, BlocksInTheWrongOrderAreExplained)
{
    HdtFile file(kDevices + kFront + kLeft + kRight);
    Outcome r = Check({file.Path()});
    EXPECT_EQ(r.status, 1);
    // The display's line is the display's, not invalid; only HDTValidate's own list leaves it out.
    EXPECT_TRUE(Has(r.out, "Validation: 6 entries\n  (HDTValidate, which knows only TABLE, PSD, SERVO, MOTOR, ENCODER, "
                           "IRTV, CAM, ADC and COM,\n   returns -1 at line 1, \"LCD 0 1 0 1\", a line read by the "
                           "display)\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "  line 1: LCD read by the display\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "PSD 1: table \"PSD_TableLeft\" found (128 values)\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "PSD 2: table \"PSD_TableFront\" missing: its TABLE block (line 6) stands before "
                           "\"PSD_TableLeft\" (line 9), which the search found first for PSD 1"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "PSD 3: table \"PSD_TableRight\" missing: the search for \"PSD_TableFront\" had already "
                           "read to the end of the file\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "put them in the order the PSD lines name them: PSD_TableLeft, PSD_TableFront, "
                           "PSD_TableRight\n"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "Result: 2 problems\n")) << r.out;
    // The library's own messages come through on standard error.
    EXPECT_TRUE(Has(r.err, "Cannot find table \"PSD_TableFront\" for Device \"PSD 2\"!\n")) << r.err;
}

TEST(HdtCheck, DroppedEntriesAndMissingTables)
{
    // `report` holds parts that must appear in the output, not the whole of it; neither their
    // order nor any further lines are checked.
    struct Case {
        std::string text;
        std::vector<std::string> report;
    } cases[] = {
        {"PSD 1\nDRIVE base OMNI 1 2 \"a\" \"b\" \"c\"\n",
         {"line 1: PSD entry dropped: Cannot get PSD_TABLENAME value!\n",
          "line 2: DRIVE entry dropped: Cannot get DRIVE_ENC4 value!\n", "Result: 2 problems\n"}},
        {"CAM front 1 2 3 4\n",
         {"line 1: CAM entry dropped: Cannot get CAM_LABEL value!; Cannot get CAM_REGADDR value!; Cannot get "
          "CAM_UCB1400IO value!; Cannot get CAM_WIDTH value!; Cannot get CAM_HEIGHT value!\n"}},
        {"PSD 1 t\nTABLE t\n1 2\nEND\n3\n",
         {"PSD 1: table \"t\" missing: its TABLE block (line 2) has no \"END TABLE\" line before the end of the file\n",
          "line 4: this END line does not close TABLE block \"t\"",
          "line 2: TABLE block \"t\" has no \"END TABLE\" line", "Result: 1 problem\n"}},
        // The drive set-up's own DRIVE layout is not a dropped device entry.
        {"ENCODER 1 3500\nDRIVE 90 600 1 0\n",
         {"line 2: DRIVE read by the drive set-up (its numbers), not a DRIVE device entry\n",
          "Result: every entry and table is found\n"}},
        {"MOTOR 1 nowhere\n", {"MOTOR 1: table \"nowhere\" missing: there is no TABLE block of that name\n"}},
        // A CRLF file reads as its lines, as every reader of the library reads it.
        {"USB 1 Board\r\nPSD 1 t\r\nTABLE t\r\nEND TABLE\r\n",
         {"line 1: USB read by the serial paths\n", "PSD 1: table \"t\" found (0 values)\n"}},
        // An interface outside 1 to 4 stops the path scan: the board's line after it is never read.
        {"USB -1 Board\nUSB 1 Board\n",
         {"line 1: USB read by the serial paths, which cannot use it: interface -1 is not 1 to 4: the path scan "
          "stops at this line, so no USB line after it is read\n",
          "line 2: USB not read: the serial paths stopped reading at line 1\n", "Result: 2 problems\n"}},
        // Controller parameters are one byte each: held to 0 to 255, as the drive set-up sends them.
        {"VOMEGA 300 -5 45 10\n",
         {"line 1: VOMEGA read by the drive set-up: VOMEGA Vv = 300 is outside 0 to 255; held at 255; VOMEGA "
          "Vw = -5 is outside 0 to 255; held at 0\n",
          "Result: every entry and table is found\n"}},
        {"  PSD 1 t\nPDS 2 t\nPSD 3 t\nPSD 3 t\nTABLE t\nEND TABLE\n",
         {"line 1: blanks before PSD: no loader reads", "line 2: no reader of the library takes this line",
          "line 4: a second PSD named \"PSD 3\" (first on line 3)", "PSD 3: table \"t\" found (0 values)\n"}},
    };
    for (const Case& c : cases) {
        HdtFile file(c.text);
        Outcome r = Check({file.Path()});
        // The expected status comes from the report itself: 1 - 1 = 0 when it says that everything
        // is found, otherwise 1. This checks that status and text agree; which of the two a case
        // should give is fixed only where its parts include the "Result:" line.
        EXPECT_EQ(r.status, 1 - static_cast<int>(Has(r.out, "every entry and table is found"))) << c.text;
        for (const std::string& part : c.report) EXPECT_TRUE(Has(r.out, part)) << part << "\n--- in:\n" << r.out;
    }
}

TEST(HdtCheck, DefaultFileAndUnreadableFile)
{
    testkit::TempRoot root;
    // Run before the root has an HDT file, so the default path is tried and named in the message;
    // the same call succeeds once WriteHdt has put the file there.
    Outcome none = Check({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(Has(none.out, "cannot read \"" + root.Path("/home/pi/talvik/bin/hdt.txt") + "\"")) << none.out;
    root.WriteHdt(kDevices + kLeft + kFront + kRight);
    Outcome r = Check({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "File: " + root.Path("/home/pi/talvik/bin/hdt.txt") + "\n")) << r.out;
    // Status 2, although the module line reader takes a folder as a file without lines.
    EXPECT_EQ(Check({root.Dir()}).status, 2);  // a directory
    EXPECT_EQ(Check({"a", "b"}).status, 2);
}

// A table that the PSD lookup cannot use as meant, or that holds a value no
// sensor can give, is a problem of the file; so is a file the validator rejects
// for a line that no reader takes (here: random bytes).
TEST(HdtCheck, TablesThatDoNotFitTheirSensorAndRejectedFiles)
{
    std::string outside = PsdBlock("PSD_TableLeft", 300);
    // Value 17 is 300 - 2 * 16 = 268. The blanks in the pattern keep it from matching part of
    // another number, and + 1 steps over the first one. The pattern must occur: npos + 1 is 0, and
    // the replacement would then overwrite the word TABLE.
    outside.replace(outside.find(" 268 ") + 1, 3, "5000");  // value 17
    std::string negative = PsdBlock("PSD_TableLeft", 300);
    negative.replace(negative.find(" 46 ") + 1, 2, "-4");  // value 128
    std::string noise;
    unsigned seed = 12345;
    // The fixed seed gives the same bytes on every run. Unsigned arithmetic wraps without
    // undefined behaviour, and the shift takes higher bits because the low bits of such a
    // generator repeat after short periods. NUL bytes and line ends may be among the bytes.
    for (int i = 0; i < 16384; ++i) noise += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    // Here the status is written out for each case, because a table can be found and still be a
    // problem. Problems count per sensor: two PSD lines sharing one table with a bad value give
    // two.
    struct Case {
        std::string text;
        int status;
        std::vector<std::string> report;
    } cases[] = {
        {"PSD 1 PSD_TableLeft\n" + PsdBlock("PSD_TableLeft", 300, 108),
         1,
         {"PSD 1: table \"PSD_TableLeft\" found (108 values)\n",
          "    its size does not fit a PSD: the PSD lookup takes 128 values (one for each 32 raw steps), so with "
          "108 it gives wrong distances\n",
          "Result: 1 problem\n"}},
        {"PSD 1 PSD_TableLeft\nPSD 2 PSD_TableLeft\n" + outside,
         1,
         {"PSD 1: table \"PSD_TableLeft\" found (128 values)\n",
          "    1 value outside a PSD's range of 0 to 999 mm (the first: 5000, value 17 of the table)\n",
          "Result: 2 problems\n"}},
        {"PSD 1 PSD_TableLeft\n" + negative,
         1,
         {"    1 value outside a PSD's range of 0 to 999 mm (the first: -4, value 128 of the table)\n"}},
        // Motors and servos have no size or range that the library gives their tables.
        {"MOTOR 1 m\nSERVO 1 0 255 m\nTABLE m\n-70000 1 2\nEND TABLE\n",
         0,
         {"SERVO 1: table \"m\" found (3 values)\n"}},
        {"PSD 1 PSD_TableLeft\n" + PsdBlock("PSD_TableLeft", 300) + "PDS 2 x\n \t\n  # a note\n",
         1,
         {"Validation: invalid line 5: PDS 2 x\n",
          "  line 5: no reader of the library takes this line, and the validator rejects it\n",
          "  line 6: no reader of the library takes this line, and the validator rejects it\n",
          "  line 7: no reader of the library takes this line, and the validator rejects it (a comment's \"#\" must "
          "be the line's first character)\n",
          "Result: 3 problems\n"}},
        {noise, 1, {"no reader of the library takes this line, and the validator rejects it\n", "more such lines\n"}},
    };
    for (const Case& c : cases) {
        HdtFile file(c.text);
        Outcome r = Check({file.Path()});
        EXPECT_EQ(r.status, c.status) << r.out;
        for (const std::string& part : c.report) EXPECT_TRUE(Has(r.out, part)) << part << "\n--- in:\n" << r.out;
    }
}

// The file that boardsim lays out for a robot root (the display, serial and
// drive lines, three sensors with the simulated sensor's tables) passes.
TEST(HdtCheck, TheSimulatedRobotsFilePasses)
{
    testkit::TempRoot root;
    const std::string dir = root.Path("/robot");
    testkit::Child::Options co;
    // Needed for the "quit" sent below.
    co.pipeStdin = true;
    testkit::Child board({testkit::BinPath("boardsim"), "--sysroot", dir}, co);
    // The file is relied on only after "ready"; without that line the rest of the test would have
    // nothing to check, hence the ASSERT.
    ASSERT_NE(board.ReadUntil("ready\n", std::chrono::seconds(10)).find("ready\n"), std::string::npos);
    board.Send("quit\n");
    EXPECT_EQ(board.Wait(std::chrono::seconds(5)), 0);

    // The path is passed explicitly because this robot root is a folder inside the test's own
    // root, where the default file would not be looked for.
    Outcome r = Check({dir + "/home/pi/talvik/bin/hdt.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Has(r.out, "invalid")) << r.out;
    EXPECT_TRUE(Has(r.out, "line 2: USB read by the serial paths\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "DRIVE read by the drive set-up (its numbers), not a DRIVE device entry\n")) << r.out;
    // Two of the three sensors are looked up by name; the second is covered by status 0, which a
    // missing table would turn into 1.
    for (const char* found : {"PSD 1: table \"PSD_TableLeft\" found (128 values)\n",
                              "PSD 3: table \"PSD_TableRight\" found (128 values)\n"})
        EXPECT_TRUE(Has(r.out, found)) << found << "\n--- in:\n" << r.out;
}
