// rangecal end to end: the program in a real window on a private X server,
// the simulated board at the other end of its serial line, real touches on
// the soft keys, and the table file it writes read back, pasted into an HDT
// file and used through PSDGet. Also: an earlier table kept when the user
// backs out, touches made while the program is busy, long texts on the
// 640 x 480 window, and a board that does not answer.
// GoogleTest before the X headers that testkit.h brings (they define None and Bool).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rangecal_calc.h"
#include "program_rig.h"
#include "psd_sensors.h"
#include "testkit.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The display's start-up text font (size 14): it fixes the text grid.
constexpr const char* TEXT_FONT = "-adobe-courier-medium-r-normal--20-140-100-100-m-110-iso8859-1";
constexpr auto LIMIT = 10s;
enum SoftKey { KEY1, KEY2, KEY3, KEY4 };

// rangecal on the robot: the rig with the front sensors' HDT lines on the
// 640 x 480 window (no LCD frame buffer), and the rows of its text grid.
class Session : public testkit::ProgramRig {
  public:
    explicit Session(const std::string& hdtExtra = "", bool lcd = false)
        : testkit::ProgramRig(Options{"SOLVEN 0 14\n" + hdtExtra, {}, lcd, true, ""})
    {
    }

    void Start()
    {
        ASSERT_TRUE(ProgramRig::Start("rangecal")) << Stderr();
        XFontStruct* f = XLoadQueryFont(Conn(), TEXT_FONT);
        ASSERT_NE(f, nullptr);
        ascent_ = f->max_bounds.ascent;
        charWidth_ = XTextWidth(f, "a", 1);
        descent_ = f->max_bounds.descent;
        XFreeFont(Conn(), f);
        const int ch = ascent_ + descent_;
        originY_ = ch / 2 - 2 + ch;
        ASSERT_TRUE(WaitMenu()) << "start screen";
    }

    // A touch once the program waits for one (a touch while it is busy is dropped).
    void Touch(SoftKey k) { ProgramRig::Touch(KeyPoint(k)); }
    void TouchNow(SoftKey k) { ProgramRig::TouchNow(KeyPoint(k)); }
    void TouchMiddle() { ProgramRig::Touch({Width() / 2, Height() / 2}); }
    // The sensor's screen after its key on the start screen ("Press START ..." at row 5).
    void Choose(SoftKey k)
    {
        Touch(k);
        ASSERT_TRUE(WaitRow(5, true));
    }
    // From the start screen to the measuring screen of the sensor behind key k.
    void StartMeasuring(SoftKey k)
    {
        ASSERT_NO_FATAL_FAILURE(Choose(k));
        Touch(KEY1);                     // Start
        ASSERT_TRUE(WaitRow(1, false));  // the measuring screen replaced the sensor texts
    }
    // One point: sensor n reads `raw`, Calibrate is touched, and the board has
    // then answered `readings` readings in all.
    void Calibrate(int n, int raw, size_t readings)
    {
        ASSERT_NO_FATAL_FAILURE(Psd(n, raw));
        Touch(KEY1);
        ASSERT_TRUE(WaitReadings(readings));
    }

    // True when text row r shows anything but the black background.
    bool RowInk(int row)
    {
        const int base = originY_ + row * (ascent_ + descent_);
        return AnyPixel(0, base - ascent_, Width(), ascent_ + descent_, [](unsigned long p) { return p != 0; });
    }
    // Text columns of the window (the text grid starts 10 pixels in).
    int Columns() const { return (Width() - kTextLeft) / charWidth_; }
    // True when row r's ink is that of a text of `length` characters from
    // column 0: ink in its last character's cell and none to the right of it.
    bool RowHoldsTextOf(int row, int length)
    {
        const int top = originY_ + row * (ascent_ + descent_) - ascent_;
        const int h = ascent_ + descent_;
        auto ink = [](unsigned long p) { return p != 0; };
        const int end = kTextLeft + length * charWidth_;
        if (length == 0) return !AnyPixel(0, top, Width(), h, ink);
        return AnyPixel(end - charWidth_, top, charWidth_, h, ink) && !AnyPixel(end, top, Width() - end, h, ink);
    }
    bool WaitRow(int row, bool ink)
    {
        return testkit::WaitFor([&] { return RowInk(row) == ink; }, LIMIT);
    }
    bool WaitMenu()
    {
        return testkit::WaitFor([&] { return SoftKeysShown(); }, LIMIT);
    }
    bool WaitFile(const std::string& name, const std::string& needle = "") { return WaitWorkFile(name, needle); }
    // The board has answered `count` readings in all.
    bool WaitReadings(size_t count) { return Board().WaitForFrames(count, LIMIT); }
    void Psd(int n, int raw) { ASSERT_EQ(Control("psd " + std::to_string(n) + " " + std::to_string(raw)), "ok"); }
    int Wait() { return ProgramRig::Wait(LIMIT); }
    // Still running half a second on (for screens that must wait for a key).
    bool Stays()
    {
        return !testkit::WaitFor([&] { return !Running(); }, 500ms);
    }
    std::vector<std::string> WorkFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Path(WORK))) names.push_back(e.path().filename().string());
        return names;
    }

  private:
    static constexpr int kTextLeft = 10;
    testkit::Point KeyPoint(SoftKey k) const { return {Width() / 8 + k * Width() / 4, Height() - 5}; }

    int ascent_ = 0, descent_ = 0, originY_ = 0, charWidth_ = 0;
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

