// testkit.cpp - temporary roots, child processes, Xvfb, XTest touches, PNG.
#include "testkit.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testkit {

namespace {

// In a freshly forked child: a test process killed at its time limit takes its
// board, program or X server with it, instead of leaving them running for ever.
void EndWithParent(pid_t parent)
{
    // The signal is requested before the parent is checked: a parent that died before the prctl
    // call would never trigger it, and the changed getppid() catches that case. The setting
    // survives the execve that follows.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);
}

// mkdtemp fills in the X's in place, so the string returned is the real path. The caller owns the
// folder and removes it.
std::string MakeTempDir(const char* stem)
{
    std::string templ = (fs::temp_directory_path() / (std::string(stem) + "XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return templ;
}

// Copies the value, since a later setenv may invalidate getenv's pointer. An unset variable gives
// nullopt and an empty one "", so RestoreEnv can put back either state.
std::optional<std::string> GetEnv(const char* name)
{
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

void RestoreEnv(const char* name, const std::optional<std::string>& old)
{
    if (old)
        setenv(name, old->c_str(), 1);
    else
        unsetenv(name);
}

// The argument vector of a program under test behind TALVIK_PROGRAM_WRAPPER.
std::vector<std::string> Wrapped(const std::vector<std::string>& argv)
{
    const char* wrapper = std::getenv("TALVIK_PROGRAM_WRAPPER");
    if (wrapper == nullptr || *wrapper == '\0' || argv.empty()) return argv;
    // Only the file name decides, whatever the folder. With the wrapper "/usr/bin/valgrind -q",
    // {"/b/rangecal", "x"} becomes {"/usr/bin/valgrind", "-q", "/b/rangecal", "x"}; quotes in the
    // wrapper have no special meaning.
    const std::string name = fs::path(argv[0]).filename().string();
    if (name != "rangecal" && name != "drivetune") return argv;
    std::vector<std::string> wrapped;
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) wrapped.push_back(word);
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

}  // namespace

int Slowdown()
{
    // The environment is read once, at the first call; later changes have no effect. Text that is
    // no number gives 0 from atoi and so counts as 1, as do zero and negative values.
    static const int factor = [] {
        const char* text = std::getenv("TALVIK_TEST_SLOWDOWN");
        const int n = (text != nullptr) ? std::atoi(text) : 1;
        return n >= 1 ? n : 1;
    }();
    return factor;
}

std::string BinPath(const std::string& program)
{
    return std::string(TALVIK_BIN_DIR) + "/" + program;
}
std::string SourcePath(const std::string& rel)
{
    return std::string(TALVIK_SOURCE_DIR) + "/" + rel;
}

// A file that cannot be opened reads as an empty string, with no error raised.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text, int mode)
{
    fs::create_directories(fs::path(path).parent_path());
    {
        // The inner scope closes and flushes the stream before the mode is set. Setting the mode
        // afterwards makes it exact whatever the umask, and lets a new file end up read-only.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

// access follows symbolic links, so a link whose target has gone counts as missing.
bool FileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

TempRoot::TempRoot() : dir_(MakeTempDir("talvik-root-")), oldRoot_(GetEnv("TALVIK_ROOT"))
{
    fs::create_directories(dir_ + "/home/pi/talvik/bin");
    setenv("TALVIK_ROOT", dir_.c_str(), 1);
}

TempRoot::~TempRoot()
{
    RestoreEnv("TALVIK_ROOT", oldRoot_);
    // The error-code overloads keep the destructor from throwing. The walk visits a folder before
    // descending into it, so its permissions are widened in time for its contents to be listed.
    std::error_code ec;
    // Make read-only folders removable again before removing the tree.
    for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
}

void TempRoot::Write(const std::string& absolute, const std::string& text, int mode) const
{
    WriteFile(Path(absolute), text, mode);
}

// The old PATH stays behind the stub folder, so commands without a stub are still found. Only
// children started while the object lives see the change, because they copy the environment at
// their start.
StubBin::StubBin() : dir_(MakeTempDir("talvik-stub-")), oldPath_(GetEnv("PATH").value_or("/usr/bin:/bin"))
{
    setenv("PATH", (dir_ + ":" + oldPath_).c_str(), 1);
}

StubBin::~StubBin()
{
    setenv("PATH", oldPath_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

// Adding a name again replaces the earlier script, since WriteFile truncates.
void StubBin::Add(const std::string& name, const std::string& script_body) const
{
    WriteFile(dir_ + "/" + name, "#!/bin/sh\n" + script_body + "\n", 0755);
}

// Pipes, environment and arguments are all prepared before the fork. The child then makes only
// plain system calls up to execve and allocates nothing, which matters when another thread of the
// test held the allocator's lock at the fork.
Child::Child(const std::vector<std::string>& argv, const Options& options)
{
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    // Close-on-exec keeps the raw pipe ends out of the started programs; dup2 clears the flag on
    // the copies used as 0 and 1. A child that inherited the write end of its own stdin would
    // never see its end.
    if (options.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (options.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    char errTemplate[] = "/tmp/talvik-stderr-XXXXXX";
    // A file, unlike a pipe, needs no draining, so a child that writes much to stderr cannot block
    // on it.
    int errFd = mkstemp(errTemplate);
    if (errFd < 0) throw std::runtime_error("mkstemp");
    stderrPath_ = errTemplate;

    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) envStore.emplace_back(*e);
    for (const auto& extra : options.env) {
        auto eq = extra.find('=');
        // The key keeps its '=', so "PATH=/x" replaces "PATH=..." but leaves "PATHS=..." alone.
        // Every entry must therefore contain one. Of two entries with the same name the later
        // wins.
        std::string key = extra.substr(0, eq + 1);
        std::erase_if(envStore, [&](const std::string& s) { return s.rfind(key, 0) == 0; });
        envStore.push_back(extra);
    }
    std::vector<char*> envp;
    // These pointers lead into envStore's strings, so envStore must not change from here until
    // execve.
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = Wrapped(argv);
    std::vector<char*> args;
    for (auto& s : argStore) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        if (options.pipeStdin)
            dup2(inPipe[0], 0);
        else {
            // Without a pipe the child reads end of file at once instead of taking input from the
            // test's own stdin.
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
        }
        if (options.pipeStdout) dup2(outPipe[1], 1);
        dup2(errFd, 2);
        // Failures before the program runs show up as ordinary exit statuses in Wait: 125 parent
        // gone, 126 no working directory, 127 not executable. _exit skips the exit handlers and
        // stdio buffers copied from the test.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        EndWithParent(parent);
        // In a group of its own the child misses signals sent to the test's group, such as Ctrl-C
        // at a terminal; EndWithParent still ends it with the test.
        setpgid(0, 0);
        // execve does not search PATH, so the first argument must be a path.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // The parent drops its copies of the child's ends. If it kept the write end of stdout, Pump
    // would never see the end of the output.
    close(errFd);
    if (options.pipeStdin) {
        close(inPipe[0]);
        in_ = inPipe[1];
    }
    if (options.pipeStdout) {
        close(outPipe[1]);
        out_ = outPipe[0];
    }
}

Child::~Child()
{
    // A reaped id may already belong to another process, so it is signalled only while unreaped.
    // The waitpid leaves no zombie behind.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

// A pipe may take only part of the text, so the loop carries on from where the last write stopped.
// An interrupted write is retried; another failure drops the rest silently, and without an open
// stdin nothing is sent.
void Child::Send(const std::string& text) const
{
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        done += static_cast<size_t>(n);
    }
}

void Child::CloseStdin()
{
    // Closing gives the child end of file. The -1 then turns Send into a no-op and keeps the
    // destructor from closing the number again.
    if (in_ >= 0) close(in_);
    in_ = -1;
}

// Does one poll and at most one read of 4096 bytes. A hang-up also wakes poll, and the read of 0
// bytes then closes out_; its -1 is how the other readers recognise the end of the output.
void Child::Pump(int timeout_ms)
{
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0)
        stdout_.append(buf, static_cast<size_t>(n));
    else if (n == 0) {
        close(out_);
        out_ = -1;
    }
}

// The text stays in the buffer, so a needle that came earlier is found at once, and later calls
// return it again.
std::string Child::ReadUntil(const std::string& needle, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (stdout_.find(needle) == std::string::npos && out_ >= 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        Pump(static_cast<int>(left));
    }
    return stdout_;
}

std::optional<std::string> Child::ReadLine(std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The buffer is searched before time and end are checked, so lines already received are
        // still handed out after the child has closed stdout. With "a\nb" left at the end, the
        // calls give "a", then nullopt, and "b" stays for Output.
        auto nl = stdout_.find('\n');
        if (nl != std::string::npos) {
            std::string line = stdout_.substr(0, nl);
            stdout_.erase(0, nl + 1);
            return line;
        }
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0 || out_ < 0) return std::nullopt;
        Pump(static_cast<int>(left));
    }
}

// Drains until poll finds nothing ready, without waiting. Lines that ReadLine has taken are no
// longer in the result.
std::string Child::Output()
{
    Pump(0);
    while (out_ >= 0) {
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        Pump(0);
    }
    return stdout_;
}

std::string Child::Stderr() const
{
    return ReadFile(stderrPath_);
}

int Child::Wait(std::chrono::milliseconds limit)
{
    // A child can be reaped only once, so later calls return the status recorded by Wait or
    // Running.
    if (reaped_) return status_;
    auto end = std::chrono::steady_clock::now() + limit * Slowdown();
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // A child ended by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // Output written just before the exit may still be in the pipe; this collects it.
            Output();
            return status_;
        }
        if (std::chrono::steady_clock::now() >= end) {
            Kill(SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            status_ = -1;
            return -1;
        }
        Pump(5);  // keep the pipe drained so the child never blocks on a full pipe
        // With stdout closed or never piped, Pump returns at once, and without this pause the loop
        // would spin.
        if (out_ < 0) usleep(5000);
    }
}

// Seeing the exit reaps the child, so the status is stored here in the same form as in Wait, which
// then returns it without waiting.
bool Child::Running()
{
    if (reaped_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

// Only sends the signal; reaping is left to Wait, Running or the destructor. The check on pid_
// matters because kill treats -1 as every process it may signal.
void Child::Kill(int signal_number)
{
    if (!reaped_ && pid_ > 0) kill(pid_, signal_number);
}

// Xvfb chooses a free display number itself and writes it to the descriptor given with -displayfd,
// so test processes running side by side do not clash.
XServer::XServer(int width, int height, int depth) : oldDisplay_(GetEnv("DISPLAY"))
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        int wfd = dup(fds[1]);  // without close-on-exec
        std::string fdText = std::to_string(wfd);
        int nul = open("/dev/null", O_RDWR);
        dup2(nul, 0);
        dup2(nul, 1);
        dup2(nul, 2);
        EndWithParent(parent);
        setpgid(0, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", "+extension", "XTEST", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy closed, an Xvfb that exits early ends the read at once instead of using up
    // the 20 seconds.
    close(fds[1]);
    std::string number;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run when a constructor throws, so the server is ended and reaped
        // here. DISPLAY has not been changed yet.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
}

XServer::~XServer()
{
    Stop();
    RestoreEnv("DISPLAY", oldDisplay_);
}

Display* XServer::Conn()
{
    if (conn_ == nullptr) conn_ = XOpenDisplay(name_.c_str());
    return conn_;
}

void XServer::Stop()
{
    // The connection goes first: Xlib ends the whole process when it finds its server gone.
    if (conn_ != nullptr) {
        XCloseDisplay(conn_);
        conn_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int st;
        // Allows up to 200 x 10 ms, about 2 s, for a normal end. If the loop reaped the server,
        // the next waitpid returns -1 rather than 0 and SIGKILL is skipped.
        for (int i = 0; i < 200 && waitpid(pid_, &st, WNOHANG) == 0; ++i) usleep(10000);
        if (waitpid(pid_, &st, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
        }
        pid_ = -1;
    }
}

namespace {

// Searches depth first, so a window that a window manager has put inside a frame is found too. A
// matching name counts only once the window is viewable, meaning it and its ancestors are mapped.
Window FindByName(Display* d, Window w, const std::string& title)
{
    char* name = nullptr;
    if (XFetchName(d, w, &name) != 0 && name != nullptr) {
        bool match = title == name;
        XFree(name);
        if (match) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable) return w;
        }
    }
    Window root, parent;
    Window* kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n) != 0) {
        for (unsigned i = 0; i < n && found == 0; ++i) found = FindByName(d, kids[i], title);
        if (kids != nullptr) XFree(kids);
    }
    return found;
}

}  // namespace

Window FindWindow(Display* d, const std::string& title, std::chrono::milliseconds limit)
{
    Window found = 0;
    WaitFor(
        [&] {
            found = FindByName(d, DefaultRootWindow(d), title);
            return found != 0;
        },
        limit);
    return found;
}

void Touch(Display* d, Window w, int x, int y, unsigned button)
{
    int rx = 0, ry = 0;
    Window child;
    // XTest moves the pointer in root coordinates: for a window at (100, 50), a touch at (10, 20)
    // goes to (110, 70).
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    // Waits until the server has processed the events, not until the program has reacted to them.
    XSync(d, False);
}

void CloseWindow(Display* d, Window w)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. The window closes only if that program acts on it.
    XSendEvent(d, w, False, NoEventMask, &event);
    XSync(d, False);
}

void SendExpose(Display* d, Window w)
{
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = w;
    WindowSize(d, w, &event.xexpose.width, &event.xexpose.height);
    XSendEvent(d, w, False, NoEventMask, &event);  // to the window's owner, which selects no exposures
    XSync(d, False);
}

unsigned long Pixel(Display* d, Window w, int x, int y)
{
    // The window must be viewable and the point inside it, otherwise the server answers with an
    // error, which by default ends the process.
    XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return ~0UL;
    unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    XColor c;
    c.pixel = p;
    XQueryColor(d, DefaultColormap(d, DefaultScreen(d)), &c);
    // XQueryColor gives 16 bits a channel and the upper 8 are kept: red 0xFFFF, green 0x8080, blue
    // 0 become 0xFF8000. The failure value ~0UL lies outside this range.
    return ((c.red >> 8) << 16) | ((c.green >> 8) << 8) | (c.blue >> 8);
}

void WindowSize(Display* d, Window w, int* width, int* height)
{
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    *width = a.width;
    *height = a.height;
}

bool SavePNG(Display* d, Window w, const std::string& path)
{
    int width = 0, height = 0;
    WindowSize(d, w, &width, &height);
    XImage* img =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (img == nullptr) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        XDestroyImage(img);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero. The
    // block is skipped with ok still false, and the clean-up below runs either way.
    if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
        Visual* v = DefaultVisual(d, DefaultScreen(d));
        // Scales a channel of any width to 0-255. For mask 0xF800 the shift is 11 and max is 31,
        // so 31 becomes 255 and 16 becomes 131. A zero mask is handled first, as it would mean
        // dividing by zero.
        auto channel = [](unsigned long pixel, unsigned long mask) {
            if (mask == 0) return 0UL;
            int shift = __builtin_ctzl(mask);
            unsigned long max = mask >> shift;
            return ((pixel & mask) >> shift) * 255 / max;
        };
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                row[static_cast<size_t>(x) * 3 + 0] = static_cast<unsigned char>(channel(p, v->red_mask));
                row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(channel(p, v->green_mask));
                row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(channel(p, v->blue_mask));
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    fclose(f);
    XDestroyImage(img);
    return ok;
}

int OpenDescriptors()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++n;
        closedir(dir);
        n -= 3;  // ".", ".." and the directory's own descriptor
    }
    return n;
}

int ProcessDescriptors(pid_t pid)
{
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return -1;
    // The descriptor opened here belongs to the calling process, so for another process only "."
    // and ".." have to be left out.
    int n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

// atol skips the blanks and stops at the unit: "VmRSS:   5120 kB" gives 5120. A process without
// that line, such as a zombie, gives -1.
long ProcessRssKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

bool ProcessInPoll(pid_t pid)
{
#if defined(__aarch64__)
    static constexpr long POLL_CALLS[] = {72, 73};  // pselect6, ppoll
#else
    static constexpr long POLL_CALLS[] = {7, 23, 270, 271};  // poll, select, pselect6, ppoll
#endif
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    // A missing file leaves -1, and the word "running" makes the extraction store 0; neither is in
    // the table, so both give false.
    long number = -1;
    in >> number;
    for (long call : POLL_CALLS)
        if (call == number) return true;
    return false;
}

bool ThreadSleeping(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    in >> number;  // "running" while it runs: no number
#if defined(SYS_nanosleep)
    if (number == SYS_nanosleep) return true;
#endif
    // The C library may carry out a sleep with either call, so both numbers count as sleeping.
    return number == SYS_clock_nanosleep;
}

}  // namespace testkit
