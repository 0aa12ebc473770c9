// bind_keys.cpp - talvik.keys: touches on the display as key codes and positions.
// The waits sleep in the library's touch wait in short slices with the GIL
// released, so that other Python threads run and Ctrl-C ends a wait within
// about 100 ms.
// Depends on: the key calls (key.h), touch_internal.h (the touch wait).
#include "bindings.h"

#include "key.h"
#include "touch_internal.h"

#include <algorithm>  // Required for: std::clamp
#include <chrono>     // Required for: the waits' timeouts
#include <optional>   // Required for: std::optional
#include <string>
#include <tuple>
#include <utility>  // Required for: std::pair

namespace talvikpy {

namespace {

constexpr int kSliceMs = 50;  // how long a wait sleeps before it looks at signals again

// Every bit a key code has: the soft keys, the list rows (0x10 << row) and the scroll rows.
constexpr int kAnyKey = 0x3FFFFFFF;

py::object& gKey = *new py::object;  // the Key flag class; never destroyed after Python

void CheckSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// Repeats `poll` (run without the GIL) until it gives a value or `end` has
// passed (nothing then), looking at signals between slices.
template <typename Poll>
auto Until(Poll poll, std::optional<std::chrono::steady_clock::time_point> end)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        decltype(poll()) got;
        auto why = talvik::TouchWaitEnd::kTouch;
        {
            py::gil_scoped_release unlocked;
            got = poll();
            int slice = kSliceMs;
            if (end) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now()).count();
                slice = static_cast<int>(std::clamp<long long>(left, 0, kSliceMs));
            }
            if (!got && slice > 0) why = talvik::TouchWait(slice);
        }
        if (got) return got;
        if (why == talvik::TouchWaitEnd::kNoDisplay) NeedDisplay();  // raises, or opens the display again
        CheckSignals();
        if (end && Clock::now() >= *end) return decltype(poll()){};
    }
}

// A wait's mask: ANY (-1) or an OR of codes with at least one that a touch can
// give; another mask (0, Key.NONE) would wait for ever.
int Mask(const py::int_& mask)
{
    int overflow = 0;
    const long long m = PyLong_AsLongLongAndOverflow(mask.ptr(), &overflow);
    if (m == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    if (overflow == 0 && m == KEY_ANYKEY) return KEY_ANYKEY;  // the C calls' ANY
    if (overflow != 0 || m < 0 || m > kAnyKey || (m & kAnyKey) == 0)
        throw py::value_error("wait: mask " + py::repr(py::object(mask)).cast<std::string>() +
                              " names no key: give keys.ANY or an OR of Key codes (KEY1 to KEY4, list rows, "
                              "LIST_UP, LIST_DOWN)");
    return static_cast<int>(m);
}

std::optional<int> ReadKey(int mask)
{
    int code = KEYRead();
    if (code == 0 || (mask != KEY_ANYKEY && (code & mask) == 0)) return std::nullopt;
    return code;
}

std::optional<std::pair<int, int>> ReadTouch()
{
    int x = 0, y = 0;
    if (KEYReadXY(&x, &y) != 0) return std::nullopt;
    return std::make_pair(x, y);
}

}  // namespace

void BindKeys(py::module_& root)
{
    py::module_ m = root.def_submodule("keys", "Touches on the display: soft keys, list rows, positions.");
    py::module_ enum_ = py::module_::import("enum");
    py::list members;
    for (auto [name, code] : {std::pair{"NONE", 0},
                              {"KEY1", KEY1},
                              {"KEY2", KEY2},
                              {"KEY3", KEY3},
                              {"KEY4", KEY4},
                              {"LIST_DOWN", KEY_LISTDN},
                              {"LIST_UP", KEY_LISTUP},
                              {"ANY", kAnyKey}})
        members.append(py::make_tuple(name, code));
    gKey = enum_.attr("IntFlag")("Key", members, py::arg("module") = "talvik");
    gKey.attr("__doc__") = "Key codes: the soft keys KEY1 (leftmost) to KEY4, list rows (0x10 << row), "
                           "the scroll rows LIST_UP and LIST_DOWN.";
    root.attr("Key") = gKey;
    m.attr("ANY") = gKey.attr("ANY");

    m.def(
        "wait",
        [](const py::int_& keys, const py::object& timeout) {
            const int mask = Mask(keys);
            const auto end = Deadline(timeout);
            Call c;
            NeedDisplay();
            return gKey(Until([mask] { return ReadKey(mask); }, end).value_or(0));
        },
        py::arg("mask") = kAnyKey, py::arg("timeout") = py::none(),
        "Waits for a touch on a key in mask (an OR of Key codes; ANY for any key; ValueError for a mask that "
        "names no key, such as 0 or Key.NONE) and returns its Key; with a timeout in seconds, Key.NONE once it "
        "has passed. WindowClosed when the window is closed meanwhile.");
    m.def(
        "read",
        [] {
            Call c;
            NeedDisplay();
            std::optional<int> code;
            {
                py::gil_scoped_release unlocked;
                code = ReadKey(KEY_ANYKEY);
            }
            return gKey(code.value_or(0));
        },
        "The key of a touch made since the last call, or Key.NONE; does not wait.");
    m.def(
        "wait_xy",
        [](const py::object& timeout) {
            const auto end = Deadline(timeout);
            Call c;
            NeedDisplay();
            const auto touch = Until(ReadTouch, end);
            if (!touch) return py::object(py::none());
            return py::object(py::make_tuple(touch->first, touch->second));
        },
        py::arg("timeout") = py::none(),
        "Waits for a touch anywhere and returns its (x, y) in window pixels; with a timeout in seconds, None once "
        "it has passed. WindowClosed when the window is closed meanwhile.");
    m.def(
        "read_xy",
        [] {
            Call c;
            NeedDisplay();
            std::optional<std::pair<int, int>> touch;
            {
                py::gil_scoped_release unlocked;
                touch = ReadTouch();
            }
            if (!touch) return py::object(py::none());
            return py::object(py::make_tuple(touch->first, touch->second));
        },
        "The (x, y) of a touch made since the last call, or None; does not wait.");
}

}  // namespace talvikpy
