// bind_board.cpp - talvik.psd and talvik.drive: the calls that talk to the I/O
// board. Each runs with the GIL released and the library's messages captured,
// and turns the library's failure results into BoardTimeout or BadReply. The
// drive's wait polls the status itself so that Ctrl-C can end it; the drive is
// then stopped.
// Depends on: the sensors (psd_sensors.h), the drive (vomega.h).
#include "bindings.h"

#include "psd_sensors.h"
#include "vomega.h"

#include <pybind11/stl.h>  // Required for: std::tuple

#include <string>
#include <tuple>

namespace talvikpy {

namespace {

bool gDriveUsed = false;  // a drive call was made: leaving a Robot block stops the drive

// The drive's results: 1 after a failed set-up or probe (the module then starts
// over), -1 when the reply to a command does not come.
[[noreturn]] void DriveFailed(int result, Messages& messages)
{
    bool noAnswer = result == 1 || VWInitialised == 0;
    std::string fallback = noAnswer ? "the I/O board does not answer" : "no reply from the I/O board";
    Raise(noAnswer ? Errors().timeout : Errors().reply, messages.Or(fallback));
}

// Runs a drive call without the GIL; a result other than 0 is a failure.
template <typename F>
void DriveCommand(F call)
{
    Call c;
    Messages messages;
    gDriveUsed = true;
    int result = 0;
    {
        py::gil_scoped_release unlocked;
        result = call();
    }
    if (result != 0) DriveFailed(result, messages);
}

// A status query: the board's status byte. A probe that failed also gives 1,
// told apart by the module's flag, which the failure resets.
int Status(Messages& messages)
{
    int status = 0;
    gDriveUsed = true;
    {
        py::gil_scoped_release unlocked;
        status = VWDone();
    }
    if (status == -1 || (status == 1 && VWInitialised == 0)) DriveFailed(status, messages);
    return status;
}

constexpr int kFinished = 1;
constexpr int kStalled = 2;

int Reading(int (*read)(int), int psd)
{
    Call c;
    Messages messages;
    int value = 0;
    {
        py::gil_scoped_release unlocked;
        value = read(psd);
    }
    if (value >= 0) return value;
    std::string text = messages.Or("no reading from the I/O board");
    Raise(text.find("Receive") != std::string::npos ? Errors().reply : Errors().timeout, text);
}

}  // namespace

void BindPsd(py::module_& root)
{
    py::module_ m =
        root.def_submodule("psd", "The infrared distance sensors (PSDs), numbered from 1 in HDT file order.");
    m.def(
        "raw", [](int psd) { return Reading(PSDGetRaw, psd); }, py::arg("psd"),
        "One raw reading of sensor psd from the I/O board.");
    m.def(
        "distance", [](int psd) { return Reading(PSDGet, psd); }, py::arg("psd"),
        "Sensor psd's distance in mm through its TABLE block (the raw reading when it has none).");
}

namespace {

void BindDriveCommands(py::module_& m)
{
    m.def(
        "set_speed", [](int v, int w) { DriveCommand([=] { return VWSetSpeed(v, w); }); }, py::arg("v"), py::arg("w"),
        "Drives at v mm/s and w degrees/s until told otherwise.");
    m.def(
        "stop", [] { DriveCommand([] { return VWSetSpeed(0, 0); }); }, "Sets both speeds to 0.");
    m.def(
        "get_speed",
        [] {
            int v = 0, w = 0;
            DriveCommand([&] { return VWGetSpeed(&v, &w); });
            return std::make_tuple(v, w);
        },
        "The measured (v, w).");
    m.def(
        "set_position", [](int x, int y, int phi) { DriveCommand([=] { return VWSetPosition(x, y, phi); }); },
        py::arg("x"), py::arg("y"), py::arg("phi"), "Sets the board's position estimate.");
    m.def(
        "get_position",
        [] {
            int x = 0, y = 0, phi = 0;
            DriveCommand([&] { return VWGetPosition(&x, &y, &phi); });
            return std::make_tuple(x, y, phi);
        },
        "The board's position estimate (x, y, phi).");
    m.def(
        "straight", [](int dist, int v) { DriveCommand([=] { return VWStraight(dist, v); }); }, py::arg("dist"),
        py::arg("v"), "Starts a straight run of dist mm at v mm/s (backwards for a negative dist).");
    m.def(
        "turn", [](int angle, int w) { DriveCommand([=] { return VWTurn(angle, w); }); }, py::arg("angle"),
        py::arg("w"), "Starts a turn on the spot of angle degrees (positive: to the left) at w degrees/s.");
    m.def(
        "curve", [](int dist, int angle, int v) { DriveCommand([=] { return VWCurve(dist, angle, v); }); },
        py::arg("dist"), py::arg("angle"), py::arg("v"), "Starts a curve of dist mm turning by angle degrees.");
    m.def(
        "drive_to", [](int dx, int dy, int v) { DriveCommand([=] { return VWDrive(dx, dy, v); }); }, py::arg("dx"),
        py::arg("dy"), py::arg("v"), "Starts along the arc to the point dx mm ahead and dy mm to the left.");
    m.def(
        "control", [](int vv, int tv, int vw, int tw) { DriveCommand([=] { return VWControl(vv, tv, vw, tw); }); },
        py::arg("Vv"), py::arg("Tv"), py::arg("Vw"), py::arg("Tw"),
        "The board's speed controller parameters (straight and turning, proportional and integral).");
    m.def(
        "control_off", [] { DriveCommand([] { return VWControlOff(); }); }, "Switches the speed controllers off.");
}

void BindDriveStatus(py::module_& m)
{
    m.def(
        "remaining",
        [] {
            Call c;
            Messages messages;
            int left = 0;
            {
                py::gil_scoped_release unlocked;
                left = VWRemain();
            }
            if (left == -1 || (left == 1 && VWInitialised == 0)) DriveFailed(left, messages);
            return left;
        },
        "The distance the manoeuvre still has to go.");
    m.def(
        "done",
        [] {
            Call c;
            Messages messages;
            return Status(messages) == kFinished;
        },
        "True once the manoeuvre has finished.");
    m.def(
        "stalled",
        [] {
            Call c;
            Messages messages;
            return Status(messages) == kStalled;
        },
        "True while the board reports the drive stalled.");
    m.def(
        "wait",
        [] {
            Call c;
            for (;;) {
                Messages messages;
                int status = Status(messages);
                if (status == kFinished) return;
                if (status == kStalled) Raise(Errors().stalled, "the drive stalled before the manoeuvre ended");
                if (PyErr_CheckSignals() != 0) {
                    py::error_already_set interrupted;  // holds the KeyboardInterrupt while the robot stops
                    {
                        py::gil_scoped_release unlocked;
                        VWSetSpeed(0, 0);
                    }
                    throw interrupted;
                }
            }
        },
        "Waits until the manoeuvre has finished; DriveStalled on a stall. Ctrl-C stops the robot.");
}

}  // namespace

void BindDrive(py::module_& root)
{
    root.def("_drive_used", [] { return gDriveUsed; });
    py::module_ m = root.def_submodule(
        "drive", "v-omega driving: mm, mm/s, degrees and degrees/s; the I/O board runs each manoeuvre itself.");
    BindDriveCommands(m);
    BindDriveStatus(m);
}

}  // namespace talvikpy
