// The display's start-up, sizes, HDT lines, fonts, colours, mode word, event
// pump, release, its end under a program that goes on, and the cases without
// a display, on a private Xvfb; the size parsers on their own.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lcd_internal.h"
#include "touch_internal.h"

using namespace lcdtest;

namespace {

// Window size and the message of each screen set-up, one child per case.
struct SizeCase {
    const char* what;
    // Written to the HDT file before the case's child starts, so each LCDInit reads the lines of
    // its own case.
    std::string hdt;
    ScreenSetup screen;
    int width;
    int height;
    // True in the cases where no usable size is found: the start-up then takes 640x480 and prints
    // "Using HDMI..." once.
    bool hdmiMessage;
};

}  // namespace

// Runs LCDInit in one child per case and compares the size it stored, the size the server reports
// for the window and the printed text. The parent's process never opens the display, so no case
// inherits the globals of the one before.
TEST(LcdStartup, WindowSizeCases)
{
    // The two texts in each ScreenSetup are what fbset and xdpyinfo answer. With "LCD a 1 b 1" the
    // 800x600 of xdpyinfo beats the 480x320 of fbset; without an LCD line the fbset mode decides,
    // and a suffix such as "-60" is ignored. The mode with 300 digits must end in the 640x480
    // fallback, not in a damaged size.
    const SizeCase cases[] = {
        {"no LCD frame buffer", "SOLVEN x 14\n", Hdmi(), 640, 480, true},
        {"robot LCD", "SOLVEN x 14\n", RobotLcd(), 480, 320, false},
        {"full screen wins over the LCD",
         "LCD a 1 b 1\n",
         {"mode \"480x320\"", "dimensions:    800x600 pixels (200x150 millimeters)"},
         800,
         600,
         false},
        {"fbset with a refresh suffix", "", {"mode \"480x320-60\"", Hdmi().xdpyinfo}, 480, 320, false},
        {"fbset of another shape", "", {"geometry 1 2 3", Hdmi().xdpyinfo}, 640, 480, true},
        {"fbset of great length", "", {"mode \"" + std::string(300, '7') + "x320\"", Hdmi().xdpyinfo}, 640, 480, true},
        {"full screen but xdpyinfo says nothing usable", "LCD a 1 b 1\n", {"", "dimensions: none"}, 640, 480, true},
    };
    // One server serves all cases; the HDT file and the size commands' answers are replaced in the
    // loop, before the child that reads them is started.
    Robot robot("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.Root().WriteHdt(c.hdt);
        robot.SetScreen(c.screen);
        ChildResult r = RunInChild([] {
            // Status 3 marks a start-up that failed, so that it is not mistaken for a wrong size
            // further down.
            if (LCDInit() != 0) _exit(3);
            XWindowAttributes a;
            XGetWindowAttributes(gLCDHandle->display, gLCDHandle->window, &a);
            // The second LCDInit stands among the arguments, whose order of evaluation is not
            // fixed. That does no harm: on an open display it returns 1 and changes nothing, so
            // the sizes are the same before and after it.
            std::printf("size %dx%d window %dx%d init-again %d\n", gLCDHandle->width, gLCDHandle->height, a.width,
                        a.height, LCDInit());
        });
        ASSERT_EQ(r.status, 0) << r.err;
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_NE(r.out.find("size " + size + " window " + size + " init-again 1"), std::string::npos) << r.out;
        // The message has to match the case, and a second search from just behind the first hit
        // shows that it was not printed twice.
        size_t at = r.out.find("Using HDMI...\n");
        EXPECT_EQ(at != std::string::npos, c.hdmiMessage) << r.out;
        if (at != std::string::npos) {
            EXPECT_EQ(r.out.find("Using HDMI...", at + 1), std::string::npos);
        }
    }
}

// Checks which HDT lines count and what is left at its default. Without a usable line AUTOREFRESH
// is 1, RPi_ver 3 and the font size 14 with a character height of 19. In the last case "RPI four"
// holds no number and gives 0, and "LCDX x 0 x 7" counts as an LCD line, so its fifth token sets
// AUTOREFRESH to 7 and "Found LCD: " appears twice.
TEST(LcdStartup, HdtLinesOfTheDisplay)
{
    struct Case {
        const char* hdt;
        int autorefresh;
        int rpi;
        int fontSize;
        int charHeight;
        // True where the size is absent or not in the font table, for instance 16: the start-up
        // then says so and takes 14.
        bool sizeMessage;
        int foundLcd;  // times "Found LCD: " is printed
    } cases[] = {
        {"SOLVEN x 12\n", 1, 3, 12, 17, false, 0},
        {"# nothing of ours\n", 1, 3, 14, 19, true, 0},
        {"SOLVEN x 16\n", 1, 3, 14, 19, true, 0},
        {"SOLVEN x\n", 1, 3, 14, 19, true, 0},                   // no third token: no size
        {"SOLVENT y 8\nSOLVEN x 24\n", 1, 3, 24, 32, false, 0},  // the last line wins
        {"SOLVENT y 8\n", 1, 3, 8, 11, false, 0},                // a longer word counts
        {"LCD a 0 b 0\nSOLVEN x 10\n", 0, 3, 10, 15, false, 1},
        {"LCD a 0 b\nSOLVEN x 10\n", 1, 3, 10, 15, false, 1},            // too short for the fifth token
        {"LCD\tx 0 b 0\nRPI 4\nSOLVEN x 18\n", 1, 4, 18, 24, false, 1},  // a tab is no separator
        {"RPI four\nLCD x 0 x 0\nLCDX x 0 x 7\nSOLVEN x 8\n", 7, 0, 8, 11, false, 2},
    };
    Robot robot("");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hdt);
        robot.Root().WriteHdt(c.hdt);
        ChildResult r = RunInChild([] {
            LCDInit();
            // The line break in front keeps the state apart from whatever the start-up printed
            // last.
            std::printf("\nstate %d %d %d %d\n", AUTOREFRESH, RPi_ver, gLCDHandle->fontSize, gLCDHandle->charHeight);
        });
        ASSERT_EQ(r.status, 0) << r.err;
        char expect[80];
        std::snprintf(expect, sizeof expect, "state %d %d %d %d\n", c.autorefresh, c.rpi, c.fontSize, c.charHeight);
        EXPECT_NE(r.out.find(expect), std::string::npos) << r.out;
        // Both sides are truth values: the message must be there in the cases that expect it and
        // missing in the others.
        EXPECT_EQ(r.out.find("Invalid Font Size: Defaulting to 14..., choose 8, 10, 12, 14, 18 or 24\n") !=
                      std::string::npos,
                  c.sizeMessage);
        int found = 0;
        // Each search starts one character behind the last hit, so that every line is counted once
        // and the loop ends at npos.
        for (size_t at = r.out.find("Found LCD: \n"); at != std::string::npos; at = r.out.find("Found LCD: \n", at + 1))
            ++found;
        EXPECT_EQ(found, c.foundLcd) << r.out;
    }
}

