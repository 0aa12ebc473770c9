// module.cpp - the Python module _talvik: its exceptions, the guard that keeps
// the library to one thread at a time, the library's messages (to logging and
// into exception texts), and the module's areas (display, keys, sensors,
// drive, HDT, system, images).
// Depends on: pybind11, POSIX (access), the robot library.
#include "bindings.h"

#include "board_internal.h"
#include "lcd.h"
#include "lcd_end_internal.h"
#include "lcd_grid_internal.h"
#include "paths_internal.h"
#include "serial_interrupt_internal.h"
#include "vomega.h"

#include "message.h"

#include <fcntl.h>     // Required for: open
#include <signal.h>    // Required for: sigaction
#include <sys/stat.h>  // Required for: fstat
#include <unistd.h>    // Required for: access, close

#include <algorithm>  // Required for: std::min
#include <atomic>     // Required for: the display's end
#include <cerrno>     // Required for: errno
#include <cstdlib>    // Required for: getenv
#include <cstring>    // Required for: strerror
#include <string>
#include <vector>

namespace talvikpy {

namespace {

ErrorKinds& gErrors = *new ErrorKinds;  // left to the process end: Python may be gone before static destructors
// Locked through Call only, and never waited for.
std::mutex gLibrary;

// The library's messages since the last call ended. The handler runs inside
// the library, without the GIL, so it only keeps them; the call hands them to
// logging when it ends.
struct Heard {
    std::mutex lock;
    std::vector<Message> messages;
};
Heard& gHeard = *new Heard;

void Hear(const char* text, int kind, void* /*user*/)
{
    std::lock_guard<std::mutex> hold(gHeard.lock);
    gHeard.messages.push_back({text, kind, false});
}

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of("\n\r ");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of("\n\r ");
    return text.substr(first, last - first + 1);
}

// Each message to logging.getLogger("talvik"): failures as warnings, notes as
// information; a message already in an exception's text only as a debug line.
void Log(const std::vector<Message>& messages)
{
    if (messages.empty()) return;
    py::error_scope keep;  // an exception on its way out stays as it is
    try {
        static py::object& logger = *new py::object(py::module_::import("logging").attr("getLogger")("talvik"));
        for (const Message& m : messages) {
            const char* level = m.raised ? "debug" : (m.kind & TALVIK_MESSAGE_ERROR) != 0 ? "warning" : "info";
            logger.attr(level)("%s", Trimmed(m.text));
        }
    } catch (py::error_already_set&) {
        // A logging handler that fails must not turn the call into a failure.
        PyErr_Clear();
    }
}

}  // namespace

const ErrorKinds& Errors()
{
    return gErrors;
}

// Needs the GIL, because it sets the Python error, which the C++ exception then picks up and
// carries back to Python.
void Raise(const py::object& kind, const std::string& message)
{
    PyErr_SetString(kind.ptr(), message.c_str());
    throw py::error_already_set();
}

void RaiseOSError(const py::object& kind, int error, const std::string& message, const std::string& file)
{
    // OSError(errno, ...) picks the class Python's own calls raise for errno;
    // a class derived from both it and `kind` is made once per pair.
    static py::dict& made = *new py::dict;  // left to the process end, as the error kinds are
    py::object builtin = py::type::of(py::reinterpret_borrow<py::object>(PyExc_OSError)(error, ""));
    py::tuple key = py::make_tuple(kind, builtin);
    if (!made.contains(key)) {
        std::string name = kind.attr("__name__").cast<std::string>();
        std::string base = builtin.attr("__name__").cast<std::string>();
        if (name.size() > 5 && name.compare(name.size() - 5, 5, "Error") == 0) name.resize(name.size() - 5);
        if (base == "OSError") base = "Error";
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, "File") == 0 && base.rfind("File", 0) == 0)
            base = base.substr(4);  // ImageFile + FileNotFoundError: ImageFileNotFoundError
        py::dict namespace_;
        namespace_["__module__"] = "talvik";
        namespace_["__doc__"] = kind.attr("__doc__");
        made[key] = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(
            name + base, py::make_tuple(kind, builtin), namespace_);
    }
    py::object raised = made[key](error, message, file);
    PyErr_SetObject(py::type::of(raised).ptr(), raised.ptr());
    throw py::error_already_set();
}

