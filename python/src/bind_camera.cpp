// bind_camera.cpp - talvik.Camera: the camera's newest frame as a numpy array,
// colour (h, w, 3) or grey (h, w), uint8, the layout talvik.image and
// talvik.lcd take; a new array each time, or the caller's array filled in place.
// One camera is open at a time (the library's); a second is a CameraError.
// Depends on: camera.h, hdt.h (the CAM entry's size), improc_internal.h (the
// image sizes), paths_internal.h (the HDT file under TALVIK_ROOT).
#include "bindings.h"

#include "camera.h"
#include "hdt.h"
#include "improc_internal.h"
#include "paths_internal.h"

#include <pybind11/stl.h>  // Required for: std::optional, std::variant

#include <cmath>     // Required for: std::isfinite, std::lround
#include <optional>  // Required for: std::optional
#include <string>    // Required for: std::string
#include <utility>   // Required for: std::pair
#include <variant>   // Required for: std::variant

namespace talvikpy {

namespace {

py::object& gCameraError = *new py::object;    // CameraError; never destroyed after Python
py::object& gCameraTimeout = *new py::object;  // CameraTimeout

[[noreturn]] void RaiseCamera()
{
    std::string why = CAMError();
    Raise(why.rfind("no frame", 0) == 0 ? gCameraTimeout : gCameraError, why);
}

int Milliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 3600)
        throw py::value_error("timeout must be 0 to 3600 seconds");
    return static_cast<int>(std::lround(seconds * 1000));
}

// The width and height of a size: a size kind 0 to 5, (width, height), or the CAM entry's.
std::pair<int, int> SizeOf(const std::optional<std::variant<int, std::pair<int, int>>>& size)
{
    if (!size) {
        std::string path = talvik::TalvikPath(talvik::kHdtFilePath);
        HDT_CAM* entry = HDTLoadCAM(path.c_str(), nullptr);
        if (entry == nullptr) Raise(gCameraError, "no CAM entry in the HDT file " + path);
        std::pair<int, int> wh{entry->width, entry->height};
        HDTClearCAM(entry);
        return wh;
    }
    if (const int* kind = std::get_if<int>(&*size)) {
        const improc::ImageSize* s = improc::ImageSizeOf(*kind);
        if (s == nullptr) throw py::value_error("size must be an image size kind 0 to 5 or (width, height)");
        return {s->width, s->height};
    }
    return std::get<std::pair<int, int>>(*size);
}

class Camera {
  public:
    Camera(const std::optional<std::variant<int, std::pair<int, int>>>& size, const std::optional<std::string>& source,
           double timeout)
        : timeoutMs_(Milliseconds(timeout))
    {
        Call c;
        auto [w, h] = SizeOf(size);
        int r;
        {
            py::gil_scoped_release unlocked;
            r = CAMOpen(source ? source->c_str() : nullptr, w, h);
        }
        if (r != 0) RaiseCamera();
        open_ = true;
        source_ = source ? *source : CAMSource();
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    ~Camera()
    {
        // An instance dropped without close() closes the camera it opened.
        if (open_) CAMRelease();
    }

    py::array Capture(bool grey, const std::optional<py::array>& out, std::optional<double> timeout)
    {
        Call c;
        NeedOpen();
        const int ms = timeout ? Milliseconds(*timeout) : timeoutMs_;
        py::array target = out ? Checked(*out, grey) : NewFrame(grey);
        auto* data = static_cast<unsigned char*>(target.mutable_data());
        int r;
        {
            py::gil_scoped_release unlocked;
            r = CAMCapture(data, grey ? 1 : 0, ms);
        }
        if (r != 0) RaiseCamera();
        return target;
    }

    void Close()
    {
        Call c;
        if (open_) CAMRelease();
        open_ = false;
    }

    int Width() const { return open_ ? CAMWidth : 0; }
    int Height() const { return open_ ? CAMHeight : 0; }
    bool Closed() const { return !open_; }
    const std::string& Source() const { return source_; }
    double Timeout() const { return timeoutMs_ / 1000.0; }
    void SetTimeout(double seconds) { timeoutMs_ = Milliseconds(seconds); }
    std::optional<double> FrameTime() const
    {
        if (!open_ || CAMFrameTime == 0) return std::nullopt;
        return static_cast<double>(CAMFrameTime) / 1e6;
    }

  private:
    void NeedOpen() const
    {
        if (!open_) Raise(gCameraError, "the camera is closed");
    }
    static py::array NewFrame(bool grey)
    {
        if (grey) return ImageArray({CAMHeight, CAMWidth});
        return ImageArray({CAMHeight, CAMWidth, 3});
    }
    // The caller's array, filled in place: it must be exactly the frame's shape, uint8, C-contiguous, writable.
    static py::array Checked(const py::array& a, bool grey)
    {
        const bool shapeOk = grey ? (a.ndim() == 2) : (a.ndim() == 3 && a.shape(2) == 3);
        if (!shapeOk || a.shape(0) != CAMHeight || a.shape(1) != CAMWidth)
            throw py::value_error("out must have the shape (" + std::to_string(CAMHeight) + ", " +
                                  std::to_string(CAMWidth) + (grey ? ")" : ", 3)"));
        if (!a.dtype().is(py::dtype::of<unsigned char>())) throw py::value_error("out must be a uint8 array");
        if (!(a.flags() & py::array::c_style) || !a.writeable())
            throw py::value_error("out must be C-contiguous and writable");
        return a;
    }

    bool open_ = false;
    int timeoutMs_;
    std::string source_;
};

}  // namespace

void BindCamera(py::module_& m)
{
    gCameraError = m.attr("CameraError");
    gCameraTimeout = m.attr("CameraTimeout");
    using Size = std::optional<std::variant<int, std::pair<int, int>>>;
    py::class_<Camera>(m, "Camera",
                       "The robot's camera: the newest frame as a numpy array (see the camera module's header).")
        .def(py::init<const Size&, const std::optional<std::string>&, double>(), py::arg("size") = py::none(),
             py::arg("source") = py::none(), py::arg("timeout") = 1.0,
             "Opens the camera at an image size kind 0 to 5, at (width, height), or (None) at the HDT file's "
             "CAM entry; source is a GStreamer source description (None: the named source).")
        .def("capture", &Camera::Capture, py::arg("grey") = false, py::arg("out") = py::none(),
             py::arg("timeout") = py::none(),
             "The newest frame: a new uint8 array (h, w, 3), or (h, w) when grey; or `out` filled and returned.")
        .def("close", &Camera::Close, "Closes the camera (again: nothing).")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Camera& c, const py::args&) { c.Close(); })
        .def_property_readonly("width", &Camera::Width)
        .def_property_readonly("height", &Camera::Height)
        .def_property_readonly("closed", &Camera::Closed)
        .def_property_readonly("source", &Camera::Source)
        .def_property_readonly("frame_time", &Camera::FrameTime,
                               "The last frame's timestamp in seconds of time.monotonic(), or None.")
        .def_property("timeout", &Camera::Timeout, &Camera::SetTimeout, "Seconds a capture waits for a frame.");
}

}  // namespace talvikpy
