// module.cpp - the Python module _talvik: its exceptions, the guard that keeps
// the library to one thread at a time, the capture of the library's messages,
// and the module's areas (display, keys, sensors, drive, HDT, system, images).
// Depends on: pybind11, POSIX (dup, memfd), the robot library.
#include "bindings.h"

#include "lcd.h"
#include "lcd_grid_internal.h"
#include "paths_internal.h"

#include <sys/mman.h>  // Required for: memfd_create
#include <unistd.h>    // Required for: dup, dup2, close, read, write, lseek, ftruncate

#include <cstdio>  // Required for: fflush
#include <string>

namespace talvikpy {

namespace {

ErrorKinds& gErrors = *new ErrorKinds;  // left to the process end: Python may be gone before static destructors
std::mutex gLibrary;

// One memory file for each stream, made once and emptied for every call.
int CaptureFile(int stream)
{
    static int files[2] = {-1, -1};
    int& f = files[stream - 1];
    if (f < 0) f = memfd_create(stream == 1 ? "talvik-stdout" : "talvik-stderr", MFD_CLOEXEC);
    return f;
}

std::string Drain(int file, int target)
{
    std::string text;
    if (file < 0) return text;
    off_t end = lseek(file, 0, SEEK_CUR);
    if (end > 0) {
        text.resize(static_cast<size_t>(end));
        ssize_t got = pread(file, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(target, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    (void)!ftruncate(file, 0);
    lseek(file, 0, SEEK_SET);
    return text;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    size_t first = text.find_first_not_of("\n\r ");
    return first == std::string::npos ? std::string() : text.substr(first);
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

Messages::Messages()
{
    std::fflush(stdout);
    std::fflush(stderr);
    for (int stream = 1; stream <= 2; ++stream) {
        int file = CaptureFile(stream);
        if (file < 0) continue;
        saved_[stream - 1] = dup(stream);
        if (saved_[stream - 1] >= 0) dup2(file, stream);
    }
}

Messages::~Messages()
{
    Finish();
}

std::string Messages::Finish()
{
    if (done_) return text_;
    done_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    std::string out;
    for (int stream = 1; stream <= 2; ++stream) {
        int& saved = saved_[stream - 1];
        if (saved < 0) continue;
        dup2(saved, stream);
        close(saved);
        saved = -1;
        out += Drain(CaptureFile(stream), stream);
    }
    text_ = Trimmed(out);
    return text_;
}

std::string Messages::Or(const std::string& fallback)
{
    std::string text = Finish();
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
}
