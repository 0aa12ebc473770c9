// bind_image.cpp - talvik.image: the image operations and Netpbm files on numpy
// arrays. An array of one of the six image sizes, uint8, colour (h, w, 3) or
// grey (h, w), goes to the library as it is when it is C-contiguous (no copy);
// any other shape or dtype is a ValueError before the library sees it.
// Depends on: improc.h, numpy arrays (pybind11/numpy.h).
#include "bindings.h"

#include "improc.h"
#include "improc_internal.h"

#include <pybind11/numpy.h>  // Required for: py::array, py::array_t
#include <pybind11/stl.h>    // Required for: std::tuple

#include <array>
#include <cerrno>   // Required for: errno
#include <cstring>  // Required for: strerror
#include <string>
#include <tuple>

namespace talvikpy {

namespace {

using Image = ImageArray;

// A reference to the library's own table, so no second list of sizes has to be kept in step. The
// index of an entry is also the size code that IPSetSize takes, so the order of the entries
// matters.
constexpr auto& kSizes = improc::kImageSizes;

// Searches the size table for an exact match of both numbers and returns its index, or -1 when
// there is none. Width comes first: 640, 480 is found, while the swapped 480, 640 gives -1.
int SizeCode(long width, long height)
{
    for (size_t i = 0; i < std::size(kSizes); ++i)
        if (kSizes[i].width == width && kSizes[i].height == height) return static_cast<int>(i);
    return -1;
}

// Joins the table's entries for the error messages. The separator is empty only while names is
// still empty, so the text starts without a comma: "160x120, 320x240, ...".
std::string SizeNames()
{
    std::string names;
    for (auto [w, h] : kSizes) names += (names.empty() ? "" : ", ") + std::to_string(w) + "x" + std::to_string(h);
    return names;
}

// Checks an input and sets the library's image size from it.
Image Input(const py::array& a, bool colour, const char* what)
{
    // Comes before the size lookup, so that shape(0) and shape(1) below are read from an array
    // whose dimensions have been checked. The result, not the argument, is what the library gets,
    // since it may differ from the array passed in.
    Image img = CheckedImage(a, colour, what);
    // numpy puts rows first, so the width is shape(1) and the height shape(0): an array of shape
    // (480, 640, 3) is looked up as 640x480.
    int code = SizeCode(static_cast<long>(a.shape(1)), static_cast<long>(a.shape(0)));
    if (code < 0)
        throw py::value_error(std::string(what) + " must be one of the image sizes " + SizeNames() + ", not " +
                              std::to_string(a.shape(1)) + "x" + std::to_string(a.shape(0)));
    // The size is state of the library, not an argument of its operations: NewImage and the image
    // operations that follow work with the last size set here. It changes only once the array has
    // passed, so a rejected input leaves the former size in place.
    IPSetSize(code);
    return img;
}

// Allocates an output in the library's current size, so Input or IPSetSize must have run first.
// The bytes of the new array are not initialised: whatever is called next has to fill them, or the
// caller must copy something in.
Image NewImage(bool colour)
{
    if (colour) return Image({IP_HEIGHT, IP_WIDTH, 3});
    return Image({IP_HEIGHT, IP_WIDTH});
}

// Needed wherever an operation takes several images, because each Input accepts any listed size
// and the last one sets the library's. With a 160x120 first image and a 640x480 second one, the
// library would read 307200 pixels from an array of 19200.
void SameSize(const Image& a, const Image& b)
{
    if (a.shape(0) != b.shape(0) || a.shape(1) != b.shape(1))
        throw py::value_error("the images must have the same height and width");
}

// A grey-to-grey or colour-to-grey style operation: one input, one new output.
template <typename Op>
Image Unary(const py::array& in, bool colourIn, bool colourOut, Op op)
{
    Call c;
    Image src = Input(in, colourIn, "image");
    // Must follow Input, which sets the size that the new array takes.
    Image out = NewImage(colourOut);
    {
        // Other Python threads run during the operation. Only the raw buffers are used in this
        // block, and the locals src and out keep both arrays alive; the block ends before the
        // return, because handling Python objects needs the GIL again.
        py::gil_scoped_release unlocked;
        op(src.data(), out.mutable_data());
    }
    return out;
}

void BindFilters(py::module_& m)
{
    m.def(
        "sobel", [](const py::array& g) { return Unary(g, false, false, IPSobel); }, py::arg("grey"),
        "The Sobel edge strength (0 to 255) of a grey image of one of SIZES; the border pixels are 0.");
    m.def(
        "laplace",
        [](const py::array& g) {
            // The first and last rows keep what they were: start from a copy of the input.
            Call c;
            Image src = Input(g, false, "image");
            Image out = NewImage(false);
            // NewImage leaves its bytes unset, so without this copy the rows that the operation
            // skips would hold arbitrary values. A grey image has one byte per pixel, so IP_PIXELS
            // bytes are the whole image.
            std::copy(src.data(), src.data() + IP_PIXELS, out.mutable_data());
            {
                py::gil_scoped_release unlocked;
                IPLaplace(src.data(), out.mutable_data());
            }
            return out;
        },
        py::arg("grey"),
        "The Laplace edge strength (0 to 255) of a grey image of one of SIZES; the border pixels are 0.");
    m.def(
        "grey", [](const py::array& rgb) { return Unary(rgb, true, false, IPCol2Gray); }, py::arg("rgb"),
        "A colour image (h, w, 3) of one of SIZES in grey (h, w): the mean of its three channels, 0 to 255.");
    m.def(
        "colour", [](const py::array& g) { return Unary(g, false, true, IPGray2Col); }, py::arg("grey"),
        "A grey image (h, w) of one of SIZES as a colour image (h, w, 3) with three equal channels.");
}

void BindPlanes(py::module_& m)
{
    m.def(
        "merge",
        [](const py::array& r, const py::array& g, const py::array& b) {
            Call c;
            Image rr = Input(r, false, "red"), gg = Input(g, false, "green"), bb = Input(b, false, "blue");
            // Comparing green and blue with red is enough to make all three equal, and the size
            // left set by the last Input is then right for each of them.
            SameSize(rr, gg);
            SameSize(rr, bb);
            Image out = NewImage(true);
            {
                py::gil_scoped_release unlocked;
                IPRGB2Col(rr.data(), gg.data(), bb.data(), out.mutable_data());
            }
            return out;
        },
        py::arg("red"), py::arg("green"), py::arg("blue"),
        "A colour image (h, w, 3) from its three grey planes (h, w each) of one of SIZES.");
    m.def(
        "hsi",
        [](const py::array& rgb) {
            Call c;
            Image src = Input(rgb, true, "image");
            Image h = NewImage(false), s = NewImage(false), i = NewImage(false);
            {
                py::gil_scoped_release unlocked;
                IPCol2HSI(src.data(), h.mutable_data(), s.mutable_data(), i.mutable_data());
            }
            return std::make_tuple(h, s, i);
        },
        py::arg("rgb"),
        "The hue, saturation and intensity planes (h, w each, 0 to 255) of a colour image of one of SIZES.");
    m.def(
        "overlay",
        [](const py::array& base, const py::array& over) {
            Call c;
            Image a = Input(base, true, "base"), b = Input(over, true, "overlay");
            SameSize(a, b);
            Image out = NewImage(true);
            {
                py::gil_scoped_release unlocked;
                IPOverlay(a.data(), b.data(), out.mutable_data());
            }
            return out;
        },
        py::arg("base"), py::arg("overlay"),
        "The colour overlay over the colour base, both of one size of SIZES; black overlay pixels show the base.");
    m.def(
        "overlay_grey",
        [](const py::array& base, const py::array& mask, int colour) {
            Call c;
            Image a = Input(base, false, "base"), b = Input(mask, false, "mask");
            SameSize(a, b);
            Image out = NewImage(true);
            {
                py::gil_scoped_release unlocked;
                IPOverlayGray(a.data(), b.data(), colour, out.mutable_data());
            }
            return out;
        },
        py::arg("base"), py::arg("mask"), py::arg("colour"),
        "A grey base of one of SIZES as colour, with colour (0xRRGGBB) wherever the grey mask is not 0.");
    m.def(
        "hue",
        [](int r, int g, int b) {
            return static_cast<int>(IPPRGB2Hue(static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                               static_cast<unsigned char>(b)));
        },
        py::arg("r"), py::arg("g"), py::arg("b"),
        "The hue of one pixel with channels r, g, b (0 to 255 each): 0 for grey (no hue), else 1 to 252.");
}

// An image file that could not be read or written: an ImageFileError, and the
// OSError of errno (FileNotFoundError, ...) for a failure the system reports.
[[noreturn]] void FileFailed(int error, const std::string& message, const std::string& file)
{
    // EINVAL is what read() passes for a file that opens but whose contents fail. The message then
    // stands alone, without the system's error text. The exception object is built and set as
    // Python's pending error first, because error_already_set picks up the pending one.
    if (error == EINVAL) {
        py::object raised = Errors().file(error, message, file);
        PyErr_SetObject(Errors().file.ptr(), raised.ptr());
        throw py::error_already_set();
    }
    RaiseOSError(Errors().file, error, message + ": " + std::strerror(error), file);
}

void BindFiles(py::module_& m)
{
    m.def(
        "read",
        [](const py::object& path, std::pair<int, int> size) {
            Call c;
            // The size is looked up and the path converted before IPSetSize, so a bad argument
            // raises without changing the library's size.
            int code = SizeCode(size.first, size.second);
            if (code < 0) throw py::value_error("size must be one of the image sizes " + SizeNames());
            std::string file = py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
            IPSetSize(code);
            // The kind of file is known only after reading, so the buffer is made for the largest
            // case, three bytes per pixel.
            Image rgb = NewImage(true);
            Messages messages;
            int kind = 0;
            {
                py::gil_scoped_release unlocked;
                kind = IPReadFile(file.c_str(), rgb.mutable_data());
            }
            if (kind < 0) {
                const std::string text = messages.Or("cannot read image file");
                // Raises the system's error if the file cannot be opened. Coming back from this
                // call therefore means the file is readable, which is why the next line can blame
                // the contents.
                NeedReadable(Errors().file, file, text);
                FileFailed(EINVAL, text, file);  // it opens: what failed is its contents
            }
            if (kind == 3) return rgb;
            // Bitmaps and grey files fill the first IP_PIXELS bytes: the grey image.
            Image grey = NewImage(false);
            // Copies into an array of shape (h, w), so that the caller does not get the
            // colour-sized buffer. At 640x480 these are the first 307200 of its 921600 bytes.
            std::copy(rgb.data(), rgb.data() + IP_PIXELS, grey.mutable_data());
            return grey;
        },
        py::arg("path"), py::arg("size") = std::pair<int, int>{640, 480},
        "Reads a Netpbm file into an image of size (width, height): (h, w, 3) for colour files, (h, w) for "
        "grey and bitmap files (0 and 255). The file's picture sits at the top left; the rest is 0.");
    m.def(
        "write",
        [](const py::object& path, const py::array& img) {
            Call c;
            // Only the number of dimensions chooses between colour and grey. An array with neither
            // two nor three dimensions goes on as grey and is refused by the check in Input.
            bool colour = img.ndim() == 3;
            Image src = Input(img, colour, "image");
            std::string file = py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
            Messages messages;
            int result = 0;
            int error = 0;
            {
                py::gil_scoped_release unlocked;
                // A successful call need not reset errno, so an old value could pass for this
                // write's error. It is saved right after the call, before taking the GIL back can
                // change it; if it is still 0 on failure, EIO is reported instead.
                errno = 0;
                result = colour ? IPWriteFile(file.c_str(), src.data()) : IPWriteFileGray(file.c_str(), src.data());
                error = errno;
            }
            if (result != 0) FileFailed(error != 0 ? error : EIO, messages.Or("cannot write image file"), file);
        },
        py::arg("path"), py::arg("image"),
        "Writes a colour image (h, w, 3) as a raw PPM file, a grey one (h, w) as raw PGM; sizes from SIZES.");
}

}  // namespace

void BindImage(py::module_& root)
{
    py::module_ m = root.def_submodule(
        "image", "Image operations and Netpbm files on numpy uint8 arrays.\n\n"
                 "SIZES lists the six image sizes as (width, height), as read() takes them: 160x120, 320x240, "
                 "640x480, 1296x730, 1920x1080, 2592x1944. An image of size (w, h) is an array of shape (h, w, 3) "
                 "in colour and (h, w) in grey: rows first, as numpy indexes it.");
    // Built from the table that SizeCode searches, so every pair listed here is accepted by
    // read(), and the two cannot drift apart.
    py::list sizes;
    for (auto [w, h] : kSizes) sizes.append(py::make_tuple(w, h));
    m.attr("SIZES") = sizes;
    BindFilters(m);
    BindPlanes(m);
    BindFiles(m);
}

}  // namespace talvikpy
