// rangecal.cpp - calibrates one of the robot's three distance sensors.
//
// The user stands the robot at the distance the screen asks for (300 mm, then
// 10 mm less each time) and touches Calibrate; seven raw readings become one
// table index that records the distance. Finish fills the gaps and writes the
// 128-value TABLE block into PSD_Left.txt, PSD_Front.txt or PSD_Right.txt in
// the working directory, ready to be pasted into the HDT file.
//
// Depends on: lcd.h (texts and soft-key menus), key.h (KEYGet, KEYWait),
// psd_sensors.h (PSDGetRaw), rangecal_calc.h (the calibration arithmetic).
#include <cerrno>   // Required for: errno
#include <chrono>   // Required for: the one-second pauses
#include <cstdio>   // Required for: FILE, fopen, fputs, fclose
#include <cstring>  // Required for: strerror
#include <string>   // Required for: std::string
#include <thread>   // Required for: std::this_thread::sleep_for

#include "rangecal_calc.h"
#include "talvik.h"

namespace {

constexpr int KEY_CALIBRATE = 1;  // also "Start" and the first sensor
constexpr int KEY_PREVIOUS = 2;
constexpr int KEY_FINISH = 4;
constexpr int KEY_EXIT = 8;  // also "Done"

constexpr const char* LABEL_CALIBRATE = "Calibrate";
constexpr const char* LABEL_PREVIOUS = "Previous";
constexpr const char* LABEL_FINISH = "Finish";
constexpr const char* LABEL_EXIT = "EXIT";
constexpr const char* TEXT_NEXT_DISTANCE = "Now move the robot sensor at a distance of \n\n%d mm";
constexpr const char* TEXT_WRITTEN = "%d mm distance written at location %d \n";

struct Sensor {
    int key;
    const char* label;
    int number;
    const char* file;
    const char* tableLine;
    const char* title;    // row 1
    const char* request;  // row 3
};

constexpr Sensor SENSORS[] = {
    {1, "Left (1)", 1, "PSD_Left.txt", "TABLE PSD_TableLeft\n", "Calibrating Left Sensor i.e. PSD-1 ...",
     "The robot must be at specified dist between left sensor and maze wall"},
    {2, "Front (2)", 2, "PSD_Front.txt", "TABLE PSD_TableFront\n", "Calibrating Front Sensor i.e. PSD-2 ...",
     "The robot must be at specified distance between front sensor and the maze wall"},
    {4, "Right (3)", 3, "PSD_Right.txt", "TABLE PSD_TableRight\n", "Calibrating Right Sensor i.e. PSD-3 ...",
     "The robot must be at specified distance between right sensor and the maze wall"},
};

const Sensor* SensorForKey(int key)
{
    for (const Sensor& s : SENSORS)
        if (s.key == key) return &s;
    return nullptr;
}

void Pause()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

void MeasuringMenu()
{
    LCDMenu(LABEL_CALIBRATE, LABEL_PREVIOUS, LABEL_FINISH, LABEL_EXIT);
}

// The output file: closed, and its stream's errors collected, exactly once.
class TableFile {
  public:
    explicit TableFile(const char* path) : file_(std::fopen(path, "w")) {}
    ~TableFile() { Close(); }
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    bool IsOpen() const { return file_ != nullptr; }
    void Write(const std::string& text)
    {
        if (std::fputs(text.c_str(), file_) == EOF && error_ == 0) error_ = errno;
    }
    // 0 when everything written reached the file, else the first error number.
    int Close()
    {
        if (file_ == nullptr) return error_;
        if (std::ferror(file_) != 0 && error_ == 0) error_ = EIO;
        if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
        file_ = nullptr;
        return error_;
    }

