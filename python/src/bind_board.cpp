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
void DriveCommand(const std::function<int()>& call, const CallLimit& limit)
{
    Call c;
    Messages messages;
    gDriveUsed = true;
    const unsigned refusals = talvik::WireRefusals();
    talvik::BOARDClearFault();
    if (OnBoard(call, limit) == 0) return;
    if (talvik::WireRefusals() != refusals) throw py::value_error(messages.Or("a value out of its range"));
    RaiseBoardFault(messages, limit);
}

// A manoeuvre: as DriveCommand, and remembered for remaining().
void Manoeuvre(bool turn, const std::function<int()>& call, const CallLimit& limit)
{
    DriveCommand(call, limit);
    gLastWasTurn = turn;
}

// A status query: the board's status byte; BoardTimeout or BadReply when it did not come.
int Status(Messages& messages, const CallLimit& limit)
{
    gDriveUsed = true;
    talvik::BOARDClearFault();
    const int status = OnBoard(VWStatus, limit);
    if (status == VW_NO_ANSWER || status == VW_NO_REPLY) RaiseBoardFault(messages, limit);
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

int Reading(const char* name, int (*read)(int), const py::int_& number, const py::object& timeout)
{
    const CallLimit limit = TimeoutOf(timeout);
    const int wire = Fitted(name, "psd", number, talvik::kWireByte);
    Call c;
    Messages messages;
    talvik::BOARDClearFault();
    // The sensors' set-up reads the HDT file's PSD lines; a port that does not open fails it.
    if (PSDInitialised == 0 && OnBoard(PSDInit, limit) != 0) RaiseBoardFault(messages, limit);
    const int psd = Sensor(name, wire);
    const int value = OnBoard([=] { return read(psd); }, limit);
    if (value >= 0) return value;
    RaiseBoardFault(messages, limit);
}

}  // namespace

void BindPsd(py::module_& root)
{
    py::module_ m =
        root.def_submodule("psd", "The infrared distance sensors (PSDs), numbered from 1 in HDT file order.");
    m.def(
        "raw", [](const py::int_& psd, const py::object& timeout) { return Reading("raw", PSDGetRaw, psd, timeout); },
        py::arg("psd"), py::kw_only(), py::arg("timeout") = py::none(),
        (std::string("One raw reading (0 to 4095) of sensor psd, 1 to the number of PSD lines of the HDT file (else "
                     "ValueError), from the I/O board.") +
         kTimeoutHelp)
            .c_str());
    m.def(
        "distance",
        [](const py::int_& psd, const py::object& timeout) { return Reading("distance", PSDGet, psd, timeout); },
        py::arg("psd"), py::kw_only(), py::arg("timeout") = py::none(),
        (std::string("Sensor psd's distance in mm through its TABLE block (the raw reading when it has none); psd "
                     "as for raw().") +
         kTimeoutHelp)
            .c_str());
}

