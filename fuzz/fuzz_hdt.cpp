// fuzz_hdt.cpp - libFuzzer target: arbitrary bytes as an HDT file, fed to
// the validator, the lister, every loader with and without a name, the
// table loader, the links and the checks that hdtcheck uses. Every value a
// record points at is read back, so a pointer into freed or foreign memory
// shows up under AddressSanitizer.
// Depends on: the talvik library (hdt module), libFuzzer.
#include <unistd.h>  // Required for: mkstemp, close, unlink

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "hdt.h"
#include "hdt_entries_internal.h"

namespace {

std::string gPath;
// Keeps the reads of values from being optimised away. Unsigned, so that the
// sum of any values wraps instead of overflowing.
volatile unsigned gSink = 0;

void Sink(long long value)
{
    gSink = gSink + static_cast<unsigned>(value);
}

void Touch(const HDT_TABLE* table)
{
    if (table == nullptr) return;
    if (table->count < 0 || (table->count > 0 && table->values == nullptr)) abort();
    for (int i = 0; i < table->count; ++i) Sink(table->values[i]);
    Sink(static_cast<long long>(strnlen(table->name, HDT_MAX_NAMECHAR)));
}

template <class R>
void CheckNames(const R* list)
{
    for (; list != nullptr; list = list->next)
        if (strnlen(list->name, HDT_MAX_NAMECHAR) >= HDT_MAX_NAMECHAR) abort();  // a field without its terminator
}

// Loads a table-bearing kind, its tables, and one record by name.
template <class R>
void TableDevices(R* (*load)(const char*, const char*), int (*clear)(R*))
{
    const char* path = gPath.c_str();
    R* list = load(path, nullptr);
    CheckNames(list);
    HDT_TABLE* tables = HDTLoadTable(path, list);
    for (R* r = list; r != nullptr; r = r->next) Touch(r->table);
    for (HDT_TABLE* t = tables; t != nullptr; t = t->next) Touch(t);
    if (list != nullptr) {
        R* one = load(path, list->name);
        if (one == nullptr || one->next != nullptr || strcmp(one->name, list->name) != 0) abort();
        clear(one);
    }
    clear(list);
    HDTClearTable(tables);
}

template <class R>
R* Plain(R* (*load)(const char*, const char*), int (*clear)(R*))
{
    const char* path = gPath.c_str();
    R* list = load(path, nullptr);
    CheckNames(list);
    if (list != nullptr) clear(load(path, list->name));
    clear(load(path, "x"));
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string name = fuzz::TempFolder() + "/fuzz_hdt.XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) abort();
    close(fd);
    gPath = name;
    atexit([] { unlink(gPath.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(gPath.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    // The library's messages go to a sink; libFuzzer and the sanitizers keep the real streams.
    FILE* savedErr = stderr;
    FILE* savedOut = stdout;
    stderr = fuzz::Quiet();
    stdout = fuzz::Quiet();

    const char* path = gPath.c_str();
    HDTValidate(path);
    HDT_ENTRY entries[8];
    int n = HDTListEntry(path, entries, 8);
    if (n > 8) abort();
    for (int i = 0; i < n; ++i) {
        if (entries[i].size < static_cast<int>(strlen(entries[i].line)) + 1) abort();
        free(entries[i].line);
    }

    TableDevices(HDTLoadPSD, HDTClearPSD);
    TableDevices(HDTLoadMOTOR, HDTClearMOTOR);
    TableDevices(HDTLoadSERVO, HDTClearSERVO);

    HDTClearCAM(Plain(HDTLoadCAM, HDTClearCAM));
    HDTClearIRTV(Plain(HDTLoadIRTV, HDTClearIRTV));
    HDTClearADC(Plain(HDTLoadADC, HDTClearADC));
    HDTClearCOM(Plain(HDTLoadCOM, HDTClearCOM));
    HDT_MOTOR* motors = Plain(HDTLoadMOTOR, HDTClearMOTOR);
    HDT_ENCODER* encoders = Plain(HDTLoadENCODER, HDTClearENCODER);
    HDT_DRIVE* drives = Plain(HDTLoadDRIVE, HDTClearDRIVE);
    if (encoders != nullptr && motors != nullptr) memcpy(encoders->motorname, motors->name, HDT_MAX_NAMECHAR);
    HDTLinkENC2MOT(encoders, motors);
    HDTLinkDRV2ENC(drives, encoders);
    for (HDT_DRIVE* d = drives; d != nullptr; d = d->next)
        for (HDT_ENCODER* e : {d->enc1, d->enc2, d->enc3, d->enc4})
            if (e != nullptr) Sink(e->clickspm);
    HDTClearDRIVE(drives);
    HDTClearENCODER(encoders);
    HDTClearMOTOR(motors);

    // What hdtcheck reads: the same bytes through the silent checks.
    if (FILE* fp = fopen(path, "r")) {
        hdt::Validate(fp);
        rewind(fp);
        for (const hdt::TableBlock& b : hdt::ScanTables(fp)) Sink(b.count);
        rewind(fp);
        hdt::LineReader reader;
        while (reader.Read(fp))
            for (const hdt::KindCheck& k : hdt::Kinds())
                if (hdt::StartsWith(reader.Text(), k.keyword)) Sink(k.check(reader.Text()).good);
        fclose(fp);
    }

    stderr = savedErr;
    stdout = savedOut;
    return 0;
}
