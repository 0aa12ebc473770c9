// rangecal.cpp - calibrates one of the robot's three distance sensors.
//
// The user stands the robot at the distance the screen asks for (300 mm, then
// 10 mm less each time) and touches Calibrate; seven raw readings become one
// table index that records the distance. Finish fills the gaps and writes the
// 128-value TABLE block into PSD_Left.txt, PSD_Front.txt or PSD_Right.txt in
// the working directory, ready to be pasted into the HDT file. The table goes
// to a temporary file beside it, made only when the table is complete, so an
// earlier calibration is replaced only by a complete one.
//
// Depends on: lcd.h (texts and soft-key menus), key.h (KEYGet, KEYRead,
// KEYWait), psd_sensors.h (PSDGetRaw), rangecal_calc.h (the calibration
// arithmetic and the breaking of long texts), board_internal.h and
// touch_internal.h (the window's close cuts a reading short), POSIX files and
// signals.
#include <fcntl.h>     // Required for: open
#include <sys/stat.h>  // Required for: umask, fchmod
#include <unistd.h>    // Required for: access, close, fsync, unlink, mkstemp, write

#include <algorithm>  // Required for: std::any_of, std::count, std::max
#include <cerrno>     // Required for: errno
#include <cstdarg>    // Required for: va_list
#include <chrono>     // Required for: the one-second pauses
#include <csignal>    // Required for: signal, raise (no temporary file left behind)
#include <cstdio>     // Required for: rename, snprintf, vsnprintf
#include <cstdlib>    // Required for: atexit
#include <cstring>    // Required for: strerror, snprintf
#include <string>     // Required for: std::string
#include <thread>     // Required for: std::this_thread::sleep_for

#include "board_internal.h"
#include "board_texts.h"
#include "rangecal_calc.h"
#include "talvik.h"
#include "touch_internal.h"