// Checks that the font folder arrives at xset as a single argument even if the root's name is full
// of characters that mean something to a shell.
TEST(LcdStartup, FontFolderReachesXsetAsOneWord)
{
    Robot robot;
    // The space would split an unquoted word, the quote would end a quoted one, and the $(...)
    // part would create a file named pwned if a shell ever ran it.
    std::string root = robot.Root().Dir() + "/a b'$(touch pwned)";
    testkit::WriteFile(root + "/home/pi/talvik/bin/hdt.txt", "SOLVEN x 14\n");
    // The printf command repeats its format for each argument, so the log shows every argument in
    // its own brackets, and echo ends the line of one call. A folder split at its space would show
    // up as two pairs of brackets.
    robot.Stubs().Add("xset", "printf '[%s]' \"$@\" >> '" + robot.Stubs().Dir() + "/xset.log'; echo >> '" +
                                  robot.Stubs().Dir() + "/xset.log'");
    // Has to be set before LCDInit, which finds both the HDT file and the font folder below this
    // root.
    setenv("TALVIK_ROOT", root.c_str(), 1);
    ASSERT_EQ(LCDInit(), 0);
    EXPECT_EQ(robot.XsetLog(), "[fp+][" + root + "/usr/local/share/fonts/X11/100dpi/]\n[fp][rehash]\n");
    EXPECT_FALSE(testkit::FileExists("pwned"));
}

// The hint needs two things: a screen of at most 480 pixels in these cases, where 500 is already
// too wide, and an atom that some client has named on the server before.
TEST(LcdStartup, NoDecorationHintOnlyOnSmallScreensAndOnlyWithItsAtom)
{
    struct Case {
        const char* what;
        const char* dims;
        // If true, the test names the atom on the server before the child starts. Atoms last as
        // long as the server is not reset, and the robot's connection stays open, so the case
        // without the atom has to come first.
        bool internAtom;
        bool hint;
    } cases[] = {
        {"480 wide, no window manager named the atom", "dimensions: 480x320 pixels (1x1 millimeters)", false, false},
        {"500 wide", "dimensions: 500x320 pixels (1x1 millimeters)", true, false},
        {"480 wide", "dimensions: 480x320 pixels (1x1 millimeters)", true, true},
    };
    Robot robot;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.SetScreen({"", c.dims});
        if (c.internAtom) XInternAtom(robot.Conn(), "_MOTIF_WM_HINTS", False);
        XSync(robot.Conn(), False);
        ChildResult r = RunInChild([] {
            LCDInit();
            Display* d = gLCDHandle->display;
            // True asks for an existing atom only. With False this look-up would create the atom
            // itself, and the case without it would no longer show what LCDInit did.
            Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", True);
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (hints != None)
                XGetWindowProperty(d, gLCDHandle->window, hints, 0, 5, False, AnyPropertyType, &type, &format, &n,
                                   &after, &data);
            std::printf("hint %lu", n);
            if (n == 5) {
                // Xlib hands out 32-bit property items as an array of long, also where a long has
                // 64 bits, so the data must be read as long and not as a 32-bit type.
                auto* v = reinterpret_cast<long*>(data);
                std::printf(" %ld %ld %ld %ld %ld type-is-atom %d", v[0], v[1], v[2], v[3], v[4], type == hints);
            }
            if (data != nullptr) XFree(data);
        });
        ASSERT_EQ(r.status, 0) << r.err;
        // Cuts off the start-up messages in front of "hint" and compares the rest exactly. The
        // first number is the item count, so "hint 5 2 0 0 0 0" means five items: 2, 0, 0, 0 and
        // 0.
        EXPECT_EQ(r.out.substr(r.out.find("hint")), c.hint ? "hint 5 2 0 0 0 0 type-is-atom 1" : "hint 0");
    }
}

