// bind_system.cpp - talvik.system: the platform and board information calls,
// their fixed-width fields turned into Python values.
// Depends on: system.h.
#include "bindings.h"

#include "board_internal.h"
#include "system.h"

#include <array>  // Required for: std::array
#include <cstring>
#include <string>

namespace talvikpy {

namespace {

// A NUL-terminated field of `width` bytes at `at`.
std::string Field(const char* buffer, int at, int width)
{
    // The scan stops at the field's width, so a field filled to its last byte with no NUL does not
    // run on into the next one: with width 4, the bytes a b NUL x give "ab", and a b c d give
    // "abcd".
    return std::string(buffer + at, strnlen(buffer + at, static_cast<size_t>(width)));
}

// Runs a library call that fills a caller's buffer and returns its text. N must be at least what
// that call writes. The call's int result is not passed on; as the buffer starts zeroed, a call
// that writes nothing gives an empty string.
template <size_t N>
std::string Text(int (*call)(char*))
{
    std::array<char, N> buffer{};
    call(buffer.data());
    return Field(buffer.data(), 0, static_cast<int>(N));
}

void BindPlatform(py::module_& m)
{
    m.def(
        "version",
        [] {
            // Taken before the library is entered and held until the result is built: BusyError
            // when another thread is inside, and the library's messages are logged when it goes
            // out of scope.
            Call c;
            return Text<OS_VERSION_SIZE>(OSVersion);
        },
        "The library's version text.");
    m.def(
        "machine_name",
        [] {
            Call c;
            return Text<OS_MACHINE_NAME_SIZE>(OSMachineName);
        },
        "The machine's host name.");
    m.def(
        "machine_speed",
        [] {
            Call c;
            return OSMachineSpeed();
        },
        "The processor clock in hertz.");
    m.def(
        "machine_type",
        [] {
            Call c;
            return OSMachineType();
        },
        "The machine's type number, as the library reports it.");
    m.def(
        "machine_id",
        [] {
            Call c;
            return OSMachineID();
        },
        "The machine's identification number, as the library reports it.");
}

void BindFigures(py::module_& m)
{
    m.def(
        "board_version",
        [](const py::object& timeout) {
            // Read before the guard is taken, so a bad timeout raises with the library untouched;
            // the limit's clock starts here.
            const CallLimit limit = TimeoutOf(timeout);
            Call c;
            // Must come after the guard and before the exchange: only failures heard from here on
            // go into the exception's text.
            Messages messages;
            char buffer[OS_VERSION_IO_SIZE] = {};
            // RaiseBoardFault picks BadReply or BoardTimeout by the last fault, so one left by an
            // earlier call must not remain.
            talvik::BOARDClearFault();
            // The lambda runs without the GIL and so touches only the plain buffer, no Python
            // object.
            if (OnBoard([&] { return OSVersionIO(buffer); }, limit) != 0) RaiseBoardFault(messages, limit);
            // The explicit length keeps zero bytes in the reply.
            return py::bytes(buffer, sizeof buffer);
        },
        py::kw_only(), py::arg("timeout") = py::none(),
        (std::string("The I/O board's version: its 4 reply bytes.") + kTimeoutHelp).c_str());
    m.def(
        "cpu",
        [] {
            Call c;
            std::array<char, size_t{OS_CPU_FIELD} * 4> b{};  // OS_CPU_SIZE: four fields
            OSInfoCPU(b.data());
            py::dict d;
            d["name"] = Field(b.data(), 0, OS_CPU_FIELD);
            d["bogomips"] = Field(b.data(), OS_CPU_FIELD, OS_CPU_FIELD);
            return d;
        },
        "The processor's name and BogoMIPS figure.");
    m.def(
        "memory",
        [] {
            Call c;
            std::array<char, OS_MEM_SIZE> b{};
            OSInfoMem(b.data());
            py::dict d;
            // Each width is the distance to the next field's offset, and the last field runs to
            // the buffer's end.
            d["processes"] = Field(b.data(), OS_MEM_PROCS, OS_MEM_TOTAL - OS_MEM_PROCS);
            d["total_kb"] = Field(b.data(), OS_MEM_TOTAL, OS_MEM_FREE - OS_MEM_TOTAL);
            d["free_kb"] = Field(b.data(), OS_MEM_FREE, OS_MEM_SIZE - OS_MEM_FREE);
            return d;
        },
        "Process-list lines and the memory figures in kB, as the library reports them.");
    m.def(
        "processes",
        [] {
            Call c;
            return Text<OS_PROC_SIZE>(OSInfoProc);
        },
        "The number of lines of the process list.");
    m.def(
        "misc",
        [] {
            Call c;
            std::array<char, OS_MISC_SIZE> b{};
            OSInfoMisc(b.data());
            int value = 0;
            // Copied bytewise, as the offset in a char buffer need not be aligned for an int.
            std::memcpy(&value, b.data() + OS_MISC_VALUE, sizeof value);
            py::dict d;
            d["uptime"] = Field(b.data(), OS_MISC_UPTIME, OS_MISC_VOLTAGE - OS_MISC_UPTIME);
            d["voltage"] = Field(b.data(), OS_MISC_VOLTAGE, OS_MISC_VALUE - OS_MISC_VOLTAGE);
            d["value"] = value;
            return d;
        },
        "Seconds since boot, the supply voltage text and the board's figure.");
}

}  // namespace

void BindSystem(py::module_& root)
{
    // The module's init looks this submodule up by the same name to enter it in sys.modules, so
    // the two names must change together.
    py::module_ m = root.def_submodule("system", "The platform's and the I/O board's figures.");
    BindPlatform(m);
    BindFigures(m);
}

}  // namespace talvikpy