namespace {

constexpr int kKeyCalibrate = 1;  // also "Start" and the first sensor
constexpr int kKeyPrevious = 2;
constexpr int kKeyFinish = 4;
constexpr int kKeyExit = 8;  // also "Done"

constexpr const char* kLabelCalibrate = "Calibrate";
constexpr const char* kLabelPrevious = "Previous";
constexpr const char* kLabelFinish = "Finish";
constexpr const char* kLabelExit = "EXIT";
constexpr const char* kTextNextDistance = "Now move the robot sensor at a distance of \n\n%d mm";
constexpr const char* kTextWritten = "%d mm distance written at location %d \n";
constexpr int kRowNoBoard = 7;  // free on every screen that follows a Calibrate

struct Sensor {
    int key;
    const char* label;
    int number;
    const char* file;
    const char* tableLine;
    const char* title;    // row 1
    const char* request;  // row 3
};

constexpr Sensor kSensors[] = {
    {1, "Left (1)", 1, "PSD_Left.txt", "TABLE PSD_TableLeft\n", "Calibrating Left Sensor i.e. PSD-1 ...",
     "The robot must be at specified dist between left sensor and maze wall"},
    {2, "Front (2)", 2, "PSD_Front.txt", "TABLE PSD_TableFront\n", "Calibrating Front Sensor i.e. PSD-2 ...",
     "The robot must be at specified distance between front sensor and the maze wall"},
    {4, "Right (3)", 3, "PSD_Right.txt", "TABLE PSD_TableRight\n", "Calibrating Right Sensor i.e. PSD-3 ...",
     "The robot must be at specified distance between right sensor and the maze wall"},
};

const Sensor* SensorForKey(int key)
{
    for (const Sensor& s : kSensors)
        if (s.key == key) return &s;
    return nullptr;
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The first text row below the texts shown since the screen was last cleared.
int NextFreeRow = 0;

// A text at column 0 of `row`, broken at blanks so that every row fits the
// window. A text that the one before it has grown into (a narrow screen
// breaks it over more rows) moves down below it instead of drawing over it.
void Show(int row, const std::string& text)
{
    LCDFBInfo info{};
    LCDGetFBInfo(&info);
    const std::string broken = rangecal::BreakText(text, info.maxCol + 1);
    row = std::max(row, NextFreeRow);
    LCDSetPrintf(row, 0, "%s", broken.c_str());
    NextFreeRow = row + 1 + static_cast<int>(std::count(broken.begin(), broken.end(), '\n'));
}

void Clear()
{
    LCDClear();
    NextFreeRow = 0;
}

// One of the program's texts with its numbers filled in (all short).
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // The analyzer loses track of va_start here and then and again; args is started above.
    std::vsnprintf(text, sizeof text, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized)
    va_end(args);
    return text;
}

void MeasuringMenu()
{
    LCDMenu(kLabelCalibrate, kLabelPrevious, kLabelFinish, kLabelExit);
}

// The next key for the screen now shown: touches made while the program was
// busy (measuring, pausing, drawing) were meant for a screen that has gone.
int NextKey()
{
    (void)KEYRead();  // takes in everything queued and drops its press
    return KEYGet();
}

// The temporary file a finished calibration is being written to, known to the
// exit and signal handlers so that it never outlives the program.
char TempPath[4096] = "";

void RemoveTemp()
{
    if (TempPath[0] != '\0') unlink(TempPath);
    TempPath[0] = '\0';
}

extern "C" void RemoveTempAndDie(int sig)
{
    if (TempPath[0] != '\0') unlink(TempPath);  // async-signal-safe
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The output file. The TABLE block is kept in memory while the user
// measures; only when it is complete does it go to a temporary file in the
// same folder, renamed over the sensor's file at once. So a temporary file
// exists only during that write, an earlier calibration is replaced only by a
// complete one, and nothing is left behind on any ending.
class TableFile {
  public:
    // Refused where the file could not be written: a folder in its place, a
    // read-only file, a pipe that no one reads, a folder that takes no new file.
    explicit TableFile(const char* path) : path_(path)
    {
        if (const int old = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC); old >= 0) {
            close(old);
        } else if (errno != ENOENT) {
            return;
        }
        const std::string folder = FolderOf(path);
        open_ = access(folder.c_str(), W_OK | X_OK) == 0;
    }
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    bool IsOpen() const { return open_; }
    void Write(const std::string& text) { text_ += text; }
    // Writes the table out and puts the file in the old one's place. 0 when
    // all of it reached the disk, else the first error number (old file kept).
    int Commit()
    {
        std::snprintf(TempPath, sizeof TempPath, "%s.XXXXXX", path_);
        std::atexit(RemoveTemp);  // the window's close while the table is written
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, RemoveTempAndDie);
        const int descriptor = mkstemp(TempPath);
        if (descriptor < 0) {
            const int error = errno;
            TempPath[0] = '\0';
            return error;
        }
        const mode_t mask = umask(0);  // the mode a new file would get
        umask(mask);
        (void)fchmod(descriptor, 0666 & ~mask);
        int error = WriteAll(descriptor);
        if (fsync(descriptor) != 0 && error == 0) error = errno;  // on the card before it replaces the old one
        if (close(descriptor) != 0 && error == 0) error = errno;
        if (error == 0 && std::rename(TempPath, path_) != 0) error = errno;
        if (error == 0) TempPath[0] = '\0';
        RemoveTemp();
        return error;
    }

