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

}  // namespace hdt
