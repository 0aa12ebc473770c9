// hdt_fixture.h - what the HDT tests share: a fixture file in a
// temporary root and the capture of what a call prints.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "hdt.h"
#include "testkit.h"

namespace hdttest {

// An HDT file in a temporary directory.
class HdtFile {
  public:
    explicit HdtFile(const std::string& text = "") { Write(text); }
    void Write(const std::string& text) const { root_.Write("/hdt.txt", text); }
    std::string Path() const { return root_.Path("/hdt.txt"); }
    const char* c_str() const
    {
        path_ = Path();
        return path_.c_str();
    }
    const testkit::TempRoot& Root() const { return root_; }

  private:
    testkit::TempRoot root_;
    mutable std::string path_;
};

// Runs `call` and returns what it wrote on standard error (and standard output).
template <typename F>
std::string Stderr(F call)
{
    testing::internal::CaptureStderr();
    call();
    return testing::internal::GetCapturedStderr();
}
template <typename F>
std::string Stdout(F call)
{
    testing::internal::CaptureStdout();
    call();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The TABLE block that the calibration program writes: 128 values, eight on
// the first line and twenty on each of the next six, each as "%03d ".
inline std::string RangecalBlock(const char* name, const int (&values)[128])
{
    std::string text = std::string("TABLE ") + name + "\n";
    char buf[16];
    for (int i = 0; i < 128; ++i) {
        snprintf(buf, sizeof buf, "%03d ", values[i]);
        text += buf;
        if (i == 7 || (i > 7 && (i - 7) % 20 == 0)) text += "\n";
    }
    return text + "END TABLE\n";
}

}  // namespace hdttest