// Pastes a TABLE block for sensor `n` into the root's HDT file; the values loaded for it.
std::vector<int> PasteTable(const testkit::TempRoot& root, const std::string& file, int n)
{
    const char* names[] = {"", "PSD_TableLeft", "PSD_TableFront", "PSD_TableRight"};
    // PSDGet(n) takes the n-th PSD line; the other sensors get copies of the block.
    std::string hdt = std::string(testkit::BOARD_HDT_LINE);
    std::string blocks;
    for (int i = 1; i <= 3; ++i) {
        hdt += "PSD " + std::to_string(i) + " " + names[i] + "\n";
        std::string block = file;
        if (i != n) block.replace(block.find(names[n]), std::string(names[n]).size(), names[i]);
        blocks += block;
    }
    root.WriteHdt(hdt + blocks);
    const std::string path = root.Path("/home/pi/talvik/bin/hdt.txt");
    HDT_PSD* psds = HDTLoadPSD(path.c_str(), nullptr);
    HDT_TABLE* tables = HDTLoadTable(path.c_str(), psds);
    std::vector<int> values;
    for (const HDT_TABLE* t = tables; t != nullptr; t = t->next)
        if (std::string(t->name) == names[n]) values.assign(t->values, t->values + t->count);
    HDTClearPSD(psds);
    HDTClearTable(tables);
    return values;
}

}  // namespace

TEST(Rangecal, AcceptRejectPreviousFinishAndThePastedTable)
{
    Session s;
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY1));  // Left (1)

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
    EXPECT_EQ(s.WorkFiles(), std::vector<std::string>{"PSD_Left.txt"});  // no temporary file left

    // The block pasted into the HDT file loads as 128 values and gives these distances through PSDGet.
    EXPECT_EQ(PasteTable(s.Root(), file, 1), std::vector<int>(table.begin(), table.end()));
    for (int raw : {32, 100, 200, 400, 4095, 4096}) {
        s.Psd(1, raw);
        EXPECT_EQ(PSDGet(1), table[static_cast<size_t>(rangecal::TableIndex(raw))]) << "raw " << raw;
    }
}

TEST(Rangecal, FullCalibrationReadsTheTrueDistances)
{
    // The front sensor stood at every distance asked for, through the board's infrared
    // curve; the table then gives each distance back through PSDGet.
    Session s;
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY2));  // Front (2)
    auto stand = [&](int mm) {
        // The front sensor sits on the rim, 90 mm ahead of the centre; the wall is at x = 2000.
        ASSERT_EQ(s.Board().Control("place " + std::to_string(2000 - 90 - mm) + " 1000 0"), "ok");
        ASSERT_EQ(s.Board().Control("get psd 2").substr(0, 3), "ok ");
    };
    size_t readings = 0;
    for (int mm = 300; mm >= 10; mm -= 10) {
        stand(mm);
        s.Touch(KEY1);  // Calibrate; after 10 mm the program finishes on its own
        readings += 7;
        ASSERT_TRUE(s.WaitReadings(readings)) << mm << " mm";
    }
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt", "END TABLE\n"));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);

    const std::vector<int> table = PasteTable(s.Root(), testkit::ReadFile(s.WorkFile("PSD_Front.txt")), 2);
    ASSERT_EQ(table.size(), 128u);
    for (int mm = 10; mm <= 300; mm += 3) {
        stand(mm);
        // One table entry spans 32 raw values: far away that is many millimetres
        // (raw = 60 + 108000 / (d + 18)), close by a fraction of one.
        const double bucketMm = 32.0 * (mm + 18) * (mm + 18) / 108000.0;
        EXPECT_NEAR(PSDGet(2), mm, 3.0 + bucketMm) << "at " << mm << " mm";
    }
}

