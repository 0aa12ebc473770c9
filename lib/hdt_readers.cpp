// hdt_readers.cpp - the list of the modules that read HDT lines themselves,
// for the checking tool. Kept apart from the reader so that a program that
// reads the file does not link every module named here.
// Depends on: hdt_reader_internal.h (the records, defined by each module).
#include "hdt_reader_internal.h"

namespace hdt {

std::span<const ModuleLines* const> ModuleReaders()
{
    static const ModuleLines* const kReaders[] = {&kDisplayLines, &kSerialLines, &kDriveSetUpLines, &kCameraLines};
    return kReaders;
}

ModuleClaim ClaimedByModule(std::string_view text)
{
    for (const ModuleLines* module : ModuleReaders())
        for (const LineLayout& layout : module->keywords)
            if (StartsWith(text, layout.keyword)) return {module, &layout};
    return {};
}

bool IsModuleLine(std::string_view text)
{
    return ClaimedByModule(text).module != nullptr;
}

}  // namespace hdt
