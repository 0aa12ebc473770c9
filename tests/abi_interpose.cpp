// A program linked with libtalvik.so that defines functions with the names
// and types of the library's internal path helpers: the library must go on
// using its own. The USB path scan reads $TALVIK_ROOT/home/pi/talvik/bin/hdt.txt
// and runs the usbSearch script there (both through the helpers); the
// program's versions would point it at nothing.
// Depends on: the shared library only (not the test kit, which links the
// static archive).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial.h"

std::string TalvikPath(const char* absolute);
std::string ShellQuote(const std::string& text);

// The program's own helpers, of the same names and types as the library's.
std::string TalvikPath(const char* /*absolute*/)
{
    return "/nonexistent/program-path";
}
std::string ShellQuote(const std::string& /*text*/)
{
    return "false";
}

namespace {

class Root {
  public:
    Root()
    {
        char name[] = "/tmp/talvik-abi-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~Root()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

TEST(SharedLibrary, KeepsItsOwnPathHelpersBesideAProgramsFunctionsOfTheSameName)
{
    Root root;
    ASSERT_FALSE(root.Path().empty());
    const std::filesystem::path bin = root.Path() + "/home/pi/talvik/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "hdt.txt") << "USB 2 Board\n";
    std::ofstream(bin / "usbSearch") << "#!/bin/sh\necho 'usb-Board ttyACM7:/dev/ttyACM7'\n";
    std::filesystem::permissions(bin / "usbSearch", std::filesystem::perms::owner_all);
    ASSERT_EQ(setenv("TALVIK_ROOT", root.Path().c_str(), 1), 0);

    EXPECT_EQ(TalvikPath("/x"), "/nonexistent/program-path");  // the program's own, for itself
    EXPECT_EQ(SERGetPaths(), 0);
    EXPECT_STREQ(USBPATH2, "/dev/ttyACM7");
}
