// test_faults_files.cpp - the programs' files going wrong: drivetune's
// parameter file and log on a full disk and in a folder that cannot be
// written (the old parameter file survives whole, the program still ends with
// 255), rangecal's table on a full disk and in a read-only folder (the
// earlier table survives whole), corrupt parameter files, and a corrupt HDT
// file under both programs.
// Full and read-only file systems are real mounts in a mount namespace of the
// test's own (tests run as root); without mounts a file-size limit stands in.
#include "faults_rig.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rangecal_calc.h"

namespace {

using namespace faults;
namespace fs = std::filesystem;

// The settings of an earlier run: Vv 80, Tv 40, Vw 70, Tw 12, step 3.
constexpr const char* OLD_PARAMETERS = "60\n55\n30\n25\n-45\n80\n40\n70\n12\n3\n";
constexpr const char* OLD_CONTROL = "C1 50 28 46 0C";
constexpr const char* OLD_CONTROL_VV_UP = "C1 53 28 46 0C";  // Vv + 3

// Mounts seen only by this test process and the programs it starts
// (TALVIK_TEST_NO_MOUNTS set: none, to try the stand-ins).
bool PrivateMounts()
{
    static const bool entered = std::getenv("TALVIK_TEST_NO_MOUNTS") == nullptr && unshare(CLONE_NEWNS) == 0 &&
                                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
}

// A mount over `dir`, taken away again when the object goes.
class Mount {
  public:
    static std::optional<Mount> Tmpfs(const std::string& dir, const std::string& options)
    {
        if (!PrivateMounts() || mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) return std::nullopt;
        return Mount(dir);
    }
    static std::optional<Mount> ReadOnlyBind(const std::string& dir)
    {
        if (!PrivateMounts() || mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return std::nullopt;
        Mount m(dir);
        if (mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) return std::nullopt;
        return m;
    }
    Mount(Mount&& other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }
    Mount& operator=(Mount&&) = delete;
    ~Mount()
    {
        if (!dir_.empty()) umount2(dir_.c_str(), MNT_DETACH);
    }

  private:
    explicit Mount(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

// Fills the file system of `dir` up to the last block.
void Fill(const std::string& dir)
{
    int descriptor = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    const std::string block(4096, 'f');
    while (write(descriptor, block.data(), block.size()) > 0) {
    }
    while (write(descriptor, block.data(), 1) > 0) {
    }
    close(descriptor);
}

// The entries of a folder, by name.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// drivetune from start to EXIT with one touch on Vv plus: the old settings are read, the program ends with 255.
void RunWithOldSettings(Rig& rig)
{
    rig.Start("drivetune");
    EXPECT_EQ(rig.NewFrames(1), FrameList{OLD_CONTROL});
    rig.Touch(VV_PLUS);
    EXPECT_EQ(rig.NewFrames(1), FrameList{OLD_CONTROL_VV_UP});
    rig.Touch(SOFT_KEY[3]);
    EXPECT_EQ(rig.Wait(), 255);
}

std::string CannotWrite(const Rig& rig, const char* file, const char* reason)
{
    return "drivetune: cannot write " + rig.Path(file) + ": " + reason + "\n";
}

}  // namespace

TEST(FileFaults, FullDiskKeepsTheOldParameterFileWhole)
{
    Rig rig;
    const std::string dir = rig.Path(kControlDir);
    std::optional<Mount> disk = Mount::Tmpfs(dir, "size=64k,mode=0755");
    const std::string oldLog(4096, 'L');  // one whole block: an append needs a new one
    if (disk) {
        rig.Write(PARAMETERS, OLD_PARAMETERS);
        rig.Write(LOG, oldLog);
        Fill(dir);
        RunWithOldSettings(rig);
        EXPECT_NE(rig.Stderr().find(CannotWrite(rig, LOG, "No space left on device")), std::string::npos)
            << rig.Stderr();
        EXPECT_NE(rig.Stderr().find(CannotWrite(rig, PARAMETERS, "No space left on device")), std::string::npos)
            << rig.Stderr();
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"PID_tuning.log", "PID_tuning.parameters.txt", "filler"}));
    } else {
        // No mounts here: a file-size limit on the program makes every write past a few bytes fail.
        rig.Write(PARAMETERS, OLD_PARAMETERS);
        rig.Write(LOG, oldLog);
        signal(SIGXFSZ, SIG_IGN);  // inherited: the write then fails with EFBIG
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.Start("drivetune");
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_EQ(rig.NewFrames(1), FrameList{OLD_CONTROL});
        rig.Touch(SOFT_KEY[3]);
        EXPECT_EQ(rig.Wait(), 255);  // its stderr is a file under the same limit: no messages to read
        EXPECT_EQ(Entries(dir), (std::vector<std::string>{"PID_tuning.log", "PID_tuning.parameters.txt"}));
    }
    EXPECT_EQ(rig.File(PARAMETERS), OLD_PARAMETERS);
    EXPECT_EQ(rig.File(LOG), oldLog);
}