TEST(Rangecal, ClosestValueFinishesOnItsOwn)
{
    Session s;
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY2));  // Front (2)
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 640, 7));  // index 19 at 300
    s.Psd(2, 5000);                                   // index 155: held at 127, at 290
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
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY3));  // Right (3)
    s.Touch(KEY3);                                    // Finish, though not labelled on this screen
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

TEST(Rangecal, BackingOutKeepsTheEarlierCalibration)
{
    // Every way of ending before the table is complete leaves the earlier file
    // exactly as it was (or no file, when there was none) and no temporary file.
    const std::string old = ExpectedFile("TABLE PSD_TableFront\n", {{'C', 640}, {'C', 900}});
    enum How { EXIT_READY, EXIT_MEASURING, WINDOW_CLOSE, SIGTERM_MEASURING, SIGKILL_READY, SIGKILL_MEASURING };
    const struct {
        const char* name;
        How how;
        bool oldFile;
    } cases[] = {
        {"EXIT on the ready screen", EXIT_READY, true},
        {"EXIT while measuring", EXIT_MEASURING, true},
        {"EXIT while measuring, no earlier file", EXIT_MEASURING, false},
        {"window closed while measuring", WINDOW_CLOSE, true},
        {"SIGTERM while measuring", SIGTERM_MEASURING, true},
        // No handler runs on SIGKILL: only a file that does not exist yet is never left behind.
        {"SIGKILL on the ready screen, no earlier file", SIGKILL_READY, false},
        {"SIGKILL while measuring", SIGKILL_MEASURING, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Session s;
        if (k.oldFile) testkit::WriteFile(s.WorkFile("PSD_Front.txt"), old);
        s.Start();
        s.Choose(KEY2);
        if (k.how != EXIT_READY && k.how != SIGKILL_READY) {
            s.Touch(KEY1);  // Start
            ASSERT_TRUE(s.WaitRow(1, false));
            ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 100, 7));
            ASSERT_TRUE(s.WaitIdle());
        }
        if (k.how == WINDOW_CLOSE) {
            s.CloseWindow();
        } else if (k.how == SIGTERM_MEASURING) {
            s.Signal(SIGTERM);
        } else if (k.how == SIGKILL_READY || k.how == SIGKILL_MEASURING) {
            s.Signal(SIGKILL);
        } else {
            s.Touch(KEY4);
        }
        const int status = s.Wait();
        const bool killed = k.how == SIGKILL_READY || k.how == SIGKILL_MEASURING;
        EXPECT_EQ(status, k.how == SIGTERM_MEASURING ? 128 + SIGTERM : killed ? 128 + SIGKILL : 0);
        if (k.oldFile) {
            EXPECT_EQ(s.WorkFiles(), std::vector<std::string>{"PSD_Front.txt"});
            EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")), old);
        } else {
            EXPECT_TRUE(s.WorkFiles().empty());
        }
    }
}

TEST(Rangecal, CompletedCalibrationReplacesTheEarlierOne)
{
    Session s;
    testkit::WriteFile(s.WorkFile("PSD_Front.txt"), "TABLE PSD_TableFront\nold\nEND TABLE\n");
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY2));
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 640, 7));
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")), "TABLE PSD_TableFront\nold\nEND TABLE\n");
    s.Touch(KEY3);  // Finish
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt", "END TABLE\n"));
    ASSERT_TRUE(s.WaitRow(2, true));  // "Check the text file for PSD Table"
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")), ExpectedFile("TABLE PSD_TableFront\n", {{'C', 640}}));
    EXPECT_EQ(s.WorkFiles(), std::vector<std::string>{"PSD_Front.txt"});
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
}

TEST(Rangecal, TouchesWhileBusyAreDropped)
{
    // A quick second tap on Calibrate lands while the first point is measured
    // and shown: it must not book a point at the next distance.
    Session s;
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY2));
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 640, 7));
    s.TouchNow(KEY1);  // during the one-second pause
    s.TouchNow(KEY3);  // and Finish, too
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_TRUE(s.Stays());
    EXPECT_EQ(s.Board().Frames().size(), 7u);
    EXPECT_FALSE(testkit::FileExists(s.WorkFile("PSD_Front.txt")));
    // The screen asks for 290 mm, and a touch now measures it.
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 700, 14));
    s.Touch(KEY3);
    ASSERT_TRUE(s.WaitFile("PSD_Front.txt", "END TABLE\n"));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_EQ(testkit::ReadFile(s.WorkFile("PSD_Front.txt")),
              ExpectedFile("TABLE PSD_TableFront\n", {{'C', 640}, {'C', 700}}));
}