void NeedReadable(const py::object& kind, const std::string& file, const std::string& message)
{
    int error = 0;
    const int f = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (f < 0)
        error = errno;
    else if (fstat(f, &st) == 0 && S_ISDIR(st.st_mode))
        error = EISDIR;
    if (f >= 0) close(f);
    if (error != 0) RaiseOSError(kind, error, (message.empty() ? "" : message + ": ") + std::strerror(error), file);
}

namespace {

// Python's own handler of SIGINT, to which the board calls' handler hands the signal on.
struct sigaction gPythonInterrupt {};
unsigned long gMainThread = 0;  // signal handlers run on Python's main thread only

void OnInterrupt(int signal, siginfo_t* info, void* context)
{
    talvik::SERInterrupt(true);
    if ((gPythonInterrupt.sa_flags & SA_SIGINFO) != 0)
        gPythonInterrupt.sa_sigaction(signal, info, context);
    else
        gPythonInterrupt.sa_handler(signal);
}

// Puts Python's handler back when the call ends, however it ends.
struct InterruptHandler {
    bool installed = false;
    InterruptHandler()
    {
        if (sigaction(SIGINT, nullptr, &gPythonInterrupt) != 0) return;
        if ((gPythonInterrupt.sa_flags & SA_SIGINFO) == 0 &&
            (gPythonInterrupt.sa_handler == SIG_DFL || gPythonInterrupt.sa_handler == SIG_IGN))
            return;  // SIGINT ends the process, or nothing: no Python handler to run
        struct sigaction ours {};
        ours.sa_sigaction = OnInterrupt;
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;  // no SA_RESTART: a read under way ends with EINTR
        ours.sa_mask = gPythonInterrupt.sa_mask;
        installed = sigaction(SIGINT, &ours, nullptr) == 0;
    }
    ~InterruptHandler()
    {
        if (installed) sigaction(SIGINT, &gPythonInterrupt, nullptr);
    }
    InterruptHandler(const InterruptHandler&) = delete;
    InterruptHandler& operator=(const InterruptHandler&) = delete;
};

// The call's deadline on the board exchange while `work` runs, however it ends.
struct OnDeadline {
    explicit OnDeadline(const CallLimit& limit)
    {
        if (limit.end) talvik::BOARDSetDeadline(*limit.end);
    }
    ~OnDeadline() { talvik::BOARDClearDeadline(); }
    OnDeadline(const OnDeadline&) = delete;
    OnDeadline& operator=(const OnDeadline&) = delete;
};

}  // namespace

bool CallLimit::Passed() const
{
    return end && std::chrono::steady_clock::now() >= *end;
}

CallLimit TimeoutOf(const py::object& timeout)
{
    if (timeout.is_none()) return {};
    const double seconds = PyFloat_AsDouble(timeout.ptr());  // TypeError for what is no number
    if (seconds == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (!(seconds > 0))
        throw py::value_error("timeout must be None or a number of seconds > 0, not " +
                              py::repr(timeout).cast<std::string>());
    if (seconds > 1e9) return {};  // longer than any of the library's own limits
    return {std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)),
            seconds};
}

int OnBoard(const std::function<int()>& work, const CallLimit& limit)
{
    if (PyThread_get_thread_ident() != gMainThread) {
        py::gil_scoped_release unlocked;
        OnDeadline bounded(limit);
        return work();
    }
    int result = 0;
    {
        InterruptHandler handler;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();  // one that came before the handler
        py::gil_scoped_release unlocked;
        OnDeadline bounded(limit);
        result = work();
    }
    if (talvik::SERInterrupted()) {
        talvik::SERInterrupt(false);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return result;
}

void RaiseBoardFault(Messages& messages, const CallLimit& limit)
{
    const bool noReply = talvik::BOARDLastFault() == talvik::BoardFault::kNoReply;
    std::string text = messages.Or(noReply ? "no reply from the I/O board" : "the I/O board does not answer");
    if (limit.Passed())
        text += " (the call's timeout of " + py::repr(py::float_(limit.seconds)).cast<std::string>() + " s passed)";
    Raise(noReply ? gErrors.reply : gErrors.timeout, text);
}

bool StopDrive(StopTries tries)
{
    using Clock = std::chrono::steady_clock;
    py::gil_scoped_release unlocked;
    talvik::BOARDSetExchangeLimit(kStopExchangeLimit);
    const auto end = Clock::now() + kStopTrying;
    int result = 0;
    do {
        result = VWSetSpeed(0, 0);
    } while (result != 0 && tries == StopTries::kForAWhile && Clock::now() < end);
    talvik::BOARDSetExchangeLimit(std::chrono::milliseconds{0});
    return result == 0;
}

void WarnStopFailed()
{
    if (PyErr_WarnEx(gErrors.stopWarning.ptr(),
                     "the drive's stop was not taken by the I/O board: the robot may still be moving", 1) != 0)
        throw py::error_already_set();  // the warnings filter made it an error
}

std::optional<std::chrono::steady_clock::time_point> Deadline(const py::object& timeout)
{
    if (timeout.is_none()) return std::nullopt;
    const double seconds = timeout.cast<double>();
    if (!(seconds >= 0)) throw py::value_error("timeout must be None or a number of seconds >= 0");
    const double capped = std::min(seconds, 1e9);  // a timeout of years waits as long as None
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(capped));
}