// rangecal's earlier table, for the sensor chosen with the second key.
constexpr const char* OLD_TABLE = "TABLE PSD_TableFront\n300 290 \nEND TABLE\n";

TEST(FileFaults, FullDiskKeepsTheEarlierTable)
{
    Rig rig;
    const std::string dir = rig.Path(WORK);
    std::optional<Mount> disk = Mount::Tmpfs(dir, "size=64k,mode=0755");
    rig.Write(std::string(WORK) + "/PSD_Front.txt", OLD_TABLE);
    std::optional<rlimit> old;
    if (disk) {
        Fill(dir);
    } else {
        // No mounts here: a file-size limit on the program makes the table's write fail.
        signal(SIGXFSZ, SIG_IGN);  // inherited: the write then fails with EFBIG
        old.emplace();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &*old), 0);
        rlimit small = *old;
        small.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    rig.Start("rangecal");
    if (old) {
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &*old), 0);
    }
    rig.SoftKey(1);  // Front (2)
    rig.SoftKey(0);  // Start
    rig.SoftKey(2);  // Finish: the whole table cannot be written
    if (disk) {
        EXPECT_TRUE(rig.StderrHas("rangecal: error writing PSD_Front.txt: No space left on device\n")) << rig.Stderr();
    }
    ASSERT_TRUE(rig.WaitIdle());
    rig.SoftKey(3);
    EXPECT_EQ(rig.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")), OLD_TABLE);
    std::vector<std::string> expected{"PSD_Front.txt"};
    if (disk) expected.push_back("filler");
    EXPECT_EQ(Entries(dir), expected);  // no temporary file left
}

TEST(FileFaults, ReadOnlyFolderKeepsTheEarlierTable)
{
    Rig rig;
    rig.Write(std::string(WORK) + "/PSD_Front.txt", OLD_TABLE);
    std::optional<Mount> readOnly = Mount::ReadOnlyBind(rig.Path(WORK));
    if (!readOnly) GTEST_SKIP() << "no mount namespace or read-only bind mount here (needs root with CAP_SYS_ADMIN)";
    rig.Start("rangecal");
    rig.SoftKey(1);  // Front (2): "Error opening file!", only EXIT goes on
    rig.SoftKey(0);
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_TRUE(rig.Running());
    EXPECT_TRUE(rig.Frames().empty());
    rig.SoftKey(3);
    EXPECT_EQ(rig.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Front.txt")), OLD_TABLE);
    EXPECT_EQ(Entries(rig.Path(WORK)), std::vector<std::string>{"PSD_Front.txt"});
}

TEST(FileFaults, ReadOnlyFolderKeepsBothFiles)
{
    Rig rig;
    rig.Write(PARAMETERS, OLD_PARAMETERS);
    rig.Write(LOG, "older runs\n");
    std::optional<Mount> readOnly = Mount::ReadOnlyBind(rig.Path(kControlDir));
    if (!readOnly) GTEST_SKIP() << "no mount namespace or read-only bind mount here (needs root with CAP_SYS_ADMIN)";
    RunWithOldSettings(rig);
    EXPECT_NE(rig.Stderr().find(CannotWrite(rig, LOG, "Read-only file system")), std::string::npos) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(CannotWrite(rig, PARAMETERS, "Read-only file system")), std::string::npos);
    EXPECT_EQ(rig.File(PARAMETERS), OLD_PARAMETERS);
    EXPECT_EQ(rig.File(LOG), "older runs\n");
}

