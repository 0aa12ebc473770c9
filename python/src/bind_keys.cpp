// bind_keys.cpp - talvik.keys: touches on the display as key codes and positions.
// The waits sleep in the library's touch wait in short slices with the GIL
// released, so that other Python threads run and Ctrl-C ends a wait within
// about 100 ms.
// Depends on: the key calls (key.h), touch_internal.h (the touch wait).
#include "bindings.h"

#include "key.h"
#include "touch_internal.h"

#include <optional>  // Required for: std::optional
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

// Repeats `poll` (run without the GIL) until it gives a value, looking at signals between slices.
template <typename Poll>
auto Until(Poll poll)
{
    for (;;) {
        decltype(poll()) got;
        auto end = talvik::TouchWaitEnd::kTouch;
        {
            py::gil_scoped_release unlocked;
            got = poll();
            if (!got) end = talvik::TouchWait(kSliceMs);
        }
        if (got) return *got;
        if (end == talvik::TouchWaitEnd::kNoDisplay) NeedDisplay();  // raises
        CheckSignals();
    }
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
        [](int mask) {
            Call c;
            NeedDisplay();
            return gKey(Until([mask] { return ReadKey(mask); }));
        },
        py::arg("mask") = kAnyKey,
        "Waits for a touch on a key in mask (an OR of Key codes; ANY for any key) and returns its Key.");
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
        [] {
            Call c;
            NeedDisplay();
            auto [x, y] = Until(ReadTouch);
            return std::make_tuple(x, y);
        },
        "Waits for a touch anywhere and returns its (x, y) in window pixels.");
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
