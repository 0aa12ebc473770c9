// hdtcheck on fixture files: what it reports and its exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "test_hdt_fixture.h"
#include "testkit.h"

using hdttest::HdtFile;

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome Check(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{testkit::BinPath("hdtcheck")};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Child child(argv);
    int status = child.Wait(std::chrono::seconds(20));
    return {status, child.Output(), child.Stderr()};
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

const std::string kDevices =
    "LCD 0 1 0 1\nUSB 1 ttyUSB0\nPSD 1 PSD_TableLeft\nPSD 2 PSD_TableFront\nPSD 3 PSD_TableRight\n";
const std::string kLeft = "TABLE PSD_TableLeft\n1\nEND TABLE\n";
const std::string kFront = "TABLE PSD_TableFront\n2\nEND TABLE\n";
const std::string kRight = "TABLE PSD_TableRight\n3\nEND TABLE\n";

}  // namespace

TEST(HdtCheck, FileWhereEverythingIsFound)
{
    int values[128];
    for (int i = 0; i < 128; ++i) values[i] = 300 - i * 2;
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
    EXPECT_TRUE(Has(r.out, "Validation: invalid line 1: LCD 0 1 0 1\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "PSD 1: table \"PSD_TableLeft\" found (1 value)\n")) << r.out;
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
        {"PSD 1 t\nTABLE t\r\nEND TABLE\r\n",
         {"PSD 1: table \"t\" missing: there is no TABLE block of that name\n",
          "line 2: 2 line(s) end with a carriage return"}},
        {"  PSD 1 t\nPDS 2 t\nPSD 3 t\nPSD 3 t\nTABLE t\nEND TABLE\n",
         {"line 1: blanks before PSD: no loader reads", "line 2: no reader of the library takes this line",
          "line 4: a second PSD named \"PSD 3\" (first on line 3)", "PSD 3: table \"t\" found (0 values)\n"}},
    };
    for (const Case& c : cases) {
        HdtFile file(c.text);
        Outcome r = Check({file.Path()});
        EXPECT_EQ(r.status, 1 - static_cast<int>(Has(r.out, "every entry and table is found"))) << c.text;
        for (const std::string& part : c.report) EXPECT_TRUE(Has(r.out, part)) << part << "\n--- in:\n" << r.out;
    }
}

TEST(HdtCheck, DefaultFileAndUnreadableFile)
{
    testkit::TempRoot root;
    Outcome none = Check({});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(Has(none.out, "cannot read \"" + root.Path("/home/pi/talvik/bin/hdt.txt") + "\"")) << none.out;
    root.WriteHdt(kDevices + kLeft + kFront + kRight);
    Outcome r = Check({});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "File: " + root.Path("/home/pi/talvik/bin/hdt.txt") + "\n")) << r.out;
    EXPECT_EQ(Check({root.Dir()}).status, 2);  // a directory
    EXPECT_EQ(Check({"a", "b"}).status, 2);
}