TEST(FileFaults, FileInTheFolderPlace)
{
    // Root ignores permission bits, but not a file where the folder should be.
    Rig rig;
    fs::remove_all(rig.Path(kControlDir));
    testkit::WriteFile(rig.Path(kControlDir), "not a folder\n");
    rig.Start("drivetune");
    EXPECT_EQ(rig.NewFrames(1), FrameList{HDT_CONTROL});  // nothing to read: the initial values
    rig.Touch(SOFT_KEY[3]);
    EXPECT_EQ(rig.Wait(), 255);
    EXPECT_NE(rig.Stderr().find(CannotWrite(rig, LOG, "Not a directory")), std::string::npos) << rig.Stderr();
    EXPECT_NE(rig.Stderr().find(CannotWrite(rig, PARAMETERS, "Not a directory")), std::string::npos);
    EXPECT_EQ(rig.File(kControlDir), "not a folder\n");
}

TEST(FileFaults, CorruptParameterFiles)
{
    struct Case {
        const char* what;
        std::string content;  // empty: a folder in the file's place
        const char* control;  // the first controller frame
        std::string saved;    // the parameter file after the window is closed ("": left alone)
    };
    const std::string defaults = "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n";
    const Case cases[] = {
        {"binary", std::string("\0\x01\xff\xfe garbage\n", 13), HDT_CONTROL, defaults},
        {"a NUL after two values", std::string("60\n55\0\n30\n", 10), HDT_CONTROL,
         "60\n55\n20\n20\n90\n75\n45\n65\n10\n1\n"},
        {"carriage returns", "60\r\n55\r\n30\r\n25\r\n-45\r\n80\r\n40\r\n70\r\n12\r\n3\r\n", OLD_CONTROL,
         OLD_PARAMETERS},
        {"ten values and a megabyte more", OLD_PARAMETERS + std::string(1 << 20, '7'), OLD_CONTROL, OLD_PARAMETERS},
        {"a folder", "", HDT_CONTROL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        if (c.content.empty())
            fs::create_directories(rig.Path(PARAMETERS));
        else
            rig.Write(PARAMETERS, c.content);
        rig.Start("drivetune");
        EXPECT_EQ(rig.NewFrames(1), FrameList{c.control});
        ASSERT_TRUE(rig.WaitIdle());
        rig.CloseWindow();
        EXPECT_EQ(rig.Wait(), 0);
        if (c.saved.empty()) {
            EXPECT_TRUE(fs::is_directory(rig.Path(PARAMETERS)));
            EXPECT_NE(rig.Stderr().find(CannotWrite(rig, PARAMETERS, "Is a directory")), std::string::npos)
                << rig.Stderr();
            EXPECT_EQ(Entries(rig.Path(kControlDir)),
                      (std::vector<std::string>{"PID_tuning.log", "PID_tuning.parameters.txt"}));
        } else {
            EXPECT_EQ(rig.File(PARAMETERS), c.saved);
        }
    }
}

// An HDT file with a malformed line of every kind the programs read (after the board's USB line),
// ending inside a TABLE block.
const std::string CORRUPT_HDT = std::string("SOLVEN 0 abc\nLCD\nRPI\nENCODER 1 99999999999\nENCODER\n") +
                                "DRIVE 90 600 1 0\nDRIVE x y\nVOMEGA 1 2\nUSB 7 Nothing\nUSB\nPSD\n" +
                                "PSD 1 PSD_TableLeft\nPSD 3 " + std::string(300, 'N') + "\n" +
                                std::string("\0\x01\x02 binary\n", 11) + std::string(100000, 'A') + "\n" +
                                "TABLE PSD_TableLeft\n1 2 3\n4 5";

TEST(FileFaults, CorruptHdtUnderDrivetune)
{
    Rig::Options o;
    o.hdt = CORRUPT_HDT;
    Rig rig(o);
    rig.Start("drivetune");
    EXPECT_EQ(rig.NewFrames(1), FrameList{HDT_CONTROL});
    rig.Touch(SOFT_KEY[0]);
    // Clicks beyond int saturate, and no 16-bit field holds them: the set-up sends
    // nothing and the run fails (as without an HDT file); the next run goes out.
    EXPECT_EQ(rig.NewFrames(1), FrameList{HDT_CONTROL});
    rig.Touch(SOFT_KEY[0]);
    EXPECT_EQ(rig.NewFrames(2), (FrameList{"F9 00 32 00 C8", HDT_CONTROL}));
    rig.Touch(SOFT_KEY[3]);
    EXPECT_EQ(rig.Wait(), 255);
    EXPECT_EQ(rig.File(PARAMETERS), "50\n50\n20\n20\n90\n75\n45\n65\n10\n1\n");
    EXPECT_NE(rig.Stdout().find("Invalid usb port number (1-4)"), std::string::npos);
    EXPECT_NE(rig.Stdout().find("VW: VWInit ENCODER clicks 2147483647 out of range 0..65535, nothing sent\n"),
              std::string::npos);
}

TEST(FileFaults, CorruptHdtUnderRangecal)
{
    Rig::Options o;
    o.hdt = CORRUPT_HDT;
    Rig rig(o);
    rig.Start("rangecal");
    rig.SoftKey(0);  // Left (1)
    rig.SoftKey(0);  // Start
    ASSERT_EQ(rig.Control("psd 1 640"), "ok");
    rig.SoftKey(0);
    EXPECT_EQ(rig.NewFrames(7), FrameList(7, "F0 01"));
    rig.SoftKey(2);
    ASSERT_TRUE(rig.WaitWorkFile("PSD_Left.txt", "END TABLE\n"));
    rig.SoftKey(3);
    EXPECT_EQ(rig.Wait(), 0);
    rangecal::Calibration c;
    rangecal::StartMeasuring(c);
    rangecal::Readings r;
    r.fill(640);
    rangecal::MeasurePoint(c, r);
    rangecal::FillTable(c);
    EXPECT_EQ(testkit::ReadFile(rig.WorkFile("PSD_Left.txt")),
              "TABLE PSD_TableLeft\n" + rangecal::FormatTable(c.PSDtable));
}

// Malformed image files through the whole path of imagedemo: reading, the
// grey, edge and hue operations and the display of each view, then EXIT.
TEST(FileFaults, MalformedImagesUnderImagedemo)
{
    struct Case {
        const char* what;
        std::string content;
        int status;  // 1: refused ("cannot read"), 0: shown and ended by EXIT
    };
    const Case cases[] = {
        {"raw colour cut mid-raster", "P6 320 240 255\n" + std::string(1000, '\x7f'), 0},
        {"huge raw grey", "P5 2147483647 2147483647 255\n\x01\x02\x03", 0},
        {"negative width", "P6 -3 2 255\n\x01\x02\x03\x04\x05\x06", 0},
        {"no size at all", "P5\n", 0},
        {"plain samples that are no numbers", "P3 4 4 255 1 2 x y z", 0},
        {"raw bitmap cut short", "P4 333 7\n\xff\x00", 0},
        {"tall and narrow", "P5 1 2147483647 255\n\x01\x02", 0},
        {"magic word of 150 characters", "P6" + std::string(150, 'x') + " 2 1 255\n\x01\x02\x03\x04\x05\x06", 1},
        {"bad code", "P7 1 1 255\n\x01", 1},
    };
    testkit::TempRoot root;
    root.WriteHdt("SOLVEN 0 14\n");
    testkit::StubBin stubs;
    stubs.Add("fbset", "true");  // no LCD frame buffer: 640 x 480
    testkit::XServer x;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the last window goes with its program
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = root.Dir() + "/picture.ppm";
        testkit::WriteFile(file, c.content);
        testkit::Child program({testkit::BinPath("imagedemo"), file});
        if (c.status == 0) {
            const Window w = testkit::FindWindow(x.Conn(), "Talvik7", 10s);
            ASSERT_NE(w, 0u) << program.Stderr();
            for (int key : {0, 1, 2, 2, 3}) {  // Grey, Edges, Hue, back to Colour, EXIT
                int calm = 0;
                testkit::WaitFor(
                    [&] {
                        calm = testkit::ProcessInPoll(program.Pid()) ? calm + 1 : 0;
                        return calm >= 20 || !program.Running();
                    },
                    20s);
                testkit::Touch(x.Conn(), w, 80 + 160 * key, 475);
            }
        }
        EXPECT_EQ(program.Wait(20s), c.status) << program.Stderr();
        EXPECT_EQ(program.Stderr().find("runtime error"), std::string::npos) << program.Stderr();
    }
}