// Pins down what a program finds right after LCDInit: the record, the global cursor, the soft
// keys' colours, the black window and the attributes the server keeps for it.
TEST(LcdStartup, StateAfterStartupAndBackingStore)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    ASSERT_EQ(LCDInit(), 0);
    LCDHandle* h = gLCDHandle;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LCD_INITIAL, 1);
    EXPECT_EQ(gLCDEnabled, 1);
    EXPECT_EQ(LCDGetMode(), 0x1000);
    EXPECT_EQ(h->fontType, 2);
    EXPECT_EQ(h->fontVariation, 0);
    EXPECT_EQ(h->textOriginX, 10);
    // The first baseline lies one character height plus nearly half of one below the top. With the
    // height of 19 at size 14 that is 19 / 2 - 2 + 19 = 26 in integer arithmetic.
    EXPECT_EQ(h->textOriginY, h->charHeight / 2 - 2 + h->charHeight);
    EXPECT_EQ(gCurPosX, h->textOriginX);
    EXPECT_EQ(gCurPosY, h->textOriginY);
    EXPECT_EQ(h->list, nullptr);
    EXPECT_STREQ(MENUFONT, FONTBOLD);
    EXPECT_STREQ(FONTDEFAULT, "-adobe-courier-medium-r-normal--20-140-100-100-m-110-iso8859-1");
    EXPECT_EQ(IM_WIDTH, 160);
    EXPECT_EQ(IM_LENGTH, 120);
    // Unlabelled keys already carry their background colours, in the order red, green, yellow,
    // blue, with black text on all four.
    const unsigned long keys[4] = {kRed, kGreen, kYellow, kBlue};
    for (int k = 0; k < 4; ++k) {
        EXPECT_STREQ(h->menu[k].label, "");
        EXPECT_EQ(h->menu[k].bgColor.pixel, keys[k]);
        EXPECT_EQ(h->menu[k].fgColor.pixel, kBlack);
    }
    EXPECT_EQ(robot.Pixel(240, 160), kBlack);  // cleared at start-up
    XWindowAttributes a;
    ASSERT_NE(XGetWindowAttributes(robot.Conn(), robot.Win(), &a), 0);
    EXPECT_EQ(a.backing_store, Always);
    // The attributes are read through the robot's own connection, which selected no events on this
    // window, so your_event_mask is 0. The next check covers what all clients together selected,
    // which is where the library's choice shows.
    EXPECT_EQ(a.your_event_mask, 0);
    EXPECT_EQ(a.all_event_masks, 0x200006 | StructureNotifyMask);
    char* name = nullptr;
    // Xlib allocates the name, so the caller has to free it with XFree.
    ASSERT_NE(XFetchName(robot.Conn(), robot.Win(), &name), 0);
    EXPECT_STREQ(name, "Talvik7");
    XFree(name);

    LCDFBInfo info{};
    LCDGetFBInfo(&info);
    EXPECT_EQ(info.width, 480);
    EXPECT_EQ(info.height, 320);
    // The largest column and row count from zero, hence the - 1. For the rows at size 14: (320 -
    // 26) / 19 = 15 whole rows, so maxRow is 14.
    EXPECT_EQ(info.maxCol, (480 - 10) / h->charWidth - 1);
    EXPECT_EQ(info.maxRow, (320 - h->textOriginY) / h->charHeight - 1);
}

