// bind_board.cpp - talvik.psd and talvik.drive: the calls that talk to the I/O
// board. Each runs with the GIL released and the library's messages captured,
// and turns the library's failure results into BoardTimeout or BadReply. The
// drive's wait polls the status itself so that Ctrl-C can end it; the drive is
// then stopped. A number that does not fit the wire field it becomes is a
// ValueError with the field's range, before anything is sent.
// Depends on: the sensors (psd_sensors.h), the drive (vomega.h), the wire
// fields' ranges (wire_range_internal.h).
#include "bindings.h"

#include "board_internal.h"
#include "paths_internal.h"
#include "psd_sensors.h"
#include "vomega.h"
#include "wire_range_internal.h"

#include <unistd.h>  // Required for: access

#include <pybind11/stl.h>  // Required for: std::tuple

#include <chrono>    // Required for: the wait's timeout
#include <cmath>     // Required for: nearbyint, copysign, HUGE_VAL
#include <optional>  // Required for: std::optional
#include <string>    // Required for: std::string
#include <tuple>     // Required for: std::tuple

namespace talvikpy {

namespace {

// A speed, distance or angle for a wire field: a float is rounded as Python's
// round() does (halves to even, the default rounding mode); a value that does
// not fit is a ValueError that names the range.
int Fitted(const char* call, const char* name, double value, const talvik::WireField& field)
{
    const double rounded = std::nearbyint(value);
    const std::string error = talvik::WireRangeError(name, rounded, field);
    if (!error.empty()) throw py::value_error(std::string(call) + ": " + error);
    return static_cast<int>(rounded);
}

// A whole number for a wire field (a gain, a sensor number): any Python int, so
// that a huge one is a ValueError with the range too, not a TypeError.
int Fitted(const char* call, const char* name, const py::int_& value, const talvik::WireField& field)
{
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return Fitted(call, name, overflow != 0 ? std::copysign(HUGE_VAL, overflow) : static_cast<double>(n), field);
}

// The target point of drive_to is no field of its own (the arc to it is): it only has to be an int.
constexpr talvik::WireField kTargetMillimetres{32, true, false, "mm"};

bool gDriveUsed = false;  // a drive call was made: leaving a Robot block stops the drive

// The last manoeuvre's kind: the board counts a turn's rest in hundredths of a
// radian, every other rest in mm.
bool gLastWasTurn = false;

// Runs a drive call on the board; a result other than 0 is a failure. A value
// the library refused (an arc too long for its field) is a ValueError.
void DriveCommand(const std::function<int()>& call)
{
    Call c;
    Messages messages;
    gDriveUsed = true;
    const unsigned refusals = talvik::WireRefusals();
    talvik::BOARDClearFault();
    if (OnBoard(call) == 0) return;
    if (talvik::WireRefusals() != refusals) throw py::value_error(messages.Or("a value out of its range"));
    RaiseBoardFault(messages);
}

// A manoeuvre: as DriveCommand, and remembered for remaining().
void Manoeuvre(bool turn, const std::function<int()>& call)
{
    DriveCommand(call);
    gLastWasTurn = turn;
}

// A status query: the board's status byte; BoardTimeout or BadReply when it did not come.
int Status(Messages& messages)
{
    gDriveUsed = true;
    talvik::BOARDClearFault();
    const int status = OnBoard(VWStatus);
    if (status == VW_NO_ANSWER || status == VW_NO_REPLY) RaiseBoardFault(messages);
    return status;
}

// The sensor number (a byte on the wire, checked before): one of the HDT file's PSD lines.
int Sensor(const char* call, int psd)
{
    int count = 0;
    for (const HDT_PSD* p = PSDFirst; p != nullptr; p = p->next) ++count;
    if (psd >= 1 && psd <= count) return psd;
    const std::string hdt = talvik::TalvikPath(talvik::kHdtFilePath);
    if (count == 0 && access(hdt.c_str(), R_OK) != 0) Raise(Errors().hdt, "No HDT file present: " + hdt);
    throw py::value_error(std::string(call) + ": no sensor " + std::to_string(psd) + ": the HDT file " + hdt + " has " +
                          (count == 0 ? "no PSD lines" : "PSD lines 1 to " + std::to_string(count)));
}

int Reading(const char* name, int (*read)(int), const py::int_& number)
{
    const int wire = Fitted(name, "psd", number, talvik::kWireByte);
    Call c;
    Messages messages;
    talvik::BOARDClearFault();
    // The sensors' set-up reads the HDT file's PSD lines; a port that does not open fails it.
    if (PSDInitialised == 0 && OnBoard(PSDInit) != 0) RaiseBoardFault(messages);
    const int psd = Sensor(name, wire);
    const int value = OnBoard([=] { return read(psd); });
    if (value >= 0) return value;
    RaiseBoardFault(messages);
}

}  // namespace

void BindPsd(py::module_& root)
{
    py::module_ m =
        root.def_submodule("psd", "The infrared distance sensors (PSDs), numbered from 1 in HDT file order.");
    m.def(
        "raw", [](const py::int_& psd) { return Reading("raw", PSDGetRaw, psd); }, py::arg("psd"),
        "One raw reading (0 to 4095) of sensor psd, 1 to the number of PSD lines of the HDT file (else "
        "ValueError), from the I/O board.");
    m.def(
        "distance", [](const py::int_& psd) { return Reading("distance", PSDGet, psd); }, py::arg("psd"),
        "Sensor psd's distance in mm through its TABLE block (the raw reading when it has none); psd as for "
        "raw().");
}

namespace {

void BindDriveCommands(py::module_& m)
{
    using talvik::kWireDegrees;
    using talvik::kWireDegreesPerSecond;
    using talvik::kWireMillimetres;
    using talvik::kWireSpeed;
    m.def(
        "set_speed",
        [](double v, double w) {
            const int iv = Fitted("set_speed", "v", v, kWireSpeed);
            const int iw = Fitted("set_speed", "w", w, kWireDegreesPerSecond);
            Manoeuvre(false, [=] { return VWSetSpeed(iv, iw); });
        },
        py::arg("v"), py::arg("w"),
        "Drives at v mm/s and w degrees/s until told otherwise (open-ended: stop() ends it).");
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
        "set_position",
        [](double x, double y, double phi) {
            const int ix = Fitted("set_position", "x", x, kWireMillimetres);
            const int iy = Fitted("set_position", "y", y, kWireMillimetres);
            const int iphi = Fitted("set_position", "phi", phi, kWireDegrees);
            DriveCommand([=] { return VWSetPosition(ix, iy, iphi); });
        },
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
        "straight",
        [](double dist, double v) {
            const int idist = Fitted("straight", "dist", dist, kWireMillimetres);
            const int iv = Fitted("straight", "v", v, kWireSpeed);
            Manoeuvre(false, [=] { return VWStraight(idist, iv); });
        },
        py::arg("dist"), py::arg("v"), "Starts a straight run of dist mm at v mm/s (backwards for a negative dist).");
    m.def(
        "turn",
        [](double angle, double w) {
            const int iangle = Fitted("turn", "angle", angle, kWireDegrees);
            const int iw = Fitted("turn", "w", w, kWireDegreesPerSecond);
            Manoeuvre(true, [=] { return VWTurn(iangle, iw); });
        },
        py::arg("angle"), py::arg("w"),
        "Starts a turn on the spot of angle degrees (positive: to the left) at w degrees/s.");
    m.def(
        "curve",
        [](double dist, double angle, double v) {
            const int idist = Fitted("curve", "dist", dist, kWireMillimetres);
            const int iangle = Fitted("curve", "angle", angle, kWireDegrees);
            const int iv = Fitted("curve", "v", v, kWireSpeed);
            Manoeuvre(false, [=] { return VWCurve(idist, iangle, iv); });
        },
        py::arg("dist"), py::arg("angle"), py::arg("v"), "Starts a curve of dist mm turning by angle degrees.");
    m.def(
        "drive_to",
        [](double dx, double dy, double v) {
            const int idx = Fitted("drive_to", "dx", dx, kTargetMillimetres);
            const int idy = Fitted("drive_to", "dy", dy, kTargetMillimetres);
            const int iv = Fitted("drive_to", "v", v, kWireSpeed);
            Manoeuvre(false, [=] { return VWDrive(idx, idy, iv); });
        },
        py::arg("dx"), py::arg("dy"), py::arg("v"),
        "Starts along the arc to the point dx mm ahead and dy mm to the left (ValueError when the arc is "
        "longer than 32767 mm).");
    m.def(
        "control",
        [](const py::int_& vv, const py::int_& tv, const py::int_& vw, const py::int_& tw) {
            const int g[4] = {
                Fitted("control", "Vv", vv, talvik::kWireByte), Fitted("control", "Tv", tv, talvik::kWireByte),
                Fitted("control", "Vw", vw, talvik::kWireByte), Fitted("control", "Tw", tw, talvik::kWireByte)};
            DriveCommand([&] { return VWControl(g[0], g[1], g[2], g[3]); });
        },
        py::arg("Vv"), py::arg("Tv"), py::arg("Vw"), py::arg("Tw"),
        "The board's speed controller parameters, 0 to 255 each (straight and turning, proportional and "
        "integral); they stay in force over the drive set-up, whenever they were set.");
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
            talvik::BOARDClearFault();
            const int left = OnBoard(VWRemain);
            if (left < 0 || (left == 1 && VWInitialised == 0)) RaiseBoardFault(messages);
            return gLastWasTurn ? talvik::FromBoardAngle(left) : left;
        },
        "What the manoeuvre still has to go: degrees for a turn, mm for the others (0 while a speed is set).");
    m.def(
        "done",
        [] {
            Call c;
            Messages messages;
            return Status(messages) == VW_FINISHED;
        },
        "True once the manoeuvre has finished; BoardTimeout or BadReply when the board did not answer.");
    m.def(
        "stalled",
        [] {
            Call c;
            Messages messages;
            return Status(messages) == VW_STALLED;
        },
        "True while the board reports the drive stalled.");
    m.def(
        "wait",
        [](const py::object& timeout) {
            using Clock = std::chrono::steady_clock;
            const std::optional<Clock::time_point> end = Deadline(timeout);
            Call c;
            for (;;) {
                try {
                    Messages messages;
                    const int status = Status(messages);
                    if (status == VW_FINISHED) return true;
                    if (status == VW_STALLED) Raise(Errors().stalled, "the drive stalled before the manoeuvre ended");
                    DisplayEvents();
                    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    // Ctrl-C or the window closed: the robot stops before the exception goes on.
                    if (!e.matches(PyExc_KeyboardInterrupt) && !e.matches(Errors().closed) &&
                        !e.matches(Errors().display))
                        throw;
                    if (!StopDrive(StopTries::kOnce)) WarnStopFailed();
                    throw;
                }
                if (end && Clock::now() >= *end) return false;
            }
        },
        py::arg("timeout") = py::none(),
        "Waits until the manoeuvre has finished and returns True; with a timeout in seconds, False once it "
        "has passed (the manoeuvre goes on). DriveStalled on a stall, BoardTimeout or BadReply when the board "
        "does not answer. Ctrl-C, or the window closed, raises once the robot is stopped (one try of the stop: a "
        "few ms when the board answers, at most 0.9 s when it does not).");
    m.def(
        "_stop", [] { return StopDrive(StopTries::kForAWhile); },
        "The stop on an ending: set_speed(0, 0), tried for 1 s, each exchange at most 0.3 s; False when the board "
        "did not take it.");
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
