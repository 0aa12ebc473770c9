// rangecal end to end: the program in a real window on a private X server,
// the simulated board at the other end of its serial line, real touches on
// the soft keys, and the table file it writes read back, pasted into an HDT
// file and used through PSDGet.
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rangecal_calc.h"
#include "boardsim.h"
#include "psd_sensors.h"
#include "testkit.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The display's start-up text font (size 14): it fixes the text grid.
constexpr const char* TEXT_FONT = "-adobe-courier-medium-r-normal--20-140-100-100-m-110-iso8859-1";
constexpr auto LIMIT = 10s;
constexpr unsigned long KEY_COLOURS[4] = {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF};
enum SoftKey { KEY1, KEY2, KEY3, KEY4 };

// The window goes away when the program ends: a pixel read then fails, it must not end the test.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

class Session {
  public:
    explicit Session(const std::string& hdtExtra = "") : board_(root_, BoardOptions(hdtExtra))
    {
        stubs_.Add("fbset", "exit 0");  // no LCD frame buffer: the window is 640 x 480
        work_ = root_.Dir() + "/work";
        fs::create_directories(work_);
    }

    // The work folder where the program writes its table file.
    const std::string& Work() const { return work_; }
    std::string WorkFile(const std::string& name) const { return work_ + "/" + name; }
    testkit::BoardSim& Board() { return board_; }
    testkit::TempRoot& Root() { return root_; }

    void Start()
    {
        testkit::Child::Options o;
        o.cwd = work_;
        prog_ = std::make_unique<testkit::Child>(std::vector<std::string>{testkit::BinPath("rangecal")}, o);
        d_ = x_.Conn();
        XSetErrorHandler(IgnoreXError);
        w_ = testkit::FindWindow(d_, "Talvik7", LIMIT);
        ASSERT_NE(w_, 0u) << prog_->Stderr();
        testkit::WindowSize(d_, w_, &width_, &height_);
        XFontStruct* f = XLoadQueryFont(d_, TEXT_FONT);
        ASSERT_NE(f, nullptr);
        ascent_ = f->max_bounds.ascent;
        descent_ = f->max_bounds.descent;
        XFreeFont(d_, f);
        const int ch = ascent_ + descent_;
        originY_ = ch / 2 - 2 + ch;
        ASSERT_TRUE(WaitMenu()) << "start screen";
    }

    void Touch(SoftKey k) { testkit::Touch(d_, w_, width_ / 8 + k * width_ / 4, height_ - 5); }
    void TouchMiddle() { testkit::Touch(d_, w_, width_ / 2, height_ / 2); }

    // True when text row r shows anything but the black background.
    bool RowInk(int row)
    {
        const int base = originY_ + row * (ascent_ + descent_);
        return AnyPixel(0, base - ascent_, width_, ascent_ + descent_, [](unsigned long p) { return p != 0; });
    }
    bool WaitRow(int row, bool ink)
    {
        return testkit::WaitFor([&] { return RowInk(row) == ink; }, LIMIT);
    }
    // True once the soft-key bar is drawn: the lowest pixels of every key in its colour.
    bool MenuShown()
    {
        for (int k = 0; k < 4; ++k) {
            const unsigned long colour = KEY_COLOURS[k];
            if (!AnyPixel(k * width_ / 4 + 2, height_ - 3, 4, 1, [&](unsigned long p) { return p == colour; }))
                return false;
        }
        return true;
    }
    bool WaitMenu()
    {
        return testkit::WaitFor([&] { return MenuShown(); }, LIMIT);
    }
    bool WaitFile(const std::string& name, const std::string& needle = "")
    {
        return testkit::WaitFor(
            [&] {
                return testkit::FileExists(WorkFile(name)) &&
                       testkit::ReadFile(WorkFile(name)).find(needle) != std::string::npos;
            },
            LIMIT);
    }
    // The board has answered `count` readings in all.
    bool WaitReadings(size_t count) { return board_.WaitForFrames(count, LIMIT); }
    void Psd(int n, int raw)
    {
        ASSERT_EQ(board_.Control("psd " + std::to_string(n) + " " + std::to_string(raw)), "ok");
    }
    int Wait() { return prog_->Wait(LIMIT); }
    // Still running half a second on (for screens that must wait for a key).
    bool Stays()
    {
        return !testkit::WaitFor([&] { return !prog_->Running(); }, 500ms);
    }
    bool Running() { return prog_->Running(); }
    std::string Stderr() { return prog_->Stderr(); }
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_)) names.push_back(e.path().filename().string());
        return names;
    }

  private:
    static testkit::BoardSim::Options BoardOptions(const std::string& hdtExtra)
    {
        testkit::BoardSim::Options o;
        o.hdtExtra = "SOLVEN 0 14\n" + hdtExtra;
        return o;
    }
    template <typename F>
    bool AnyPixel(int x, int y, int w, int h, F match)
    {
        XImage* img = XGetImage(d_, w_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
        if (img == nullptr) return false;
        bool found = false;
        for (int j = 0; j < h && !found; ++j)
            for (int i = 0; i < w && !found; ++i) found = match(XGetPixel(img, i, j) & 0xFFFFFF);
        XDestroyImage(img);
        return found;
    }

    testkit::TempRoot root_;
    testkit::StubBin stubs_;
    testkit::XServer x_;
    testkit::BoardSim board_;
    std::string work_;
    std::unique_ptr<testkit::Child> prog_;
    Display* d_ = nullptr;
    Window w_ = 0;
    int width_ = 0, height_ = 0, ascent_ = 0, descent_ = 0, originY_ = 0;
};