// A thread must not make a second Call while it holds one, since std::mutex is not recursive.
// Helpers such as NeedDisplay therefore rely on their caller's Call.
Call::Call() : lock_(gLibrary, std::try_to_lock)
{
    if (!lock_.owns_lock())
        Raise(gErrors.busy, "talvik is in use by another thread: the robot library serves one thread at a time");
}

Call::~Call()
{
    std::vector<Message> messages;
    {
        std::lock_guard<std::mutex> hold(gHeard.lock);
        messages.swap(gHeard.messages);
    }
    Log(messages);
}

Messages::Messages()
{
    std::lock_guard<std::mutex> hold(gHeard.lock);
    first_ = gHeard.messages.size();
}

std::string Messages::Or(const std::string& fallback)
{
    // The failures said during the call, one per line; they are logged only
    // as debug lines then, as the exception carries them.
    std::lock_guard<std::mutex> hold(gHeard.lock);
    std::string text;
    for (size_t i = first_; i < gHeard.messages.size(); ++i) {
        Message& m = gHeard.messages[i];
        if ((m.kind & TALVIK_MESSAGE_ERROR) == 0) continue;
        std::string line = Trimmed(m.text);
        if (line.empty()) continue;
        m.raised = true;
        text += (text.empty() ? "" : "\n") + line;
    }
    return text.empty() ? fallback : text;
}

ImageArray CheckedImage(const py::array& a, bool colour, const std::string& what)
{
    if (!a.dtype().is(py::dtype::of<unsigned char>()))
        throw py::value_error(what + " must have dtype uint8, not " + py::str(a.dtype()).cast<std::string>());
    // shape(2) is read only once the array is known to have three dimensions, because the first
    // test short-circuits the rest.
    if (a.ndim() != (colour ? 3 : 2) || (colour && a.shape(2) != 3))
        throw py::value_error(what +
                              (colour ? " must have shape (height, width, 3)" : " must have shape (height, width)"));
    return ImageArray::ensure(a);
}

namespace {

// How the display last ended under the program, until it is raised (or the
// program releases the display itself). Set on the pumping thread, which holds the library.
std::atomic<talvik::LCDEnd> gDisplayEnd{talvik::LCDEnd::kNone};

void OnDisplayEnd(talvik::LCDEnd end)
{
    gDisplayEnd.store(end);
}

// Raises the display's end once: the next display call opens it again.
void RaiseDisplayEnd()
{
    const talvik::LCDEnd end = gDisplayEnd.exchange(talvik::LCDEnd::kNone);
    if (end == talvik::LCDEnd::kClosed) Raise(gErrors.closed, "the window was closed");
    if (end == talvik::LCDEnd::kLost) {
        const char* name = std::getenv("DISPLAY");
        Raise(gErrors.display, std::string("the X connection to the display ") + (name != nullptr ? name : "") +
                                   " broke (the X server ended)");
    }
}

}  // namespace

void ForgetDisplayEnd()
{
    gDisplayEnd.store(talvik::LCDEnd::kNone);
}

void NeedDisplay()
{
    DisplayEvents();  // a close or a lost connection that has come is raised here
    if (LCD_INITIAL == 1 && talvik::LCDIsOpen()) return;
    // The display ends the process when the HDT file is missing; here that is an exception.
    std::string hdt = talvik::TalvikPath(talvik::kHdtFilePath);
    if (access(hdt.c_str(), R_OK) != 0) Raise(gErrors.hdt, "No HDT file present: " + hdt);
    Messages messages;
    {
        py::gil_scoped_release unlocked;
        LCDInit();
    }
    if (!talvik::LCDIsOpen()) Raise(gErrors.display, messages.Or("Cannot open the display"));
}

