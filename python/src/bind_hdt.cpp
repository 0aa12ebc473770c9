// bind_hdt.cpp - talvik.hdt (raw part): the hardware description file's
// validation (the lines the library's modules read count as read) and every
// device list as dicts; the talvik package turns them into dataclasses. Each
// list is read, copied and freed within the call.
// Depends on: the HDT module (hdt.h, hdt_check_internal.h), the fixed paths (paths_internal.h).
#include "bindings.h"

#include "hdt.h"
#include "hdt_check_internal.h"
#include "paths_internal.h"

#include <string>

namespace talvikpy {

namespace {

std::string FileOf(const py::object& path)
{
    if (path.is_none()) return talvik::TalvikPath(talvik::kHdtFilePath);
    return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

py::object Table(const HDT_TABLE* t)
{
    if (t == nullptr) return py::none();
    py::list values;
    for (int i = 0; i < t->count; ++i) values.append(t->values[i]);
    return values;
}

// Loads one kind's list, hands each record to `fill`, frees the list.
template <typename Record, typename Fill>
py::list Devices(Record* (*load)(const char*, const char*), int (*clear)(Record*), const std::string& file, Fill fill,
                 bool tables = false)
{
    Messages messages;
    Record* first = load(file.c_str(), nullptr);
    HDT_TABLE* loaded = tables && first != nullptr ? HDTLoadTable(file.c_str(), first) : nullptr;
    py::list out;
    for (Record* r = first; r != nullptr; r = r->next) {
        py::dict d;
        d["name"] = std::string(r->name);
        fill(*r, d);
        out.append(d);
    }
    clear(first);
    HDTClearTable(loaded);
    return out;
}

py::list Load(const std::string& kind, const py::object& path)
{
    Call c;
    std::string file = FileOf(path);
    auto withTable = [](auto& r, py::dict& d) {
        d["number"] = r.number;
        d["table_name"] = std::string(r.tablename);
        d["table"] = Table(r.table);
    };
    if (kind == "PSD") return Devices(HDTLoadPSD, HDTClearPSD, file, withTable, true);
    if (kind == "MOTOR") return Devices(HDTLoadMOTOR, HDTClearMOTOR, file, withTable, true);
    if (kind == "SERVO")
        return Devices(
            HDTLoadSERVO, HDTClearSERVO, file,
            [&](HDT_SERVO& r, py::dict& d) {
                withTable(r, d);
                d["low"] = r.low;
                d["high"] = r.high;
            },
            true);
    if (kind == "ENCODER")
        return Devices(HDTLoadENCODER, HDTClearENCODER, file, [](HDT_ENCODER& r, py::dict& d) {
            d["number"] = r.number;
            d["clicks_per_m"] = r.clickspm;
        });
    if (kind == "CAM")
        return Devices(HDTLoadCAM, HDTClearCAM, file, [](HDT_CAM& r, py::dict& d) {
            d["regaddr"] = r.regaddr;
            d["ucb1400io"] = r.ucb1400io;
            d["width"] = r.width;
            d["height"] = r.height;
        });
    if (kind == "DRIVE")
        return Devices(HDTLoadDRIVE, HDTClearDRIVE, file, [](HDT_DRIVE& r, py::dict& d) {
            py::list encoders;
            for (const char* e : {r.encname1, r.encname2, r.encname3, r.encname4})
                if (e[0] != '\0') encoders.append(std::string(e));
            d["encoders"] = encoders;
            d["type"] = r.type;
            d["wheel_dist"] = r.wheeldist;
            d["axes_dist"] = r.axesdist;
            d["dwheel_dist"] = r.dwheeldist;
        });
    if (kind == "IRTV")
        return Devices(HDTLoadIRTV, HDTClearIRTV, file, [](HDT_IRTV& r, py::dict& d) {
            d["type"] = r.type;
            d["length"] = r.length;
            d["togmask"] = r.togmask;
            d["invmask"] = r.invmask;
            d["mode"] = r.mode;
            d["buffsize"] = r.buffsize;
            d["delay"] = r.delay;
        });
    if (kind == "ADC")
        return Devices(HDTLoadADC, HDTClearADC, file, [](HDT_ADC& r, py::dict& d) {
            d["proc_name"] = std::string(r.procname);
            d["constant"] = r.constant;
        });
    if (kind == "COM")
        return Devices(HDTLoadCOM, HDTClearCOM, file,
                       [](HDT_COM& r, py::dict& d) { d["device"] = std::string(r.device); });
    throw py::value_error("no device kind " + kind);
}

}  // namespace

void BindHdt(py::module_& root)
{
    py::module_ m = root.def_submodule("_hdt", "The HDT calls behind talvik.hdt.");
    m.def(
        "path", [] { return talvik::TalvikPath(talvik::kHdtFilePath); },
        "The robot's HDT file (under TALVIK_ROOT when set).");
    m.def(
        "validate",
        [](const py::object& path) {
            Call c;
            std::string file = FileOf(path);
            // The validator's rule, with the lines that the display, serial and
            // drive modules read taken as read: invalid is what the library cannot use.
            const hdt::FileVerdict v = hdt::ValidateWithModuleLines(file.c_str());
            if (!v.opened) Raise(Errors().hdt, "HDTValidate: Cannot open file '" + file + "'!");
            if (v.count < 0)
                Raise(Errors().hdt, "Invalid line " + std::to_string(v.invalidLine) + ": " + v.invalidText);
            return v.count;
        },
        py::arg("path") = py::none());

    m.def("load", &Load, py::arg("kind"), py::arg("path") = py::none());
}

}  // namespace talvikpy