  private:
    static std::string FolderOf(const char* path)
    {
        const std::string p(path);
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    }
    int WriteAll(int descriptor) const
    {
        for (size_t done = 0; done < text_.size();) {
            const ssize_t n = write(descriptor, text_.data() + done, text_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return n < 0 ? errno : EIO;
            done += static_cast<size_t>(n);
        }
        return 0;
    }

    const char* path_;
    bool open_ = false;
    std::string text_;
};

// Calibrate: seven readings, then the point's screens. Returns the key code
// the measurement loop goes on with (Finish once the closest value is reached).
int CalibratePoint(rangecal::Calibration& cal, int psd)
{
    rangecal::Readings readings{};
    for (int& r : readings) r = PSDGetRaw(psd);
    if (talvik::BOARDInterrupted()) {
        // The window's close cut the readings short: the display ends the
        // program on it. No board is at fault, and no point is taken.
        LCDRefresh3();
        talvik::BOARDResume();
        return 0;
    }
    const rangecal::Point p = rangecal::MeasurePoint(cal, readings);
    // A time-out gives -1 (the board answers with digits only).
    const bool noBoard = std::any_of(readings.begin(), readings.end(), [](int r) { return r < 0; });
    if (noBoard) std::fprintf(stderr, "rangecal: no answer from the I/O board (sensor %d)\n", psd);
    auto showNoBoard = [&] {
        if (noBoard) Show(kRowNoBoard, kTextNoBoard);
    };

    if (!p.accepted) {
        Pause();
        Clear();
        MeasuringMenu();
        Show(1, "Invalid return from PSD, value ignored");
        Show(3, Format(kTextNextDistance, cal.dist));
        showNoBoard();
        return kKeyCalibrate;
    }

    Clear();
    MeasuringMenu();
    Show(1, "Calibration Done, moving on to next point");
    showNoBoard();
    Pause();
    Clear();
    if (p.closest) {
        Show(1, Format(kTextWritten, cal.dist, p.index));
        Show(3, "Reached closest value possible, Finishing...");
        showNoBoard();
        Pause();
        return kKeyFinish;
    }
    MeasuringMenu();
    Show(1, Format(kTextWritten, p.stored, p.index));
    Show(3, Format(kTextNextDistance, cal.dist));
    showNoBoard();
    return kKeyCalibrate;
}

void PreviousPoint(rangecal::Calibration& cal)
{
    Clear();
    LCDMenu(kLabelCalibrate, "", kLabelFinish, kLabelExit);
    rangecal::UndoPoint(cal);
    Show(5, "Evaluating previous value again...");
    Show(7, Format("Move the robot sensor back at a distance of \n\n%d mm", cal.dist));
}

void Finish(rangecal::Calibration& cal, TableFile& file, const Sensor& sensor)
{
    Clear();
    LCDMenu("", "", "", "Done");
    rangecal::FillTable(cal);
    file.Write(rangecal::FormatTable(cal.PSDtable));
    if (const int error = file.Commit(); error != 0) {
        std::fprintf(stderr, "rangecal: error writing %s: %s\n", sensor.file, std::strerror(error));
        Show(1, "Error writing file!");
    } else {
        Show(1, "Finished the Calibration Process");
        Show(2, "Check the text file for PSD Table");
    }
    KEYWait(kKeyExit);
}

}  // namespace

int main(void)
{
    rangecal::Calibration cal;  // PrevRAWvalue 0, dist 300, previous 0
    // A board that has just gone silent holds a reading for up to 10 s: the
    // window's close must not wait for it.
    talvik::BOARDAllowInterrupt(talvik::LCDCloseWaiting);

    Show(0, "PSD Calibration Program");
    Show(1, "This program will genrate a text file containing");
    Show(2, "the PSD table used for calibration of PSDs.");
    Show(3, "This table can be copied to HDT file for use.");
    Show(6, "Choose the PSD you want to Calibrate");
    LCDMenu(kSensors[0].label, kSensors[1].label, kSensors[2].label, kLabelExit);

    // Only the four soft keys choose; a touch elsewhere waits for one of them.
    const Sensor* sensor = nullptr;
    while (sensor == nullptr) {
        const int key = KEYGet();
        if (key == kKeyExit) return 0;
        sensor = SensorForKey(key);
    }

    Clear();
    Show(1, sensor->title);
    Show(3, sensor->request);
    const int PSD = sensor->number;
    TableFile file(sensor->file);
    if (!file.IsOpen()) {
        Show(5, "Error opening file!");  // in the place of the request for START
        LCDMenu("", "", "", kLabelExit);
        KEYWait(kKeyExit);  // leave the message up until it has been read
        return 0;
    }
    Show(5, "Press START to begin the Calibration");
    file.Write(sensor->tableLine);

    LCDMenu("Start", "", "", kLabelExit);
    if (NextKey() == kKeyExit) return 0;  // any earlier file stays as it was
    rangecal::StartMeasuring(cal);
    Clear();
    LCDMenu(kLabelCalibrate, "", "", kLabelExit);
    Show(3, Format("Move the robot sensor at a distance of \n\n%d mm", cal.dist));

    int key = NextKey();
    for (;;) {
        if (key == kKeyExit) return 0;
        if (key == kKeyCalibrate) key = CalibratePoint(cal, PSD);
        if (key == kKeyPrevious && cal.previous == 0) PreviousPoint(cal);
        if (key == kKeyFinish || cal.dist == 0) break;
        key = NextKey();
    }
    Finish(cal, file, *sensor);
    return 0;
}
