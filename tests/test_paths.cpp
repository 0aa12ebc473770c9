// The fixed paths under TALVIK_ROOT and the shell quoting of root paths.
#include <gtest/gtest.h>

#include <cstdlib>

#include "paths_internal.h"
#include "testkit.h"

// An empty variable must act like a missing one. Each test here sets TALVIK_ROOT itself, since the
// environment is shared by the whole process.
TEST(Paths, UnsetOrEmptyRootGivesThePathAsItStands)
{
    unsetenv("TALVIK_ROOT");
    EXPECT_EQ(talvik::TalvikPath(talvik::kHdtFilePath), "/home/pi/talvik/bin/hdt.txt");
    setenv("TALVIK_ROOT", "", 1);
    EXPECT_EQ(talvik::TalvikPath(talvik::kUsbSearchPath), "/home/pi/talvik/bin/usbSearch");
}

TEST(Paths, RootIsPrefixed)
{
    setenv("TALVIK_ROOT", "/tmp/r", 1);
    EXPECT_EQ(talvik::TalvikPath(talvik::kHdtFilePath), "/tmp/r/home/pi/talvik/bin/hdt.txt");
    // A root ending in a slash must not double it: "/tmp/r/" and "/usr" join as "/tmp/r/usr". The
    // slash at the end of the directory path stays.
    setenv("TALVIK_ROOT", "/tmp/r/", 1);
    EXPECT_EQ(talvik::TalvikPath(talvik::kFontDirPath), "/tmp/r/usr/local/share/fonts/X11/100dpi/");
}

TEST(Paths, QuotedRootCannotChangeTheCommand)
{
    // A root full of shell syntax reaches the shell as one word.
    const std::string nasty = "/tmp/a b'$(touch pwned);`x`\"";
    // printf '%s' echoes its argument unchanged, so the output equals the input only if the shell
    // expanded and split nothing.
    std::string cmd = "printf '%s' " + talvik::ShellQuote(nasty);
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), nasty);
    // The shell inherits the working directory, so an executed touch would leave its file here.
    EXPECT_FALSE(testkit::FileExists("pwned"));
}

TEST(TestKit, PrivateXServerAndTempRoot)
{
    testkit::TempRoot root;
    EXPECT_EQ(std::string(getenv("TALVIK_ROOT")), root.Dir());
    root.WriteHdt("LCD 0\n");
    // Written through TempRoot and read through TalvikPath, which shows that both resolve to the
    // same place.
    EXPECT_EQ(testkit::ReadFile(talvik::TalvikPath(talvik::kHdtFilePath)), "LCD 0\n");
    testkit::XServer x;
    ASSERT_NE(x.Conn(), nullptr);
    Display* d = x.Conn();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 50, 40, 0, 0, 0xFF0000);
    XStoreName(d, w, "probe");
    XMapWindow(d, w);
    XSync(d, False);
    ASSERT_EQ(testkit::FindWindow(d, "probe"), w);
    // The server paints the window's background itself, so no drawing call is needed; the pixel is
    // polled rather than read once.
    EXPECT_TRUE(testkit::WaitFor([&] { return testkit::Pixel(d, w, 10, 10) == 0xFF0000; }, std::chrono::seconds(2)));
}
