// bindings.h - what the parts of the Python module share: the exceptions, the
// one-thread-at-a-time guard, the library's messages, and the
// functions that add each area's calls to the module.
// Depends on: pybind11, the robot library's public headers.
#pragma once

#include <pybind11/numpy.h>     // Required for: py::array, py::array_t
#include <pybind11/pybind11.h>  // Required for: py::module_, py::object

#include <mutex>   // Required for: std::mutex, std::unique_lock
#include <string>  // Required for: std::string

namespace py = pybind11;

namespace talvikpy {

// The exception classes, created once when the module is imported.
struct ErrorKinds {
    py::object base;     // TalvikError
    py::object board;    // BoardError
    py::object timeout;  // BoardTimeout: the board did not answer the probe
    py::object reply;    // BadReply: no reply, or one cut short
    py::object stalled;  // DriveStalled
    py::object display;  // DisplayError
    py::object hdt;      // HDTError
    py::object file;     // ImageFileError (also an OSError)
    py::object busy;     // BusyError (also a RuntimeError)
};
const ErrorKinds& Errors();

// Raises `kind` with `message`; never returns.
[[noreturn]] void Raise(const py::object& kind, const std::string& message);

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
void NeedDisplay();

void BindLcd(py::module_& m);
void BindKeys(py::module_& m);
void BindPsd(py::module_& m);
void BindDrive(py::module_& m);
void BindHdt(py::module_& m);
void BindSystem(py::module_& m);
void BindImage(py::module_& m);
void BindCamera(py::module_& m);

}  // namespace talvikpy