// What the arithmetic gives for points of seven equal readings ('P' = Previous).
std::string ExpectedFile(const char* tableLine, const std::vector<std::pair<char, int>>& steps,
                         rangecal::Table* table = nullptr)
{
    rangecal::Calibration c;
    rangecal::StartMeasuring(c);
    for (auto [key, raw] : steps) {
        if (key == 'P') {
            rangecal::UndoPoint(c);
        } else {
            rangecal::Readings r;
            r.fill(raw);
            rangecal::MeasurePoint(c, r);
        }
    }
    rangecal::FillTable(c);
    if (table != nullptr) *table = c.PSDtable;
    return std::string(tableLine) + rangecal::FormatTable(c.PSDtable);
}

}  // namespace

TEST(Rangecal, AcceptRejectPreviousFinishAndThePastedTable)
{
    Session s;
    s.Start();
    s.Touch(KEY1);  // Left (1)
    ASSERT_TRUE(s.WaitFile("PSD_Left.txt"));
    s.Touch(KEY1);                     // Start
    ASSERT_TRUE(s.WaitRow(1, false));  // the measuring screen replaced the sensor texts

    const int points[] = {100, 200, 100};  // index 2 at 300, 5 at 290, then 2 again: refused at 280
    size_t readings = 0;
    for (int raw : points) {
        s.Psd(1, raw);
        s.Touch(KEY1);  // Calibrate
        readings += 7;
        ASSERT_TRUE(s.WaitReadings(readings));
    }
    s.Touch(KEY2);  // Previous: entry 5 dropped, 280 asked again
    ASSERT_TRUE(s.WaitRow(7, true));
    s.Psd(1, 400);  // index 11 at 280
    s.Touch(KEY1);
    readings += 7;
    ASSERT_TRUE(s.WaitReadings(readings));
    s.Touch(KEY3);  // Finish
    ASSERT_TRUE(s.WaitFile("PSD_Left.txt", "END TABLE\n"));
    s.Touch(KEY4);  // Done
    EXPECT_EQ(s.Wait(), 0);

    // Seven readings of sensor 1 per Calibrate, nothing else.
    EXPECT_EQ(s.Board().Frames(), std::vector<std::string>(readings, "F0 01"));

    rangecal::Table table;
    const std::string file = testkit::ReadFile(s.WorkFile("PSD_Left.txt"));
    EXPECT_EQ(file, ExpectedFile("TABLE PSD_TableLeft\n", {{'C', 100}, {'C', 200}, {'C', 100}, {'P', 0}, {'C', 400}},
                                 &table));
    EXPECT_EQ(table[2], 300);
    EXPECT_EQ(table[11], 280);
    EXPECT_EQ(table[127], 270);  // never hit: the distance asked for last
    EXPECT_EQ(table[5], 293);    // on the line from entry 2 to entry 11: 297.8, 295.6, 293.3, ...

    // The block pasted into the HDT file loads as 128 values and gives these distances through PSDGet.
    s.Root().WriteHdt(std::string(testkit::BOARD_HDT_LINE) + "PSD 1 PSD_TableLeft\n" + file);
    const std::string hdt = s.Root().Path("/home/pi/talvik/bin/hdt.txt");
    HDT_PSD* psds = HDTLoadPSD(hdt.c_str(), nullptr);
    HDT_TABLE* tables = HDTLoadTable(hdt.c_str(), psds);
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->count, 128);
    EXPECT_EQ(std::vector<int>(tables->values, tables->values + 128), std::vector<int>(table.begin(), table.end()));
    HDTClearPSD(psds);
    HDTClearTable(tables);
    for (int raw : {32, 100, 200, 400, 4095, 4096}) {
        s.Psd(1, raw);
        EXPECT_EQ(PSDGet(1), table[static_cast<size_t>(rangecal::TableIndex(raw))]) << "raw " << raw;
    }
}

