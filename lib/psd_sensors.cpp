// psd_sensors.cpp - raw PSD readings from the I/O board and their conversion
// into distances through the calibration tables of the HDT file.
//
// Depends on: board_internal.h (the command exchange on serial interface 1), serial.h
// (opening and closing that interface), hdt.h (the PSD lines and TABLE blocks),
// paths_internal.h (the HDT file under TALVIK_ROOT), wire_range_internal.h (the
// sensor number's field).
#include "psd_sensors.h"

#include <cstdint>  // Required for: int64_t
#include <cstdlib>  // Required for: strtol
#include <string>   // Required for: std::string

#include "board_internal.h"
#include "paths_internal.h"
#include "serial.h"
#include "message_internal.h"
#include "wire_range_internal.h"

int PSDInitialised = 0;
HDT_PSD* PSDFirst = nullptr;

namespace {

constexpr uint8_t kPsdCommand = 0xF0;
constexpr int kPsdReplyMax = 4;     // up to four ASCII digits after the prompt
constexpr int kPsdRawRange = 4096;  // the board's 12-bit readings
constexpr char kPsdTimeoutCheck[] = "PSD: Timeout Check!!!\n";
constexpr char kPsdTimeoutReceive[] = "PSD: Timeout Receive!!!\n";
constexpr char kPsdNoTable[] = "PSD: No table, returning raw value\n";

// The tables loaded for PSDFirst, owned here (the records only point into them).
HDT_TABLE* PSDTables = nullptr;

void PSDFreeLoaded()
{
    HDTClearPSD(PSDFirst);
    HDTClearTable(PSDTables);
    PSDFirst = nullptr;
    PSDTables = nullptr;
}

// The reply after the prompt: up to four characters and the closing '>',
// read whole so that the '>' cannot pass for the next probe's answer. -1 for
// a reply that does not end with it in time.
int PSDReadReply()
{
    char text[kPsdReplyMax + 1] = {};
    const int length = talvik::BOARDReadText(text, kPsdReplyMax);
    if (length < 0) return -1;
    if (length < 2) return 0;
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// The sensor number goes out as one byte: another number is refused, not cut
// to its low 8 bits (257 would read sensor 1).
bool SensorFits(int psd)
{
    return talvik::WireFits("PSD:", "sensor", psd, talvik::kWireByte);
}

}  // namespace

int PSDInit(void)
{
    if (PSDInitialised == 1) return 0;
    if (SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) != 0) return 1;

    // A start-over after a missed probe replaces what the last set-up loaded.
    PSDFreeLoaded();
    const std::string hdt = talvik::TalvikPath(talvik::kHdtFilePath);
    PSDFirst = HDTLoadPSD(hdt.c_str(), nullptr);
    if (PSDFirst != nullptr) PSDTables = HDTLoadTable(hdt.c_str(), PSDFirst);

    PSDInitialised = 1;
    return 0;
}

int PSDGetRaw(int psd)
{
    if (!SensorFits(psd)) return -1;
    if (PSDInitialised == 0 && PSDInit() == 1) return -1;

    if (talvik::BOARDProbe() != 0) {
        talvik::BOARDFaultMessage(talvik::kMessageFault, kPsdTimeoutCheck);
        PSDInitialised = 0;
        SERClose(talvik::kBoardInterface);
        return -1;
    }
    // A command that could not be sent will get no reply either.
    if (talvik::BOARDSend(kPsdCommand, {{psd, 8}}) != 0 || talvik::BOARDWaitPrompt() != 0) {
        talvik::BOARDFaultMessage(talvik::kMessageFault, kPsdTimeoutReceive);
        return -1;
    }
    const int raw = PSDReadReply();
    if (raw < 0) talvik::BOARDFaultMessage(talvik::kMessageFault, kPsdTimeoutReceive);
    return raw;
}

int PSDGet(int psd)
{
    if (!SensorFits(psd)) return -1;
    if (PSDInitialised == 0 && PSDInit() == 1) return -1;

    const int raw = PSDGetRaw(psd);
    // A failed reading has said why; it is no raw value to hand back in its stead.
    if (raw < 0) return -1;

    const HDT_PSD* sensor = PSDFirst;
    for (int n = 1; n < psd && sensor != nullptr; ++n) sensor = sensor->next;

    const HDT_TABLE* table = (sensor != nullptr) ? sensor->table : nullptr;
    if (table == nullptr || table->count <= 0 || table->values == nullptr) {
        talvik::TalvikMessage(talvik::kMessageError, kPsdNoTable);
        return raw;
    }

    // Same bucketing as the calibration program: index = raw x count / 4096 - 1,
    // readings below the first bucket in entry 0, none past the last entry.
    int64_t index = static_cast<int64_t>(raw) * table->count / kPsdRawRange - 1;
    if (index < 0) index = 0;
    if (index >= table->count) index = table->count - 1;
    return table->values[index];
}
