// bind_hdt.cpp - talvik.hdt (raw part): the hardware description file's
// validation (the lines the library's modules read count as read) and every
// device list as dicts, walking the table of kinds; the talvik package turns
// them into dataclasses. Each list is read, copied and freed within the call.
// Depends on: the HDT module (hdt.h, hdt_internal.h, hdt_kinds_internal.h), the fixed paths (paths_internal.h).
#include "bindings.h"

#include "hdt.h"
#include "hdt_internal.h"
#include "hdt_kinds_internal.h"
#include "paths_internal.h"

#include <optional>
#include <string>

namespace talvikpy {

namespace {

// None selects the library's own HDT path. Anything else goes through os.fspath, so a str and a
// pathlib.Path both work, and an object that is neither a string nor path-like raises TypeError.
// It imports a Python module, so the GIL must be held.
std::string FileOf(const py::object& path)
{
    if (path.is_none()) return talvik::TalvikPath(talvik::kHdtFilePath);
    return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

// A null pointer becomes None and a table with count 0 an empty list, so Python can tell the two
// apart. The values are copied, which lets the result outlive HDTClearTable.
py::object Table(const HDT_TABLE* t)
{
    if (t == nullptr) return py::none();
    py::list values;
    for (int i = 0; i < t->count; ++i) values.append(t->values[i]);
    return values;
}

// One attribute of a record, as the table of kinds describes it.
template <typename Record>
py::object Value(const Record& r, const hdt::Attr<Record>& a)
{
    if (a.number != nullptr) return py::int_(r.*a.number);
    if (a.text != nullptr) return py::str(std::string(r.*a.text));
    if (a.table != nullptr) return Table(r.*a.table);
    py::list texts;
    for (hdt::TextMember<Record> t : a.texts)
        if ((r.*t)[0] != '\0') texts.append(std::string(r.*t));
    return texts;
}

// The Python type of an attribute, as talvik.hdt's dataclasses annotate it.
template <typename Record>
const char* TypeName(const hdt::Attr<Record>& a)
{
    if (a.number != nullptr) return "int";
    if (a.text != nullptr) return "str";
    if (a.table != nullptr) return "Optional[list[int]]";
    return "list[str]";
}

// Loads one kind's list (with the tables of a table-bearing kind) as dicts, frees the list.
template <typename Record>
py::list Devices(const hdt::DeviceKind<Record>& kind, const std::string& file)
{
    Messages messages;
    Record* first = kind.load(file.c_str(), nullptr);
    HDT_TABLE* loaded = nullptr;
    if constexpr (hdt::kBearsTable<Record>)
        if (first != nullptr) loaded = HDTLoadTable(file.c_str(), first);
    py::list out;
    for (Record* r = first; r != nullptr; r = r->next) {
        py::dict d;
        for (const hdt::Attr<Record>& a : kind.attrs) d[a.name] = Value(*r, a);
        out.append(d);
    }
    kind.clear(first);
    HDTClearTable(loaded);
    return out;
}

py::list Load(const std::string& keyword, const py::object& path)
{
    Call c;
    std::string file = FileOf(path);
    NeedReadable(Errors().hdt, file);
    std::optional<py::list> out;
    hdt::ForEachKind([&](const auto& kind) {
        if (!out && keyword == kind.keyword) out = Devices(kind, file);
    });
    if (!out) throw py::value_error("no device kind " + keyword);
    return *out;
}

// The table of kinds, for the test that holds talvik.hdt's dataclasses to it.
py::list Kinds()
{
    py::list out;
    hdt::ForEachKind([&](const auto& kind) {
        py::list fields;
        for (const auto& a : kind.attrs) fields.append(py::make_tuple(a.name, TypeName(a)));
        py::dict d;
        d["keyword"] = kind.keyword;
        d["cls"] = kind.pyClass;
        d["function"] = kind.pyList;
        d["fields"] = fields;
        out.append(d);
    });
    return out;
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
            NeedReadable(Errors().hdt, file, "HDTValidate: Cannot open file '" + file + "'!");
            // The validator's rule, with the lines that the display, serial and
            // drive modules read taken as read: invalid is what the library cannot use.
            hdt::File f = hdt::OpenForReading(file.c_str());
            if (!f) Raise(Errors().hdt, "HDTValidate: Cannot open file '" + file + "'!");
            const hdt::Validation v = hdt::Validate(f.get(), hdt::IsModuleLine);
            if (v.count < 0)
                Raise(Errors().hdt, "Invalid line " + std::to_string(v.invalidLine) + ": " + v.invalidText);
            return v.count;
        },
        py::arg("path") = py::none());

    m.def("load", &Load, py::arg("kind"), py::arg("path") = py::none());
    m.def("kinds", &Kinds, "The device kinds: keyword, dataclass, list function and fields (name, type) in order.");
}

}  // namespace talvikpy