TEST(Rangecal, ClosestValueFinishesOnItsOwn)
{
    Session s;
    s.Start();
    s.Touch(KEY2);  // Front (2)
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt"));
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(1, false));
    s.Psd(2, 640);  // index 19 at 300
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitReadings(7));
    s.Psd(2, 5000);  // index 155: held at 127, at 290
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt", "END TABLE\n"));
    s.Touch(KEY4);  // Done
    EXPECT_EQ(s.Wait(), 0);

    rangecal::Table table;
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")),
              ExpectedFile("TABLE PSD_TableFront\n", {{'C', 640}, {'C', 5000}}, &table));
    EXPECT_EQ(table[19], 300);
    EXPECT_EQ(table[127], 290);
}

TEST(Rangecal, FinishAtOnceWritesAllThreeHundred)
{
    Session s;
    s.Start();
    s.Touch(KEY3);  // Right (3)
    ASSERT_TRUE(s.WaitFile("PSD_Right.txt"));
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(1, false));
    s.Touch(KEY3);  // Finish, though not labelled on this screen
    ASSERT_TRUE(s.WaitFile("PSD_Right.txt", "END TABLE\n"));
    s.Touch(KEY1);  // only Done ends it
    EXPECT_TRUE(s.Stays());
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);

    std::string expected = "TABLE PSD_TableRight\n";
    auto line = [](int n) {
        std::string l;
        for (int i = 0; i < n; ++i) l += "300 ";
        return l + "\n";
    };
    expected += line(8);
    for (int i = 0; i < 6; ++i) expected += line(20);
    expected += "END TABLE\n";
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Right.txt")), expected);
    EXPECT_TRUE(s.Board().Frames().empty());
}

TEST(Rangecal, ExitOnTheStartScreenWritesNothing)
{
    Session s;
    s.Start();
    s.TouchMiddle();  // no key there: nothing chosen
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_TRUE(s.WorkFiles().empty());
}

TEST(Rangecal, ExitAfterChoosingKeepsTheTableLine)
{
    Session s;
    s.Start();
    s.Touch(KEY2);
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt"));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")), "TABLE PSD_TableFront\n");
}

TEST(Rangecal, ExitWhileMeasuringKeepsTheTableLine)
{
    Session s;
    s.Start();
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitFile("PSD_Left.txt"));
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(1, false));
    s.Psd(1, 100);
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitReadings(7));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Left.txt")), "TABLE PSD_TableLeft\n");
}

TEST(Rangecal, FileThatCannotBeOpenedWaitsForExit)
{
    Session s;
    fs::create_directories(s.WorkFile("PSD_Left.txt"));  // a folder in the file's place
    s.Start();
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(0, false));  // the start screen is gone
    ASSERT_TRUE(s.WaitMenu());         // the EXIT key is shown again after the message
    EXPECT_TRUE(s.RowInk(5));          // "Error opening file!"
    s.Touch(KEY1);                     // only EXIT ends it
    EXPECT_TRUE(s.Stays());
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_TRUE(fs::is_directory(s.WorkFile("PSD_Left.txt")));
}

TEST(Rangecal, FailedWriteIsReported)
{
    Session s;
    fs::create_symlink("/dev/full", s.WorkFile("PSD_Right.txt"));  // a full card
    s.Start();
    s.Touch(KEY3);
    ASSERT_TRUE(s.WaitRow(0, false));  // the sensor screen
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(1, false));
    s.Touch(KEY3);
    ASSERT_TRUE(
        testkit::WaitFor([&] { return s.Stderr().find("rangecal: error writing") != std::string::npos; }, LIMIT));
    EXPECT_NE(s.Stderr().find("PSD_Right.txt"), std::string::npos);
    ASSERT_TRUE(s.WaitRow(1, true));  // "Error writing file!"
    EXPECT_FALSE(s.RowInk(2));        // and not the finishing texts
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
}
