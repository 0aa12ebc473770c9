// testkit.h - what the tests share: temporary robot roots, child processes
// ended by their id, stand-in commands on PATH, a private X server per test
// process, real touches through XTest and pixels read back from the window.
#pragma once

#include <X11/Xlib.h>  // Required for: Display, Window

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Paths of the build and the source tree.
std::string BinPath(const std::string& program);  // build/bin/<program>
std::string SourcePath(const std::string& rel);   // <source tree>/<rel>

// Whole-file helpers.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text, int mode = 0644);
bool FileExists(const std::string& path);

// A temporary robot root: TALVIK_ROOT points at it while the object lives,
// and the tree is removed when it goes. `Path("/home/pi/talvik/bin/hdt.txt")`
// gives the file's place under the root.
class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    const std::string& Dir() const { return dir_; }
    std::string Path(const std::string& absolute) const { return dir_ + absolute; }
    // Writes a file under the root, making its folders.
    void Write(const std::string& absolute, const std::string& text, int mode = 0644) const;
    void WriteHdt(const std::string& text) const { Write("/home/pi/talvik/bin/hdt.txt", text); }

  private:
    std::string dir_;
    std::optional<std::string> oldRoot_;
};

// Stand-in commands put first on PATH while the object lives:
// Add("fbset", "echo ...") writes an executable shell script.
class StubBin {
  public:
    StubBin();
    ~StubBin();
    StubBin(const StubBin&) = delete;
    StubBin& operator=(const StubBin&) = delete;
    void Add(const std::string& name, const std::string& script_body) const;
    const std::string& Dir() const { return dir_; }

  private:
    std::string dir_;
    std::string oldPath_;
};

// A child process, ended by its id (SIGKILL if still running) when the object goes.
// Its stdin/stdout are pipes when asked for; stderr is kept in a file to read later.
// The programs under test (rangecal, drivetune) start under the command in
// TALVIK_PROGRAM_WRAPPER when it is set (words split at blanks, the first an
// absolute path), e.g. valgrind; Pid() is then the wrapper's, which runs the program in its place.
class Child {
  public:
    struct Options {
        std::vector<std::string> env;  // extra "NAME=value" entries
        std::string cwd;               // working directory (empty: the test's)
        bool pipeStdin = false;
        bool pipeStdout = true;
    };
    Child(const std::vector<std::string>& argv, const Options& options);
    explicit Child(const std::vector<std::string>& argv) : Child(argv, Options{}) {}
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // Write to the child's stdin.
    void Send(const std::string& text) const;
    void CloseStdin();
    // Read stdout until `needle` appears or the time runs out; returns what came so far.
    std::string ReadUntil(const std::string& needle, std::chrono::milliseconds limit);
    // A line of stdout (without '\n'), or nullopt at time-out or end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds limit);
    // All of stdout read so far (plus whatever is ready now).
    std::string Output();
    std::string Stderr() const;
    // Waits for the exit; the exit status, or -1 on time-out (the child is then killed),
    // or 128 + signal for a child ended by a signal.
    int Wait(std::chrono::milliseconds limit);
    bool Running();
    void Kill(int signal_number = 9);

  private:
    void Pump(int timeout_ms);
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string stdout_;
    std::string stderrPath_;
    int status_ = -1;
    bool reaped_ = false;
};

// A private Xvfb server for this test process; DISPLAY points at it while the
// object lives. Real 100-dpi core fonts; depth 24 unless asked.
class XServer {
  public:
    explicit XServer(int width = 1280, int height = 1024, int depth = 24);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& Name() const { return name_; }  // ":N"
    Display* Conn();                                   // a connection of the test's own (opened on first use)
    pid_t Pid() const { return pid_; }
    void Stop();  // ends the server now (the X server goes away)

  private:
    pid_t pid_ = -1;
    std::string name_;
    std::optional<std::string> oldDisplay_;
    Display* conn_ = nullptr;
};

// The top-level window whose name is `title`, waiting for it to be mapped.
// 0 when none appears within the limit.
Window FindWindow(Display* d, const std::string& title,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A touch: pointer moved to window coordinates (x, y), button pressed and released.
void Touch(Display* d, Window w, int x, int y, unsigned button = 1);

// The window manager's close: a WM_DELETE_WINDOW client message to the window.
void CloseWindow(Display* d, Window w);

// A synthetic exposure of the whole window (XSendEvent), as another client can send one.
void SendExpose(Display* d, Window w);

// The window's pixel at (x, y) as 0xRRGGBB.
unsigned long Pixel(Display* d, Window w, int x, int y);
// The window's size.
void WindowSize(Display* d, Window w, int* width, int* height);
// Saves the window as a PNG file; true on success.
bool SavePNG(Display* d, Window w, const std::string& path);

// How many times longer every bounded wait of the tests may take: the
// environment variable TALVIK_TEST_SLOWDOWN (default 1), for runs of the
// programs under a slow wrapper such as valgrind.
int Slowdown();

// Waits until `cond` holds or the limit passes; returns the last value of cond.
template <typename F>
bool WaitFor(F cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit * Slowdown();
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        struct timespec ts {
            0, 5'000'000
        };
        nanosleep(&ts, nullptr);
    }
}

// Number of open file descriptors of this process.
int OpenDescriptors();

// Another process's open descriptors and resident memory (VmRSS, kB); -1 when
// it has gone.
int ProcessDescriptors(pid_t pid);
long ProcessRssKb(pid_t pid);
// True while the process is blocked in poll or select (as a program waiting
// for X events is), by the number of its current system call.
bool ProcessInPoll(pid_t pid);
// True while the thread `tid` of this process is blocked in a sleep (nanosleep,
// clock_nanosleep), by the number of its current system call.
bool ThreadSleeping(pid_t tid);

}  // namespace testkit