  private:
    std::FILE* file_;
    int error_ = 0;
};

// Calibrate: seven readings, then the point's screens. Returns the key code
// the measurement loop goes on with (Finish once the closest value is reached).
int CalibratePoint(rangecal::Calibration& cal, int psd)
{
    rangecal::Readings readings{};
    for (int& r : readings) r = PSDGetRaw(psd);
    const rangecal::Point p = rangecal::MeasurePoint(cal, readings);

    if (!p.accepted) {
        Pause();
        LCDClear();
        MeasuringMenu();
        LCDSetPrintf(1, 0, "%s", "Invalid return from PSD, value ignored");
        LCDSetPrintf(3, 0, TEXT_NEXT_DISTANCE, cal.dist);
        return KEY_CALIBRATE;
    }

    LCDClear();
    MeasuringMenu();
    LCDSetPrintf(1, 0, "%s", "Calibration Done, moving on to next point");
    Pause();
    LCDClear();
    if (p.closest) {
        LCDSetPrintf(1, 0, TEXT_WRITTEN, cal.dist, p.index);
        LCDSetPrintf(3, 0, "%s", "Reached closest value possible, Finishing...");
        Pause();
        return KEY_FINISH;
    }
    MeasuringMenu();
    LCDSetPrintf(1, 0, TEXT_WRITTEN, p.stored, p.index);
    LCDSetPrintf(3, 0, TEXT_NEXT_DISTANCE, cal.dist);
    return KEY_CALIBRATE;
}

void PreviousPoint(rangecal::Calibration& cal)
{
    LCDClear();
    LCDMenu(LABEL_CALIBRATE, "", LABEL_FINISH, LABEL_EXIT);
    rangecal::UndoPoint(cal);
    LCDSetPrintf(5, 0, "%s", "Evaluating previous value again...");
    LCDSetPrintf(7, 0, "Move the robot sensor back at a distance of \n\n%d mm", cal.dist);
}

void Finish(rangecal::Calibration& cal, TableFile& file, const Sensor& sensor)
{
    LCDClear();
    LCDMenu("", "", "", "Done");
    rangecal::FillTable(cal);
    file.Write(rangecal::FormatTable(cal.PSDtable));
    if (const int error = file.Close(); error != 0) {
        std::fprintf(stderr, "rangecal: error writing %s: %s\n", sensor.file, std::strerror(error));
        LCDSetPrintf(1, 0, "%s", "Error writing file!");
    } else {
        LCDSetPrintf(1, 0, "%s", "Finished the Calibration Process");
        LCDSetPrintf(2, 0, "%s", "Check the text file for PSD Table");
    }
    KEYWait(KEY_EXIT);
}

}  // namespace

int main(void)
{
    rangecal::Calibration cal;  // PrevRAWvalue 0, dist 300, previous 0

    LCDSetPrintf(0, 0, "%s", "PSD Calibration Program");
    LCDSetPrintf(1, 0, "%s", "This program will genrate a text file containing");
    LCDSetPrintf(2, 0, "%s", "the PSD table used for calibration of PSDs.");
    LCDSetPrintf(3, 0, "%s", "This table can be copied to HDT file for use.");
    LCDSetPrintf(6, 0, "%s", "Choose the PSD you want to Calibrate");
    LCDMenu(SENSORS[0].label, SENSORS[1].label, SENSORS[2].label, LABEL_EXIT);

    // Only the four soft keys choose; a touch elsewhere waits for one of them.
    const Sensor* sensor = nullptr;
    while (sensor == nullptr) {
        const int key = KEYGet();
        if (key == KEY_EXIT) return 0;
        sensor = SensorForKey(key);
    }

    LCDClear();
    LCDSetPrintf(1, 0, "%s", sensor->title);
    LCDSetPrintf(3, 0, "%s", sensor->request);
    LCDSetPrintf(5, 0, "%s", "Press START to begin the Calibration");
    const int PSD = sensor->number;
    TableFile file(sensor->file);
    if (!file.IsOpen()) {
        LCDSetPrintf(5, 0, "%s", "Error opening file!");
        LCDMenu("", "", "", LABEL_EXIT);
        KEYWait(KEY_EXIT);  // leave the message up until it has been read
        return 0;
    }
    file.Write(sensor->tableLine);

    LCDMenu("Start", "", "", LABEL_EXIT);
    if (KEYGet() == KEY_EXIT) return 0;  // the file keeps its TABLE line
    rangecal::StartMeasuring(cal);
    LCDClear();
    LCDMenu(LABEL_CALIBRATE, "", "", LABEL_EXIT);
    LCDSetPrintf(3, 0, "Move the robot sensor at a distance of \n\n%d mm", cal.dist);

    int key = KEYGet();
    for (;;) {
        if (key == KEY_EXIT) return 0;
        if (key == KEY_CALIBRATE) key = CalibratePoint(cal, PSD);
        if (key == KEY_PREVIOUS && cal.previous == 0) PreviousPoint(cal);
        if (key == KEY_FINISH || cal.dist == 0) break;
        key = KEYGet();
    }
    Finish(cal, file, *sensor);
    return 0;
}
