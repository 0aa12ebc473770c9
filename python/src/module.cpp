// module.cpp - the Python module _talvik: its exceptions, the guard that keeps
// the library to one thread at a time, the library's messages (to logging and
// into exception texts), and the module's areas (display, keys, sensors,
// drive, HDT, system, images).
// Depends on: pybind11, POSIX (access), the robot library.
#include "bindings.h"

#include "lcd.h"
#include "paths_internal.h"

#include "message.h"

#include <unistd.h>  // Required for: access

#include <string>
#include <vector>

namespace talvikpy {

namespace {

ErrorKinds& gErrors = *new ErrorKinds;  // left to the process end: Python may be gone before static destructors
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

void Raise(const py::object& kind, const std::string& message)
{
    PyErr_SetString(kind.ptr(), message.c_str());
    throw py::error_already_set();
}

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
    if (a.ndim() != (colour ? 3 : 2) || (colour && a.shape(2) != 3))
        throw py::value_error(what +
                              (colour ? " must have shape (height, width, 3)" : " must have shape (height, width)"));
    return ImageArray::ensure(a);
}

void NeedDisplay()
{
    if (LCD_INITIAL == 1 && gLCDHandle != nullptr) return;
    // The display ends the process when the HDT file is missing; here that is an exception.
    std::string hdt = talvik::TalvikPath(talvik::kHdtFilePath);
    if (access(hdt.c_str(), R_OK) != 0) Raise(gErrors.hdt, "No HDT file present: " + hdt);
    Messages messages;
    {
        py::gil_scoped_release unlocked;
        LCDInit();
    }
    if (gLCDHandle == nullptr) Raise(gErrors.display, messages.Or("Cannot open the display"));
}

}  // namespace talvikpy

namespace {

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
    gErrors.display = NewError(m, "DisplayError", py::make_tuple(gErrors.base), "No display could be opened.");
    gErrors.hdt = NewError(m, "HDTError", py::make_tuple(gErrors.base),
                           "The hardware description file is missing or has no such entry.");
    gErrors.file = NewError(m, "ImageFileError", py::make_tuple(gErrors.base, oserror),
                            "An image file could not be read or written.");
    gErrors.busy =
        NewError(m, "BusyError", py::make_tuple(gErrors.base, runtime), "Another thread is inside the robot library.");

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