namespace {

// A board call's help: its own text and the timeout's.
std::string Help(const char* text)
{
    return std::string(text) + kTimeoutHelp;
}

void BindDriveCommands(py::module_& m)
{
    using talvik::kWireDegrees;
    using talvik::kWireDegreesPerSecond;
    using talvik::kWireMillimetres;
    using talvik::kWireSpeed;
    const py::arg_v timeoutArg = py::arg("timeout") = py::none();
    m.def(
        "set_speed",
        [](double v, double w, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int iv = Fitted("set_speed", "v", v, kWireSpeed);
            const int iw = Fitted("set_speed", "w", w, kWireDegreesPerSecond);
            Manoeuvre(
                false, [=] { return VWSetSpeed(iv, iw); }, limit);
        },
        py::arg("v"), py::arg("w"), py::kw_only(), timeoutArg,
        Help("Drives at v mm/s (-32768 to 32767) and w degrees/s (-18784 to 18784) until told otherwise "
             "(open-ended: stop() ends it).")
            .c_str());
    m.def(
        "stop", [](const py::object& timeout) { DriveCommand([] { return VWSetSpeed(0, 0); }, TimeoutOf(timeout)); },
        py::kw_only(), timeoutArg, Help("Sets both speeds to 0.").c_str());
    m.def(
        "get_speed",
        [](const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            int v = 0, w = 0;
            DriveCommand([&] { return VWGetSpeed(&v, &w); }, limit);
            return std::make_tuple(v, w);
        },
        py::kw_only(), timeoutArg, Help("The measured (v, w): mm/s and degrees/s.").c_str());
    m.def(
        "set_position",
        [](double x, double y, double phi, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int ix = Fitted("set_position", "x", x, kWireMillimetres);
            const int iy = Fitted("set_position", "y", y, kWireMillimetres);
            const int iphi = Fitted("set_position", "phi", phi, kWireDegrees);
            DriveCommand([=] { return VWSetPosition(ix, iy, iphi); }, limit);
        },
        py::arg("x"), py::arg("y"), py::arg("phi"), py::kw_only(), timeoutArg,
        Help("Sets the board's position estimate: x and y in mm (-32768 to 32767), phi in degrees (-18784 to "
             "18784).")
            .c_str());
    m.def(
        "get_position",
        [](const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            int x = 0, y = 0, phi = 0;
            DriveCommand([&] { return VWGetPosition(&x, &y, &phi); }, limit);
            return std::make_tuple(x, y, phi);
        },
        py::kw_only(), timeoutArg, Help("The board's position estimate (x, y, phi): mm, mm and degrees.").c_str());
    m.def(
        "straight",
        [](double dist, double v, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int idist = Fitted("straight", "dist", dist, kWireMillimetres);
            const int iv = Fitted("straight", "v", v, kWireSpeed);
            Manoeuvre(
                false, [=] { return VWStraight(idist, iv); }, limit);
        },
        py::arg("dist"), py::arg("v"), py::kw_only(), timeoutArg,
        Help("Starts a straight run of dist mm at v mm/s (each -32768 to 32767; backwards for a negative dist).")
            .c_str());
    m.def(
        "turn",
        [](double angle, double w, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int iangle = Fitted("turn", "angle", angle, kWireDegrees);
            const int iw = Fitted("turn", "w", w, kWireDegreesPerSecond);
            Manoeuvre(
                true, [=] { return VWTurn(iangle, iw); }, limit);
        },
        py::arg("angle"), py::arg("w"), py::kw_only(), timeoutArg,
        Help("Starts a turn on the spot of angle degrees (positive: to the left) at w degrees/s (each -18784 to "
             "18784).")
            .c_str());
    m.def(
        "curve",
        [](double dist, double angle, double v, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int idist = Fitted("curve", "dist", dist, kWireMillimetres);
            const int iangle = Fitted("curve", "angle", angle, kWireDegrees);
            const int iv = Fitted("curve", "v", v, kWireSpeed);
            Manoeuvre(
                false, [=] { return VWCurve(idist, iangle, iv); }, limit);
        },
        py::arg("dist"), py::arg("angle"), py::arg("v"), py::kw_only(), timeoutArg,
        Help("Starts a curve of dist mm turning by angle degrees at v mm/s.").c_str());
    m.def(
        "drive_to",
        [](double dx, double dy, double v, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int idx = Fitted("drive_to", "dx", dx, kTargetMillimetres);
            const int idy = Fitted("drive_to", "dy", dy, kTargetMillimetres);
            const int iv = Fitted("drive_to", "v", v, kWireSpeed);
            Manoeuvre(
                false, [=] { return VWDrive(idx, idy, iv); }, limit);
        },
        py::arg("dx"), py::arg("dy"), py::arg("v"), py::kw_only(), timeoutArg,
        Help("Starts along the arc to the point dx mm ahead and dy mm to the left at v mm/s (ValueError when the "
             "arc is longer than 32767 mm).")
            .c_str());
    m.def(
        "control",
        [](const py::int_& vv, const py::int_& tv, const py::int_& vw, const py::int_& tw, const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            const int g[4] = {
                Fitted("control", "Vv", vv, talvik::kWireByte), Fitted("control", "Tv", tv, talvik::kWireByte),
                Fitted("control", "Vw", vw, talvik::kWireByte), Fitted("control", "Tw", tw, talvik::kWireByte)};
            DriveCommand([&] { return VWControl(g[0], g[1], g[2], g[3]); }, limit);
        },
        py::arg("Vv"), py::arg("Tv"), py::arg("Vw"), py::arg("Tw"), py::kw_only(), timeoutArg,
        Help("The board's speed controller parameters, 0 to 255 each (straight and turning, proportional and "
             "integral); they stay in force over the drive set-up, whenever they were set.")
            .c_str());
    m.def(
        "control_off",
        [](const py::object& timeout) { DriveCommand([] { return VWControlOff(); }, TimeoutOf(timeout)); },
        py::kw_only(), timeoutArg, Help("Switches the speed controllers off.").c_str());
}

// A drive wait's status queries end by its timeout, yet each is given this
// much at least, so that a board that answers is never cut off in the middle
// of a query begun just before the timeout.
constexpr std::chrono::milliseconds kWaitQueryAtLeast{200};

void BindDriveStatus(py::module_& m)
{
    const py::arg_v timeoutArg = py::arg("timeout") = py::none();
    m.def(
        "remaining",
        [](const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            Call c;
            Messages messages;
            talvik::BOARDClearFault();
            const int left = OnBoard(VWRemain, limit);
            if (left < 0 || (left == 1 && VWInitialised == 0)) RaiseBoardFault(messages, limit);
            return gLastWasTurn ? talvik::FromBoardAngle(left) : left;
        },
        py::kw_only(), timeoutArg,
        Help("What the manoeuvre still has to go: degrees for a turn, mm for the others (0 while a speed is set).")
            .c_str());
    m.def(
        "done",
        [](const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            Call c;
            Messages messages;
            return Status(messages, limit) == VW_FINISHED;
        },
        py::kw_only(), timeoutArg,
        Help("True once the manoeuvre has finished; BoardTimeout or BadReply when the board did not answer.").c_str());
    m.def(
        "stalled",
        [](const py::object& timeout) {
            const CallLimit limit = TimeoutOf(timeout);
            Call c;
            Messages messages;
            return Status(messages, limit) == VW_STALLED;
        },
        py::kw_only(), timeoutArg, Help("True while the board reports the drive stalled.").c_str());
    m.def(
        "wait",
        [](const py::object& timeout) {
            using Clock = std::chrono::steady_clock;
            const std::optional<Clock::time_point> end = Deadline(timeout);
            Call c;
            for (;;) {
                try {
                    Messages messages;
                    // Against a board that has gone silent the wait ends by its timeout too.
                    CallLimit query;
                    if (end) {
                        query.end = std::max(*end, Clock::now() + kWaitQueryAtLeast);
                        query.seconds = timeout.cast<double>();
                    }
                    const int status = Status(messages, query);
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
        "Waits until the manoeuvre has finished and returns True; with a timeout in seconds (>= 0; 0 looks once), "
        "False once it has passed (the manoeuvre goes on). DriveStalled on a stall, BoardTimeout or BadReply when "
        "the board does not answer: without a timeout after the library's own limits (2 s for a reply, 10 s for a "
        "first probe), with one within the timeout or 0.2 s of the query under way, whichever is later. Ctrl-C, "
        "or the window closed, raises once the robot is stopped (one try of the stop: a few ms when the board "
        "answers, at most 0.9 s when it does not).");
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