// What the window tells other clients, read with xprop as a window manager or a user would.
TEST(LcdStartup, WindowCarriesWhatXClientsRead)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    ASSERT_EQ(LCDInit(), 0);
    // Standard error is joined to the output, so that a complaint of xprop appears in the text
    // shown with a failed check.
    const std::string command =
        "xprop -id " + std::to_string(robot.Win()) +
        " WM_CLASS WM_NORMAL_HINTS WM_HINTS _NET_WM_PID WM_CLIENT_MACHINE WM_NAME _NET_WM_NAME WM_ICON_NAME 2>&1";
    // Stays empty if popen fails; every expected line is then reported as missing.
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
        pclose(p);
    }
    char host[256] = "";
    ASSERT_EQ(gethostname(host, sizeof host), 0);
    // Equal minimum and maximum sizes ask the window manager to keep the window at 480 by 320. The
    // process id and the host name are those of this test, because LCDInit ran in this very
    // process and not in a child.
    const std::string expected[] = {
        "WM_CLASS(STRING) = \"" + std::string(program_invocation_short_name) + "\", \"talvik\"",
        "program specified minimum size: 480 by 320",
        "program specified maximum size: 480 by 320",
        "Client accepts input or input focus: True",
        "_NET_WM_PID(CARDINAL) = " + std::to_string(getpid()),
        "WM_CLIENT_MACHINE(STRING) = \"" + std::string(host) + "\"",
        "WM_NAME(STRING) = \"Talvik7\"",
        "_NET_WM_NAME(UTF8_STRING) = \"Talvik7\"",
        "WM_ICON_NAME(STRING) = \"Talvik7\"",
    };
    for (const std::string& line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Follows a colour from its RGB number through the XColor and the current colours to pixels on the
// server and back.
TEST(LcdColours, ConversionAndNames)
{
    Robot robot;
    LCDInit();
    XColor c = LCDRGBtoXCol(0xFF8000);
    EXPECT_EQ(c.pixel, 0xFF8000UL);
    // XColor holds 16 bits per channel, so the 8-bit value is found in the upper byte.
    EXPECT_EQ(c.red >> 8, 0xFF);
    EXPECT_EQ(c.green >> 8, 0x80);
    EXPECT_EQ(c.blue, 0);
    const struct {
        const char* name;
        unsigned long rgb;
    } named[] = {{"black", kBlack}, {"white", kWhite},   {"red", kRed},
                 {"green", kGreen}, {"yellow", kYellow}, {"blue", kBlue}};
    for (const auto& n : named) EXPECT_EQ(LCDGetColorFromName(n.name).pixel, n.rgb) << n.name;

    LCDSetColor(0x102030, 0x405060);
    EXPECT_EQ(gLCDHandle->fgColor.pixel, 0x102030UL);
    EXPECT_EQ(gLCDHandle->bgColor.pixel, 0x405060UL);
    EXPECT_EQ(gLCDHandle->transparent, 16);

    // The far edges do not belong to the area: from 0 to 10 the pixels 0 to 9 are filled, and
    // column 10 and row 10 stay black.
    LCDAreaRaw(0, 0, 10, 10, LCDRGBtoXCol(0xFF8000));
    EXPECT_EQ(robot.Pixel(0, 0), 0xFF8000UL);
    EXPECT_EQ(robot.Pixel(9, 9), 0xFF8000UL);
    EXPECT_EQ(robot.Pixel(10, 9), kBlack);
    EXPECT_EQ(robot.Pixel(9, 10), kBlack);
    EXPECT_EQ(LCDGetPixel(5, 5), 0xFF8000);
}

// The X server refuses to read pixels outside a window or from an unmapped one. LCDGetPixel has to
// turn that refusal into white and the program has to go on.
TEST(LcdColours, PixelReadBackOutsideOrUnmappedIsWhite)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    LCDInit();
    LCDRefresh3();
    for (const auto& p : {std::pair{-5, -5}, {490, 0}, {0, 330}, {100000, 5}})  // beyond the 1-pixel border
        EXPECT_EQ(LCDGetPixel(p.first, p.second), 0xFFFFFF);
    // The window itself is black, so this shows that a good read after the refused ones gives the
    // real pixel and not white again.
    EXPECT_EQ(LCDGetPixel(0, 0), 0x000000);
    XUnmapWindow(gLCDHandle->display, gLCDHandle->window);
    EXPECT_EQ(LCDGetPixel(0, 0), 0xFFFFFF);
    // The refused reads must leave no error noted in the record.
    EXPECT_EQ(gLCDHandle->xError, 0);
}

