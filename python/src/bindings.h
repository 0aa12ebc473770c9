// bindings.h - what the parts of the Python module share: the exceptions, the
// one-thread-at-a-time guard, the library's messages, and the
// functions that add each area's calls to the module.
// Depends on: pybind11, the robot library's public headers.
#pragma once

#include <pybind11/numpy.h>     // Required for: py::array, py::array_t
#include <pybind11/pybind11.h>  // Required for: py::module_, py::object

#include <chrono>      // Required for: std::chrono::milliseconds
#include <functional>  // Required for: std::function
#include <mutex>       // Required for: std::mutex, std::unique_lock
#include <optional>    // Required for: std::optional
#include <string>      // Required for: std::string

namespace py = pybind11;

namespace talvikpy {

// The exception classes, created once when the module is imported.
struct ErrorKinds {
    py::object base;         // TalvikError
    py::object board;        // BoardError
    py::object timeout;      // BoardTimeout: the board did not answer the probe
    py::object reply;        // BadReply: no reply, or one cut short
    py::object stalled;      // DriveStalled
    py::object display;      // DisplayError
    py::object closed;       // WindowClosed (a DisplayError)
    py::object hdt;          // HDTError
    py::object file;         // ImageFileError (also an OSError)
    py::object busy;         // BusyError (also a RuntimeError)
    py::object stopWarning;  // StopWarning (a RuntimeWarning): a stop on an ending failed
};
const ErrorKinds& Errors();

// Raises `kind` with `message`; never returns.
[[noreturn]] void Raise(const py::object& kind, const std::string& message);

// Raises the OSError for `error` (errno) about `file` as Python's open() would
// (FileNotFoundError for ENOENT, ...), as a class that is also `kind` (HDTError,
// ImageFileError), so that either except clause catches it.
[[noreturn]] void RaiseOSError(const py::object& kind, int error, const std::string& message, const std::string& file);

// Raises that OSError when `file` cannot be opened for reading or is a folder;
// its text is `message` (when given) and the system's text for errno.
void NeedReadable(const py::object& kind, const std::string& file, const std::string& message = "");

// Runs a board call (`work`) without the GIL. On Python's main thread, SIGINT
// (Ctrl-C) meanwhile interrupts the serial line before Python's own handler
// runs: the exchange under way ends at once (within 0.1 s when the signal went
// to another thread) as a failed one, the call returns, and Python's handler's
// exception (KeyboardInterrupt) is raised. A board that does not answer never
// holds Ctrl-C up. `work`'s result otherwise (also when a handler of the
// program's own did not raise: the call then failed as a board fault).
// A board call's `timeout=`: the end of the whole call, or none (None: the
// library's own limits, 2 s a reply and 10 s a first probe). Seconds > 0, else
// ValueError; infinity is None.
struct CallLimit {
    std::optional<std::chrono::steady_clock::time_point> end;
    double seconds = 0;
    bool Passed() const;
};
CallLimit TimeoutOf(const py::object& timeout);
// The default and the help text of every board call's timeout.
inline constexpr const char* kTimeoutHelp =
    " timeout (keyword only) bounds the whole call, in seconds (> 0; None: the library's own limits, 2 s for a "
    "reply and 10 s for a first probe): once it has passed the call raises as a silent board does, BoardTimeout "
    "when the board did not answer the probe, BadReply when the reply was not whole.";

int OnBoard(const std::function<int()>& work, const CallLimit& limit = {});

// Raises BoardTimeout or BadReply for a failed board call, by how its last
// exchange failed (board_internal.h); `messages` gives the text, which says
// when the call's timeout had passed.
class Messages;
[[noreturn]] void RaiseBoardFault(Messages& messages, const CallLimit& limit = {});

// The stop on an ending that the module sees: set_speed(0, 0), each exchange
// given at most kStopExchangeLimit. Leaving a Robot block tries it again until
// kStopTrying has passed (within 2 s in all against a board that does not
// answer); a wait that ends by Ctrl-C or the window's close tries it once
// (within 0.9 s: a drain and two probes), so that the exception comes soon. True when the board took it.
inline constexpr std::chrono::milliseconds kStopExchangeLimit{300};
inline constexpr std::chrono::milliseconds kStopTrying{1000};
enum class StopTries { kOnce, kForAWhile };
bool StopDrive(StopTries tries);
// Says that the stop failed: a StopWarning, shown even when the program catches the exception.
void WarnStopFailed();

// The end of a wait's `timeout` in seconds: none for None; ValueError for a
// negative one or NaN.
std::optional<std::chrono::steady_clock::time_point> Deadline(const py::object& timeout);
// One message of the library, as its handler received it.
struct Message {
    std::string text;
    int kind;     // TALVIK_MESSAGE_ERROR, TALVIK_MESSAGE_STDERR bits (message.h)
    bool raised;  // its text went into an exception's
};

// Held around every call into the library: its state is process-wide, and two
// threads inside it at once would corrupt it. A second thread gets BusyError
// instead of waiting, so that it can never deadlock on a blocked key wait.
// When the call ends, the library's messages go to logging.getLogger("talvik").
class Call {
  public:
    Call();
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

  private:
    std::unique_lock<std::mutex> lock_;
};

// Marks the start of a library call whose messages may become an exception's
// text; lives inside a Call.
class Messages {
  public:
    Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    // The failure messages since the start, one per line, or `fallback` when
    // the library reported none.
    std::string Or(const std::string& fallback);

  private:
    size_t first_ = 0;
};

// An image as the library takes it: uint8 bytes, rows one after the other.
using ImageArray = py::array_t<unsigned char, py::array::c_style>;
// Checks that `a` is a uint8 image, colour (height, width, 3) or grey (height,
// width), and returns it C-contiguous (copied only when it is not); a
// ValueError that names `what` otherwise.
ImageArray CheckedImage(const py::array& a, bool colour, const std::string& what);

// Opens the display if it is not open yet; DisplayError when it cannot be.
// Raises WindowClosed (or DisplayError for a broken X connection) once when the
// display ended since the last call: the next display call opens it again.
void NeedDisplay();

// Handles the display's pending events when it is open (for waits that do not
// wait on it, such as the drive's): WindowClosed or DisplayError when it ended.
void DisplayEvents();

// Forgets an end of the display not raised yet (the program released it).
void ForgetDisplayEnd();

void BindLcd(py::module_& m);
void BindKeys(py::module_& m);
void BindPsd(py::module_& m);
void BindDrive(py::module_& m);
void BindHdt(py::module_& m);
void BindSystem(py::module_& m);
void BindImage(py::module_& m);
void BindCamera(py::module_& m);

}  // namespace talvikpy
