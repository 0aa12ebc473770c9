// drivescope's CSV append: a test's lines land whole, with the heading on a new
// or empty file, or the file is left exactly as it was and the error says so:
// a file size limit (the write is cut part way) and a device that is full.
#include <gtest/gtest.h>

#include "drivescope_csv.h"
#include "testkit.h"

#include <signal.h>
#include <sys/resource.h>

#include <string>

using namespace drivescope;

namespace {

StepRecord Record(int readings)
{
    StepRecord r;
    r.plan = PlanStep(StepKind::Angular, 100, 50, 20);
    r.Vv = 75, r.Tv = 45, r.Vw = 65, r.Tw = 10;
    r.started = "2026-12-30T19:51:18";
    for (int i = 0; i < readings; ++i) r.samples.push_back({i * 0.0035, 0, r.plan.target, 0, i % 50});
    return r;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(DrivescopeCsv, LinesCarryTheTargetSent)
{
    const std::string lines = CsvLines(Record(2));
    // 50 deg/s go out as 87 hundredths of a radian: 49 deg/s, as the readings come back.
    EXPECT_EQ(lines, "2026-12-30T19:51:18,w,0.000000,0,49,0,0,75,45,65,10\n"
                     "2026-12-30T19:51:18,w,0.003500,0,49,0,1,75,45,65,10\n");
}

TEST(DrivescopeCsv, AnAppendLandsWholeOrLeavesTheFileAsItWas)
{
    testkit::TempRoot root;
    const std::string path = root.Path("/drivescope.csv");
    const StepRecord small = Record(3), large = Record(2000);  // large: about 110 kB

    // A new file gets the heading and the lines; the next append only lines.
    ASSERT_EQ(AppendCsv(path, small), "");
    ASSERT_EQ(AppendCsv(path, small), "");
    const std::string before = testkit::ReadFile(path);
    EXPECT_EQ(before, std::string(kCsvHeader) + CsvLines(small) + CsvLines(small));

    // A size limit that cuts the write part way: the file is cut back to where it ended.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit cut = old;
    cut.rlim_cur = before.size() + 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
    const std::string error = AppendCsv(path, large);
    const std::string fresh = root.Path("/fresh.csv");
    const std::string freshError = AppendCsv(fresh, large);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    EXPECT_TRUE(EndsWith(error, "; file unchanged")) << error;
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(testkit::ReadFile(path), before);
    // A file that was not there is not left behind: no heading without its lines.
    EXPECT_TRUE(EndsWith(freshError, "; file unchanged")) << freshError;
    EXPECT_FALSE(testkit::FileExists(fresh));

    // A full device takes nothing.
    const std::string full = AppendCsv("/dev/full", small);
    EXPECT_EQ(full, "No space left on device; file unchanged");

    // And the next append that fits lands whole after the old lines.
    ASSERT_EQ(AppendCsv(path, small), "");
    EXPECT_EQ(testkit::ReadFile(path), before + CsvLines(small));
}