// A font call that fails returns 1 and leaves the font in use; a message about the same missing
// font is printed once, not at every try. The cases share one display and run in order, so the
// only one that changes the font stands last.
TEST(LcdFonts, ChoiceAndTheMessages)
{
    Robot robot;
    LCDInit();
    LCDHandle* h = gLCDHandle;
    // Font ids are compared rather than sizes, because another font of the same size would
    // otherwise pass unnoticed.
    const Font startFont = h->font->fid;
    struct Case {
        const char* what;
        std::function<int()> call;
        // For the unknown name this is the sum of two calls, 1 + 1, while the expected text holds
        // its message a single time.
        int result;
        const char* err;
        bool fontChanges;
    } cases[] = {
        {"size not in the table", [] { return LCDSetFontSize(16); }, 1,
         "invalid font size, please select from : 8, 10, 12, 14, 18, 24\n", false},
        {"family 3", [] { return LCDSetFont(3, 0); }, 1, "invalid fontType received 3\n", false},
        {"unknown font name, twice", [] { return LCDSetFontRaw("-no-such-font-") + LCDSetFontRaw("-no-such-font-"); },
         2, "Cannot load font -no-such-font-\n", false},
        {"helvetica bold", [] { return LCDSetFont(0, 1); }, 0, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(h->font->fid != startFont, c.fontChanges);
    }
    EXPECT_EQ(h->fontType, 0);
    EXPECT_EQ(h->fontVariation, 1);
    EXPECT_EQ(h->fontSize, 14);
    char* name = nullptr;
    unsigned long atom = 0;
    // The font's XA_FONT property is the atom of its full name, so it shows which font the server
    // really opened, independent of fontType and fontVariation.
    ASSERT_TRUE(XGetFontProperty(h->font, XA_FONT, &atom));
    name = XGetAtomName(h->display, atom);
    EXPECT_NE(strcasestr(name, "-helvetica-bold-r-"), nullptr) << name;
    XFree(name);

    // A stored size that is not in the table stops LCDSetFont.
    h->fontSize = 9;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LCDSetFont(2, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "invalid font size, please select from : 8, 10, 12, 14, 18, 24\n");
    // Puts a valid size back in place of the 9 set above. The pattern in the message expected
    // further down is built from this size: 24 points appear there as 240 tenths.
    EXPECT_EQ(LCDSetFontSize(24), 0);
    // The cell is as high as the font's greatest ascent and descent together and as wide as its
    // letter "a".
    EXPECT_EQ(h->charHeight, h->font->max_bounds.ascent + h->font->max_bounds.descent);
    EXPECT_EQ(h->charWidth, XTextWidth(h->font, "a", 1));
    EXPECT_GT(h->charHeight, 25);

    // A server without the 100-dpi folder lists no times font: the font stays, one message.
    XSetFontPath(robot.Conn(), nullptr, 0);  // the server's default path
    int n = 0;
    char** path = XGetFontPath(robot.Conn(), &n);
    // Holds pointers into the list in path, not copies, so path may be freed only after
    // XSetFontPath has used them.
    std::vector<char*> misc;
    for (int i = 0; i < n; ++i)
        if (std::strstr(path[i], "100dpi") == nullptr) misc.push_back(path[i]);
    XSetFontPath(robot.Conn(), misc.data(), static_cast<int>(misc.size()));
    XFreeFontPath(path);
    XSync(robot.Conn(), False);
    // LCDSetFont has to find its font before it gives up the current one: after two failed calls
    // this id and fontType 0 must still be in place, and text must still be drawn.
    const Font kept = h->font->fid;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LCDSetFont(1, 1), 1);
    EXPECT_EQ(LCDSetFont(1, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No font matches -*-times-bold-r-*-*-*-240-100-100-*-*-*\n");
    EXPECT_EQ(h->font->fid, kept);
    EXPECT_EQ(h->fontType, 0);
    LCDSetPrintf(0, 0, "still drawn");
    EXPECT_GT(robot.Count(0, 0, 200, 40, kWhite), 0);
}

// Checks how LCDSetMode adds and takes away bits. In the fourth case 0x97 sets 0x80, 0x10, 0x04,
// 0x02 and 0x01; the second value, 0x8500, moved down by eight bits is 0x85 and removes 0x80, 0x04
// and 0x01. What remains is 0x12 on top of 0x1000.
TEST(LcdMode, SetClearAndReset)
{
    Robot robot;
    LCDInit();
    struct Case {
        std::vector<int> sets;
        // LCDResetMode replaces the whole word and keeps the low byte of its argument: 0x1234
        // gives 0x34, and 0x1000 is gone too.
        int reset;  // -1: none
        int mode;
    } cases[] = {
        {{}, -1, 0x1000},
        {{0x18, 0x800}, -1, 0x1000},
        {{0x1010}, -1, 0x1000},
        {{0x97, 0x8000 | 0x100 | 0x400}, -1, 0x1012},
        {{0x08, 0x200}, -1, 0x1008},
        {{}, 0x1234, 0x34},
    };
    for (const auto& c : cases) {
        // Every case starts from the mode word that LCDInit leaves, whatever the case before did
        // to it.
        gLCDHandle->mode = 0x1000;
        for (int s : c.sets) LCDSetMode(s);
        if (c.reset >= 0) LCDResetMode(c.reset);
        EXPECT_EQ(LCDGetMode(), c.mode);
    }
}

// A press reaches the globals when LCDRefresh3 empties the event queue, so the pump runs between
// the touch and the checks.
TEST(LcdEvents, PressesAreStored)
{
    Robot robot;
    LCDInit();
    LCDRefresh3();
    for (unsigned button : {1U, 3U}) {
        robot.Touch(100, 200, button);
        LCDRefresh3();
        EXPECT_EQ(gMousePosX, 100);
        EXPECT_EQ(gMousePosY, 200);
        EXPECT_EQ(gMouseButton, static_cast<int>(button));
    }
}

// The child loops on KEYGet and never ends by itself, so status 0 can only come from the library's
// answer to the close request, given inside the wait.
TEST(LcdEvents, WindowManagerCloseEndsWithStatusZero)
{
    Robot robot;
    ChildCase child([] {
        for (;;) KEYGet();
    });
    Window w = robot.Win();
    // Without a window there would be nothing to close, and waiting for the endless child would be
    // pointless.
    ASSERT_NE(w, 0U);
    testkit::CloseWindow(robot.Conn(), w);
    ChildResult r = child.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
}

// Runs in a child because LCDInit ends the process itself here, which would take the whole test
// program with it.
TEST(LcdStartup, NoHdtFileEndsWithStatusOne)
{
    Robot robot("");
    ChildResult r = RunInChild([] { LCDInit(); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "No HDT file present\n");
}

// Every display call while there is no display must return without touching
// the missing connection or record.
namespace {

// Return values are ignored on purpose: what counts is that each call comes back. A call that
// touched the missing record would crash the child, and the line printed at the end would be
// missing. A new display call belongs in this list.
void CallEverything()
{
    XColor c{};
    LCDTextStyle style{};
    std::snprintf(style.fontName, sizeof style.fontName, "%s", "fixed");
    int a = 0, b = 0;
    LCDFBInfo info{};
    LCDSetColor(1, 2);
    LCDSetColorRaw(c, c, 1);
    LCDSetFontRaw("fixed");
    LCDSetFont(0, 0);
    LCDSetFontSize(12);
    LCDAreaRaw(0, 0, 5, 5, c);
    LCDGetPixelRaw(1, 1);
    LCDSetMode(8);
    LCDResetMode(0);
    LCDGetMode();
    LCDNeedRefresh();
    LCDRefresh3();
    LCDGetFBInfo(&info);
    LCDSetPrintf(1, 1, "x");
    LCDPrintfFont(style, "x");
    LCDSetPrintfFont(1, 1, style, "x");
    LCDSetPos(1, 1);
    LCDGetPos(&a, &b);
    LCDClear();
    LCDMenu("a", "b", "c", "d");
    LCDMenuI(1, "a", 0, 0);
    LCDMenuIRaw(0, "a", c, c);
    LCDMenuItem(1);
    LCDDrawMenu();
    LCDFrame(0, 0, 1, 1, c);
    LCDPixel(1, 1, 0);
    LCDPixelRaw(1, 1, c);
    LCDGetPixel(1, 1);
    LCDPixelInvertRaw(c);
    LCDPixelInvert(1, 1);
    LCDLine(0, 0, 1, 1, 0);
    LCDLineInvert(0, 0, 5, 5);
    LCDArea(0, 0, 5, 5, 0, 1);
    LCDAreaInvert(0, 0, 5, 5);
    LCDCircle(5, 5, 3, 0, 1);
    LCDCircleInvert(5, 5, 3);
    LCDTextBar(1, 1, 5, 50, c);
    KEYRead();
    KEYReadXY(&a, &b);
    KEYSetTM(4);
    // A release without a display must return as well, and the LCDPrintf after it then goes to
    // standard output.
    LCDRelease();
    LCDPrintf("printed %d\n", 42);
    // The child may end through _exit, which does not write out buffered text, and the parent
    // looks for "printed 42".
    std::fflush(stdout);
}

}  // namespace

// The child's status tells where it stopped: 3 means wrong state after the failed start, 4 means
// KEYGet returned, and the expected 1 means the wait ended the process because no touch can ever
// come.
TEST(LcdNoDisplay, WithoutAnXServerCallsReturnAndWaitsEnd)
{
    testkit::TempRoot root;
    root.WriteHdt("SOLVEN x 14\n");
    testkit::StubBin stubs;
    stubs.Add("xset", "exit 1");
    stubs.Add("fbset", "exit 1");
    stubs.Add("xdpyinfo", "exit 1");
    // Removed in the test's own process, before the child that inherits the environment is
    // started.
    unsetenv("DISPLAY");
    ChildResult r = RunInChild([] {
        if (LCDInit() != -1 || LCD_INITIAL != 0 || gLCDEnabled != 0) _exit(3);
        CallEverything();
        KEYGet();  // can never return: ends the process
        _exit(4);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No display detected. \n\n<<<<<<<  Run on LCD screen or in Remote Desktop!!!  >>>>>>>>>\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("printed 42\n"), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this message has to
    // be the first thing on standard error.
    EXPECT_EQ(r.err.rfind("Cannot open the display\n", 0), 0U);
}

// LCD_INITIAL stays 1 after a release while the record is gone, so it does not tell whether a
// display is open now; gLCDHandle and gLCDEnabled do. The calls must not open the display again by
// themselves, and a wait ends the process as it does without a server.
TEST(LcdNoDisplay, AfterReleaseCallsReturnAndWaitsEnd)
{
    Robot robot;
    ChildResult r = RunInChild([] {
        LCDInit();
        LCDRelease();
        if (gLCDHandle != nullptr || gLCDEnabled != 0 || LCD_INITIAL != 1) _exit(3);
        CallEverything();
        int x = 0, y = 0;
        KEYGetXY(&x, &y);
        _exit(4);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("printed 42\n"), std::string::npos);
}

TEST(LcdStartup, MachineWithoutFbsetSaysNothingAndMessagesReachAFileAtOnce)
{
    // A PATH with the stand-ins and grep, but no fbset at all.
    Robot robot("LCD a 0 b 1\nSOLVEN x 14\n");
    const std::string bin = robot.Stubs().Dir();
    std::filesystem::remove(bin + "/fbset");
    std::filesystem::create_symlink("/usr/bin/grep", bin + "/grep");
    const char* oldPath = std::getenv("PATH");
    // Copied into a string before PATH changes, because setenv may invalidate the pointer that
    // getenv returned.
    const std::string saved = oldPath != nullptr ? oldPath : "";
    setenv("PATH", bin.c_str(), 1);
    ChildResult r = RunInChild([] {
        LCDInit();
        // Standard output is a file here: the start-up's message lines are in it already.
        struct stat st {};
        // Nothing is flushed before this check. Text still held in the program's buffer would
        // leave the file empty, and status 5 reports that.
        if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) _exit(5);
    });
    // The environment belongs to the whole test process, so later tests need the old PATH back.
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("fbset"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Found LCD"), std::string::npos) << r.out;
}

// The size commands' text as the start-up reads it: only what is there, from
// the first 99 characters.
TEST(LcdSizes, ParsersTakeOnlyWhatTheTextHolds)
{
    // Pushes the end of a text past the 99 characters that are read. The 11 characters up to the 3
    // of the height plus 90 blanks make 101, so the "20" behind them is never seen. In the
    // dimensions text 26 + 90 = 116 hides the millimetres in the same way.
    const std::string pad(90, ' ');
    const struct {
        const char* what;
        // The parsers work on plain text, so no display is needed. A number that is missing gives
        // 0, a suffix such as "-60" is left out, and a number too large for an int becomes the
        // largest int.
        std::string text;
        int width, height;
    } modes[] = {
        {"fbset's mode line", "mode \"480x320\"\n", 480, 320},
        {"the geometry line after it", "    mode \"800x480-60\"\n    geometry 800 480\n", 800, 480},
        {"nothing", "", 0, 0},
        {"no x", "mode \"480\"", 0, 0},
        {"words for numbers", "mode \"axb\"", 0, 0},
        {"the height cut at the buffer's end", "mode \"480x3" + pad + "20\"", 480, 3},
        {"a sign and saturation", "mode \"-5x99999999999\"", -5, 2147483647},
    };
    for (const auto& c : modes) {
        const talvik::LCDFrameSize size = talvik::LCDParseFrameBufferMode(c.text);
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
    }
    const struct {
        const char* what;
        std::string text;
        // Pixels first, then millimetres; either pair may be missing from the text and is then 0.
        talvik::LCDScreenDimensions d;
    } lines[] = {
        {"xdpyinfo's line", "  dimensions:    800x480 pixels (154x86 millimeters)\n", {800, 480, 154, 86}},
        {"pixels only", "dimensions: 1280x1024", {1280, 1024, 0, 0}},
        {"nothing", "", {0, 0, 0, 0}},
        {"millimetres past the buffer", "dimensions: 640x480 pixels" + pad + "(1x2 millimeters)", {640, 480, 0, 0}},
    };
    for (const auto& c : lines) {
        const talvik::LCDScreenDimensions d = talvik::LCDParseDimensions(c.text);
        EXPECT_EQ(d.width, c.d.width) << c.what;
        EXPECT_EQ(d.height, c.d.height) << c.what;
        EXPECT_EQ(d.widthMm, c.d.widthMm) << c.what;
        EXPECT_EQ(d.heightMm, c.d.heightMm) << c.what;
    }
}

// An explicit start-up after a release opens a new window that draws, reads
// back, prints and shows images as the first did.
TEST(LcdStartup, InitAfterReleaseOpensAgain)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    ASSERT_EQ(LCDInit(), 0);
    LCDMenu("A", "B", "C", "D");
    LCDImageStart(0, 0, 2, 1);
    // Three bytes per pixel in the order red, green, blue: 0, 0, 255 reads back as 0x0000FF.
    const unsigned char twoPixels[6] = {0, 0, 255, 0, 0, 255};
    LCDImage(twoPixels);  // the images may hold a shared segment now
    LCDRelease();
    ASSERT_EQ(gLCDHandle, nullptr);
    EXPECT_EQ(LCDInit(), 0);
    LCDHandle* h = gLCDHandle;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LCDInit(), 1);  // open: nothing changes
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(robot.Conn(), h->window, &a), 0);
    // Both sizes in one number: 480 * 1000 + 320.
    EXPECT_EQ(a.width * 1000 + a.height, 480320);
    EXPECT_EQ(gLCDEnabled, 1);
    EXPECT_EQ(LCDGetMode(), 0x1000);
    LCDArea(20, 30, 60, 70, 0xFF0000, 1);
    LCDSetPrintf(5, 5, "X");
    LCDImageStart(100, 100, 2, 1);
    LCDImage(twoPixels);
    LCDRefresh3();
    // The robot reads the window over another connection, so the server must have carried out all
    // drawing of this one first.
    XSync(h->display, False);
    EXPECT_EQ(testkit::Pixel(robot.Conn(), h->window, 40, 50), kRed);
    EXPECT_EQ(LCDGetPixel(40, 50), 0xFF0000);
    EXPECT_EQ(LCDGetPixel(100, 100), 0x0000FF);
    EXPECT_EQ(testkit::Pixel(robot.Conn(), h->window, 101, 100), kBlue);
    EXPECT_GT(robot.CellInk(5, 5), 0);
    EXPECT_EQ(testkit::Pixel(robot.Conn(), h->window, 5, 315), kBlack);  // no bar: a new window, a new mode word
}

// The soft keys and the list rows are measured in their fonts without
// selecting them: the current font stays whatever the program chose.
TEST(LcdLayout, MeasuringSelectsNoFont)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    ASSERT_EQ(LCDInit(), 0);
    // A font chosen by name that is neither the soft keys' nor the list's, so a font selected
    // while measuring would show.
    ASSERT_EQ(LCDSetFontRaw("fixed"), 0);
    XFontStruct* const chosen = gLCDHandle->font;
    const int height = gLCDHandle->charHeight;
    for (int mode : {KEY_TM_MENU, KEY_TM_LIST}) {
        KEYSetTM(mode);
        EXPECT_EQ(gLCDHandle->font, chosen) << mode;
        EXPECT_EQ(gLCDHandle->charHeight, height) << mode;
    }
}

// With an end handler the display's end is a status, not the end of the
// process: the wait returns, the calls find no display, and the program may
// open it again. Each case in a child that reports what it saw.
namespace {

// Counts the handler's calls. The handler runs in the child, so the parent sees the number only
// through the line that the child prints.
int gEndCalls = 0;
talvik::LCDEnd gEndSeen = talvik::LCDEnd::kNone;

// Draws text, lines and areas until the display has ended, for at most 8 s.
// Between two pumps (every 16th call) each area asks the server for a new
// colour: its reply comes after the errors of the drawing that went to a
// window already gone, before the pump has read of the window's end.
void DrawUntilTheEnd()
{
    const int autoRefresh = AUTOREFRESH;
    // Keeps the drawing calls from running the pump on their own; it then runs in the loop at i =
    // 15, 31, 47 and so on, which leaves time for drawing to a destroyed window.
    AUTOREFRESH = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    for (int i = 0; gEndCalls == 0 && std::chrono::steady_clock::now() < until; ++i) {
        LCDPrintf("drawing %d\n", i);
        LCDLine(0, i % 400, 600, 400 - i % 400, 0xFF0000);
        // The factor gives a different colour from one pass to the next, so that the colour
        // request is really sent to the server.
        LCDArea(i % 500, 20, i % 500 + 40, 60, (i * 7919) & 0xFFFFFF, 1);
        if (i % 16 == 15) LCDRefresh3();
    }
    AUTOREFRESH = autoRefresh;
}

// The child's part: set the handler, open, let the display end, then print one line that the
// parent compares. With drawing set, the end may have come before TouchWait, which must report it
// all the same.
void WaitForTheEnd(bool drawing)
{
    // Set before LCDInit, so that an end at any later moment is reported to it.
    talvik::LCDSetEndHandler([](talvik::LCDEnd end) {
        ++gEndCalls;
        gEndSeen = end;
    });
    if (LCDInit() != 0) _exit(3);
    if (drawing) DrawUntilTheEnd();
    LCDRefresh3();
    // The limit makes a missed end visible as a timeout in the printed line and keeps the child
    // from hanging.
    const talvik::TouchWaitEnd end = talvik::TouchWait(8000);
    std::printf("wait %d end %d seen %d calls %d handle %d\n", static_cast<int>(end),
                static_cast<int>(talvik::LCDLastEnd()), static_cast<int>(gEndSeen), gEndCalls,
                gLCDHandle != nullptr ? 1 : 0);
    LCDArea(0, 0, 5, 5, 0, 1);  // no display: nothing
    LCDPrintf("lives on\n");
    // Asks for a new display after the end; 0 means that it was really opened again and not merely
    // found open, which would be 1.
    std::printf("again %d\n", LCDInit());
    std::fflush(stdout);
}

}  // namespace

// The parent ends the display of a running child in several ways. The child has to report the
// reason, the same one from LCDLastEnd and from the handler, after exactly one call of the
// handler, and then go on to its normal exit.
TEST(LcdEnd, WithAHandlerTheWaitReturnsAndTheProcessLivesOn)
{
    using End = talvik::LCDEnd;
    auto destroy = [](Robot& r, Window w) {
        XDestroyWindow(r.Conn(), w);
        // Returns once the server has carried out the destruction, so the window is gone before
        // the parent waits for the child.
        XSync(r.Conn(), False);
    };
    const struct {
        const char* what;
        bool drawing;  // the program draws (else it waits for a touch) when the display goes
        std::function<void(Robot&, Window)> act;
        End end;
        const char* again;  // what LCDInit says afterwards; null: not asked (another test's
                            // server may take the display's number once this one has ended)
    } cases[] = {
        {"the window manager's close", false, [](Robot& r, Window w) { testkit::CloseWindow(r.Conn(), w); },
         End::kClosed, "again 0\n"},
        {"another client destroys the window", false, destroy, End::kClosed, "again 0\n"},
        {"another client destroys the window while the program draws", true,
         [&destroy](Robot& r, Window w) {
             std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the drawing
             destroy(r, w);
         },
         End::kClosed, "again 0\n"},
        {"the X server ends", false, [](Robot& r, Window) { r.Server().Stop(); }, End::kLost, nullptr},
    };
    for (const auto& c : cases) {
        // Each case needs a server of its own, since one of them stops it.
        Robot robot;
        ChildCase child([&c] { WaitForTheEnd(c.drawing); });
        const Window w = robot.Win();
        ASSERT_NE(w, 0U) << c.what;
        c.act(robot, w);
        const ChildResult r = child.Wait();
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        // "handle 0" says that the record was released by the time the wait returned. "lives on"
        // must follow directly, so the area drawn in between printed nothing.
        const std::string expected = "wait " + std::to_string(static_cast<int>(talvik::TouchWaitEnd::kNoDisplay)) +
                                     " end " + std::to_string(static_cast<int>(c.end)) + " seen " +
                                     std::to_string(static_cast<int>(c.end)) + " calls 1 handle 0\nlives on\n";
        EXPECT_NE(r.out.find(expected), std::string::npos) << c.what << "\n" << r.out;
        if (c.again != nullptr) {
            EXPECT_NE(r.out.find(c.again), std::string::npos) << c.what << "\n" << r.out;
        }
        // These are words from Xlib's own messages. Their absence shows that the library dealt
        // with the lost connection or window before Xlib's default handlers could.
        EXPECT_EQ(r.err.find("X connection"), std::string::npos) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err.find("X Error"), std::string::npos) << c.what << "\n" << r.err;
        // The console's text went to the window or nowhere: the window that is
        // gone is not the console of a program without a display.
        EXPECT_EQ(r.out.find("drawing"), std::string::npos) << c.what << "\n" << r.out;
    }
}

// Without a handler (the C programs) a window that another client destroys
// while the program draws ends it as the close does: status 0, after the
// release, and no X error reaches Xlib's own handler (which ends with 1).
TEST(LcdEnd, WithoutAHandlerADestroyedWindowEndsTheProgramAsACloseDoes)
{
    Robot robot;
    ChildCase child([] {
        if (LCDInit() != 0) _exit(3);
        DrawUntilTheEnd();
        std::printf("still running\n");  // the end never came
        std::fflush(stdout);
        _exit(4);
    });
    const Window w = robot.Win();
    // Win has to find the child's window first; a destroy request without one would leave the
    // child drawing until its limit.
    ASSERT_NE(w, 0U);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well into the drawing
    XDestroyWindow(robot.Conn(), w);
    XSync(robot.Conn(), False);
    const ChildResult r = child.Wait();
    EXPECT_EQ(r.status, 0) << r.out << "\n" << r.err;
    std::fprintf(stderr, "DEBUG status %d out[%s] err[%s]\n", r.status,
                 r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0).c_str(), r.err.c_str());
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
}