TEST(Rangecal, LongTextsAreBrokenToFitTheWindow)
{
    // 640 x 480: 57 columns of the start-up font. The front sensor's request
    // (79 characters) goes on in row 4; row 5 still says "Press START ...".
    Session s;
    s.Start();
    EXPECT_FALSE(s.RowInk(4));
    s.Choose(KEY2);
    EXPECT_TRUE(s.RowInk(3));
    EXPECT_TRUE(s.RowInk(4));
    EXPECT_TRUE(s.RowInk(5));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
}

TEST(Rangecal, TextsOnTheSmallScreenBreakWithoutDrawingOverEachOther)
{
    // The robot's 480 x 320 LCD: 42 columns. Each text that breaks pushes the
    // next one down, row by row, so no row is drawn twice.
    Session s("", true);
    s.Start();
    ASSERT_EQ(s.Width(), 480);
    ASSERT_EQ(s.Columns(), 42);
    const std::vector<std::string> rows = {
        "PSD Calibration Program",
        "This program will genrate a text file",
        "containing",
        "the PSD table used for calibration of",
        "PSDs.",
        "This table can be copied to HDT file for",
        "use.",
        "Choose the PSD you want to Calibrate",
        "",
    };
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_TRUE(s.RowHoldsTextOf(int(r), int(rows[r].size()))) << "row " << r;
    // The front sensor's screen: its request takes rows 3 and 4, row 5 asks for START.
    s.Touch(KEY2);
    const std::vector<std::string> sensorRows = {
        "",
        "Calibrating Front Sensor i.e. PSD-2 ...",
        "",
        "The robot must be at specified distance",
        "between front sensor and the maze wall",
        "Press START to begin the Calibration",
        "",
    };
    ASSERT_TRUE(testkit::WaitFor([&] { return s.RowHoldsTextOf(7, 0); }, LIMIT));  // the start screen is gone
    ASSERT_TRUE(s.WaitIdle());
    for (size_t r = 0; r < sensorRows.size(); ++r)
        EXPECT_TRUE(s.RowHoldsTextOf(int(r), int(sensorRows[r].size()))) << "sensor screen row " << r;
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
}

TEST(Rangecal, SilentBoardIsShownAndDoesNotFreeze)
{
    Session s;
    s.Start();
    ASSERT_NO_FATAL_FAILURE(s.StartMeasuring(KEY2));
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 640, 7));
    EXPECT_TRUE(s.WaitIdle());
    EXPECT_FALSE(s.RowInk(7));

    // The board goes silent: the first probe waits out its 10 s, the other six
    // readings of the step give up at once, and the user is told.
    ASSERT_EQ(s.Board().Control("mode silent"), "ok");
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_TRUE(s.RowInk(7));  // "No answer from the I/O board!"
    EXPECT_NE(s.Stderr().find("rangecal: no answer from the I/O board (sensor 2)\n"), std::string::npos);
    // The next step: every probe gives up after one carriage return.
    const size_t before = s.Board().ProbeReturns();
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_LE(s.Board().ProbeReturns() - before, 7u * 2);
    EXPECT_TRUE(s.RowInk(7));

    // Back again: the step is measured and the message is gone.
    ASSERT_EQ(s.Board().Control("mode normal"), "ok");
    ASSERT_NO_FATAL_FAILURE(s.Calibrate(2, 700, 14));
    ASSERT_TRUE(s.WaitIdle());
    EXPECT_FALSE(s.RowInk(7));
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
}

TEST(Rangecal, FileThatCannotBeOpenedWaitsForExit)
{
    Session s;
    fs::create_directories(s.WorkFile("PSD_Left.txt"));  // a folder in the file's place
    s.Start();
    s.Touch(KEY1);
    ASSERT_TRUE(s.WaitRow(0, false));  // the start screen is gone
    ASSERT_TRUE(s.WaitMenu());         // the EXIT key is shown again after the message
    EXPECT_TRUE(s.WaitRow(5, true));   // "Error opening file!"
    s.Touch(KEY1);                     // only EXIT ends it
    EXPECT_TRUE(s.Stays());
    s.Touch(KEY4);
    EXPECT_EQ(s.Wait(), 0);
    EXPECT_TRUE(fs::is_directory(s.WorkFile("PSD_Left.txt")));
    EXPECT_EQ(s.WorkFiles(), std::vector<std::string>{"PSD_Left.txt"});
}
