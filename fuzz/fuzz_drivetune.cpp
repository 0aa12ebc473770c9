// fuzz_drivetune.cpp - libFuzzer target: drivetune's parameter file, read
// the way the program reads it at start (LoadParameterFile: the file under
// TALVIK_ROOT, ReadParameters, every value held to its range). Afterwards
// every setting must lie in its range, and the file the program would write
// must read back as the same values.
// Depends on: drivetune_core (demo/CALIB.dir), the talvik library, libFuzzer.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivetune_core.h"
#include "fuzz_support.h"
#include "paths_internal.h"

namespace {

std::string gFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::MakeRoot("fuzz_drivetune");
    gFile = talvik::TalvikPath(kParameterFilePath);
    std::filesystem::create_directories(std::filesystem::path(gFile).parent_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WriteInput(gFile, data, size);
    ResetSettings();
    FILE* savedErr = stderr;
    stderr = fuzz::Quiet();  // one message for each value held
    const int count = LoadParameterFile();
    stderr = savedErr;
    if (count < 0 || count > kParameterCount) abort();

    std::vector<int> values;
    for (const Setting& s : kSettings) {
        if (*s.value < s.min || *s.value > s.max) abort();
        values.push_back(*s.value);
    }
    const std::string text = FormatParameters();
    ResetSettings();
    if (ReadParameters(text) != kParameterCount) abort();
    for (int i = 0; i < kParameterCount; ++i)
        if (*kSettings[i].value != values[static_cast<size_t>(i)]) abort();
    return 0;
}
