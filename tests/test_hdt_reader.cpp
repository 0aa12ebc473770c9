// The one reader of the HDT file as the display, serial and drive modules use
// it: which lines a module's keywords claim, how they are split, when reading
// stops; and the decimal parse that every reader shares.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hdt_reader_internal.h"
#include "numbers_internal.h"
#include "hdt_fixture.h"

using hdttest::HdtFile;

namespace {

constexpr hdt::LineLayout kKeywords[] = {{"USB", "a"}, {"LCD", "b"}};
const hdt::ModuleLines kLines{"a test", hdt::kSepModule, kKeywords};

// Every line read, as "<keyword index>:<field>|<field>|...".
std::vector<std::string> ReadAll(const std::string& path, size_t stopAfter = 1000)
{
    std::vector<std::string> seen;
    hdt::ReadModuleLines(path.c_str(), kLines, [&](size_t keyword, const hdt::Fields& fields) {
        std::string text = std::to_string(keyword) + ":";
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) text += '|';
            text.append(fields[i]);
        }
        seen.push_back(text);
        return seen.size() < stopAfter;
    });
    return seen;
}

}  // namespace

TEST(HdtReader, ModuleLinesAreClaimedByTheirKeywordAndSplitAtTheModulesSeparators)
{
    HdtFile file(std::string("USB 1 Board\n"
                             "  USB 2 indented\n"  // the keyword must start the line
                             "USBX 3 longer\n"     // a longer word that begins with it is claimed
                             "# USB 4 comment\n"
                             "LCD 0\t1  0 1\r\n"  // a tab stays in its field; a CRLF line end is the line's end
                             "TABLE t\n1\nEND TABLE\n") +
                 std::string("USB 5 a\0b c\n", 12));  // the text ends at a NUL byte
    EXPECT_EQ(ReadAll(file.Path()),
              (std::vector<std::string>{"0:USB|1|Board", "0:USBX|3|longer", "1:LCD|0\t1|0|1", "0:USB|5|a"}));
}

TEST(HdtReader, AModuleStopsTheReadingAndAMissingFileIsSaidSo)
{
    HdtFile file("USB 1 a\nUSB 2 b\nUSB 3 c\n");
    std::vector<std::string> seen;
    auto stopAtSecond = [&seen](size_t, const hdt::Fields& fields) {
        seen.emplace_back(fields.at(1));
        return seen.size() < 2;
    };
    EXPECT_EQ(hdt::ReadModuleLines(file.c_str(), kLines, stopAtSecond), hdt::ReadResult::Stopped);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));

    auto none = [](size_t, const hdt::Fields&) { return true; };
    EXPECT_EQ(hdt::ReadModuleLines((file.Path() + ".gone").c_str(), kLines, none), hdt::ReadResult::CannotOpen);
    // A folder reads as a file without lines, as the modules have always taken it.
    EXPECT_EQ(hdt::ReadModuleLines(file.Root().Dir().c_str(), kLines, none), hdt::ReadResult::Done);
}

TEST(HdtReader, TheDecimalParseOfEveryReader)
{
    struct Case {
        const char* text;
        int value;
        size_t length;
        bool digits;
    } cases[] = {
        {"095", 95, 3, true},
        {"-12x", -12, 3, true},
        {"+7", 7, 2, true},
        {"abc", 0, 0, false},
        {"-", 0, 0, false},
        {"", 0, 0, false},
        {" 5", 0, 0, false},
        {"2147483647", INT_MAX, 10, true},
        {"99999999999", INT_MAX, 11, true},
        {"-2147483648", INT_MIN, 11, true},
        {"-99999999999", INT_MIN, 12, true},
    };
    for (const Case& c : cases) {
        talvik::Decimal d = talvik::ReadDecimal(c.text);
        EXPECT_EQ(d.value, c.value) << c.text;
        EXPECT_EQ(d.length, c.length) << c.text;
        EXPECT_EQ(d.digits, c.digits) << c.text;
        EXPECT_EQ(hdt::ParseDecimal(c.text), c.value) << c.text;
    }
}

TEST(HdtReader, ModuleLineRulesSayWhatTheModuleDoes)
{
    // The path scan's rule for a USB line's interface.
    const struct {
        const char* line;
        int interface;
        bool usable;
    } usb[] = {{"USB 1 Board", 1, true}, {"USB 4 x", 4, true},      {"USB -1 Board", -1, false},
               {"USB 5 Gps", 5, false},  {"USB two Gps", 0, false}, {"USB", 0, false}};
    for (const auto& c : usb) {
        SCOPED_TRACE(c.line);
        const hdt::Fields f = hdt::Split(c.line, hdt::kSepModule);
        EXPECT_EQ(hdt::UsbInterface(f), c.interface);
        const hdt::LineNote note = hdt::CheckUsbLine(f);
        EXPECT_EQ(note.unusable, !c.usable);
        EXPECT_EQ(note.stops, !c.usable);
    }
    // The drive set-up's VOMEGA parameters: each held to a byte, with a message for each one held.
    const hdt::VomegaGains g = hdt::ReadVomega(hdt::Split("VOMEGA 300 -5 255 0", hdt::kSepModule));
    EXPECT_EQ(std::vector<int>(g.value, g.value + 4), (std::vector<int>{255, 0, 255, 0}));
    EXPECT_EQ(g.held, (std::vector<std::string>{"VOMEGA Vv = 300 is outside 0 to 255; held at 255\n",
                                                "VOMEGA Vw = -5 is outside 0 to 255; held at 0\n"}));
    EXPECT_TRUE(hdt::ReadVomega(hdt::Split("VOMEGA 75 65 45", hdt::kSepModule)).held.empty());
}