void DisplayEvents()
{
    if (LCD_INITIAL == 1 && talvik::LCDIsOpen()) LCDRefresh3();
    RaiseDisplayEnd();
}

}  // namespace talvikpy

namespace {

// Makes the class by calling Python's type(name, bases, dict), so bases must be a tuple. With
// __module__ set, tracebacks show talvik.BoardError, not _talvik.BoardError.
py::object NewError(py::module_& m, const char* name, const py::object& bases, const char* doc)
{
    py::dict namespace_;
    namespace_["__doc__"] = doc;
    namespace_["__module__"] = "talvik";
    py::object kind =
        py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyType_Type))(name, bases, namespace_);
    m.attr(name) = kind;
    return kind;
}

}  // namespace

PYBIND11_MODULE(_talvik, m)
{
    using talvikpy::gErrors;
    m.doc() = "The robot library's calls; import the talvik package, not this module.";
    m.attr("__version__") = TALVIK_VERSION;
    TalvikSetMessageHandler(talvikpy::Hear, nullptr);
    py::object exception = py::reinterpret_borrow<py::object>(PyExc_Exception);
    py::object oserror = py::reinterpret_borrow<py::object>(PyExc_OSError);
    py::object runtime = py::reinterpret_borrow<py::object>(PyExc_RuntimeError);
    gErrors.base = NewError(m, "TalvikError", py::make_tuple(exception), "Any failure of the robot library.");
    gErrors.board = NewError(m, "BoardError", py::make_tuple(gErrors.base), "The I/O board failed an exchange.");
    gErrors.timeout = NewError(m, "BoardTimeout", py::make_tuple(gErrors.board),
                               "The I/O board did not answer (its port, or the probe before a command).");
    gErrors.reply = NewError(m, "BadReply", py::make_tuple(gErrors.board),
                             "The I/O board answered a command with no reply or one cut short.");
    gErrors.stalled = NewError(m, "DriveStalled", py::make_tuple(gErrors.board),
                               "The board reports the drive stalled before the manoeuvre ended.");
    gErrors.display = NewError(m, "DisplayError", py::make_tuple(gErrors.base),
                               "No display could be opened, or the X connection broke.");
    gErrors.closed = NewError(m, "WindowClosed", py::make_tuple(gErrors.display),
                              "The window was closed (the window manager's close, or another client destroyed it).");
    gErrors.hdt = NewError(m, "HDTError", py::make_tuple(gErrors.base),
                           "The hardware description file is missing or has no such entry.");
    gErrors.file = NewError(m, "ImageFileError", py::make_tuple(gErrors.base, oserror),
                            "An image file could not be read or written.");
    gErrors.busy =
        NewError(m, "BusyError", py::make_tuple(gErrors.base, runtime), "Another thread is inside the robot library.");
    gErrors.stopWarning =
        NewError(m, "StopWarning", py::make_tuple(py::reinterpret_borrow<py::object>(PyExc_RuntimeWarning)),
                 "The drive's stop on an ending was not taken by the board: the robot may still be moving.");

    talvikpy::gMainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    talvik::SERAllowInterrupt();
    talvik::LCDSetEndHandler(talvikpy::OnDisplayEnd);  // a closed window is an exception, not the process's end
    talvikpy::BindLcd(m);
    talvikpy::BindKeys(m);
    talvikpy::BindPsd(m);
    talvikpy::BindDrive(m);
    talvikpy::BindHdt(m);
    talvikpy::BindSystem(m);
    talvikpy::BindImage(m);
    // The camera's errors: a failed or ended stream, and a frame that did not come in time.
    py::object cameraError =
        NewError(m, "CameraError", py::make_tuple(gErrors.base), "The camera cannot be opened or its stream failed.");
    NewError(m, "CameraTimeout", py::make_tuple(cameraError, py::reinterpret_borrow<py::object>(PyExc_TimeoutError)),
             "No new frame came from the camera within the timeout.");
    talvikpy::BindCamera(m);

    // The areas import by their names, as Python's own submodules do (and as
    // the type checkers' tools look for them).
    py::dict modules = py::module_::import("sys").attr("modules");
    for (const char* area : {"lcd", "keys", "psd", "drive", "_hdt", "system", "image"})
        modules[py::str(m.attr("__name__").cast<std::string>() + "." + area)] = m.attr(area);
}
