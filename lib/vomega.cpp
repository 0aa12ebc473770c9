// vomega.cpp - v-omega driving on the I/O board: the drive set-up from the
// HDT file, the speed controllers, the motion commands and status queries.
//
// Every call is one exchange of board_internal.h (probe, frame, and for a query the
// prompt and the reply); unit conversions and reply decoding live here.
// Depends on: board_internal.h (the exchange), serial.h (SERInit), paths_internal.h (the HDT file),
// hdt_reader_internal.h (its lines), numbers_internal.h (TruncToInt).
#include "vomega.h"

#include "board_internal.h"
#include "message_internal.h"
#include "hdt_reader_internal.h"
#include "numbers_internal.h"
#include "paths_internal.h"
#include "serial.h"

#include <cmath>    // Required for: sqrt, atan2, sin
#include <cstdint>  // Required for: int64_t, uint8_t
#include <string>   // Required for: std::string

int VWInitialised = 0;

namespace {

constexpr const char* kMsgTimeout = "VW: Timeout!!!\n";
constexpr const char* kMsgTimeoutReceive = "VW: Timeout Receive!!!\n";
constexpr const char* kMsgWrongCount = "VW: Incorrect No. Received Bytes!!!\n";
constexpr const char* kMsgNoHdt = "No HDT file present at %s\n";

enum : uint8_t {
    CMD_SETUP = 0xF7,
    CMD_CONTROL = 0xC1,
    CMD_CONTROL_OFF = 0xD7,
    CMD_SET_SPEED = 0xF8,
    CMD_GET_SPEED = 0xD8,
    CMD_SET_POSITION = 0xD1,
    CMD_GET_POSITION = 0xF1,
    CMD_STRAIGHT = 0xF9,
    CMD_TURN = 0xD9,
    CMD_CURVE = 0xC3,
    CMD_REMAIN = 0xFA,
    CMD_STATUS = 0xDA,
};

constexpr uint8_t kStatusFinished = 1;
constexpr uint8_t kStatusStalled = 2;
constexpr double kPi = 3.141592653589793;

// Degrees to hundredths of a radian and back, truncating toward zero. The product
// is formed in 64 bits so that no argument overflows; only its low 16 bits go out.
int ToBoardAngle(int degrees)
{
    return static_cast<int>(static_cast<int64_t>(degrees) * 314 / 180);
}
int FromBoardAngle(int board)
{
    return board * 180 / 314;
}

// The drive set-up's lines of the HDT file, in the order of `DriveLine`.
enum DriveLine : size_t { ENCODER_LINE, DRIVE_LINE, VOMEGA_LINE };
constexpr hdt::LineLayout kDriveSetupKeywords[] = {
    {"ENCODER", "field 1: encoder number, field 2: clicks (encoder 1's line counts)"},
    hdt::kDriveSetUpLayout,
    {"VOMEGA", "fields 1 to 4: Vv, Vw, Tv, Tw"},
};

// Field n (0 is the keyword) as a decimal number; a missing field is 0.
int Field(const hdt::Fields& fields, size_t n)
{
    return n < fields.size() ? hdt::ParseDecimal(fields[n]) : 0;
}

struct DriveSetup {
    int clicks = 0;
    int drive1 = 0;
    int drive2 = 0;
    int driveType3 = 0;  // DRIVE fields 3 and 4, which give the drive-type code
    int driveType4 = 0;
    int vomega[4] = {0, 0, 0, 0};  // VOMEGA fields 1 to 4: Vv, Vw, Tv, Tw
};

// The last line of each keyword counts; of the ENCODER lines only encoder 1's.
void ReadDriveLine(DriveSetup& setup, size_t keyword, const hdt::Fields& fields)
{
    switch (keyword) {
    case ENCODER_LINE:
        if (Field(fields, 1) == 1) setup.clicks = Field(fields, 2);
        break;
    case DRIVE_LINE:
        setup.drive1 = Field(fields, 1);
        setup.drive2 = Field(fields, 2);
        setup.driveType3 = Field(fields, 3);
        setup.driveType4 = Field(fields, 4);
        break;
    case VOMEGA_LINE:
        for (size_t i = 0; i < 4; ++i) setup.vomega[i] = Field(fields, i + 1);
        break;
    default:
        break;
    }
}

int DriveTypeCode(const DriveSetup& setup)
{
    int code = (setup.driveType3 != 0 ? 2 : 0) + (setup.driveType4 != 0 ? 1 : 0);
    return code == 0 ? 4 : code;
}

// Probe and send one frame. 0 when sent, 1 when the board did not answer.
int Command(uint8_t command, std::initializer_list<talvik::BoardField> fields)
{
    if (talvik::BOARDProbe() != 0) {
        talvik::TalvikMessage(talvik::kMessageError, kMsgTimeout);
        VWInitialised = 0;
        return 1;
    }
    talvik::BOARDSend(command, fields);
    return 0;
}

// A query without fields: probe, command byte, prompt, `size` reply bytes.
// 0 with the reply filled; 1 when the probe failed; -1 when no prompt or a short reply came.
int Query(uint8_t command, uint8_t* reply, size_t size)
{
    if (Command(command, {}) != 0) return 1;
    if (talvik::BOARDWaitPrompt() != 0) {
        talvik::TalvikMessage(talvik::kMessageFault, kMsgTimeoutReceive);
        return -1;
    }
    // The line hands over what has arrived, often one byte at a time, so the reply
    // is gathered across reads; only a byte that never comes makes it short.
    if (talvik::BOARDRead(reply, size) != size) {
        talvik::TalvikMessage(talvik::kMessageError, kMsgWrongCount);
        VWInitialised = 0;
        return -1;
    }
    return 0;
}

// Step 1 of every motion command: the drive set-up on first use.
bool SetUp()
{
    return VWInitialised != 0 || VWInit() == 0;
}

}  // namespace

const hdt::ModuleLines hdt::kDriveSetUpLines{"the drive set-up", hdt::kSepModule, kDriveSetupKeywords};

int VWInit(void)
{
    if (VWInitialised == 1) return 0;
    VWInitialised = 1;

    const std::string path = talvik::TalvikPath(talvik::kHdtFilePath);
    DriveSetup setup;
    auto read = [&setup](size_t keyword, const hdt::Fields& fields) {
        ReadDriveLine(setup, keyword, fields);
        return true;
    };
    if (hdt::ReadModuleLines(path.c_str(), hdt::kDriveSetUpLines, read) == hdt::ReadResult::CannotOpen) {
        talvik::TalvikMessagef(talvik::kMessageError, kMsgNoHdt, path.c_str());
        return 1;
    }
    const int* p = setup.vomega;
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        VWControlOff();
    else
        VWControl(p[0], p[2], p[1], p[3]);

    if (SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) != 0) return 1;
    if (talvik::BOARDProbe() != 0) {
        talvik::TalvikMessage(talvik::kMessageError, kMsgTimeout);
        VWInitialised = 0;
        return 1;
    }
    talvik::BOARDSend(CMD_SETUP,
                      {{setup.clicks, 16}, {setup.drive1, 16}, {setup.drive2, 16}, {DriveTypeCode(setup), 8}});
    return 0;
}

int VWControl(int Vv, int Tv, int Vw, int Tw)
{
    return Command(CMD_CONTROL, {{Vv, 8}, {Tv, 8}, {Vw, 8}, {Tw, 8}});
}

int VWControlOff(void)
{
    return Command(CMD_CONTROL_OFF, {});
}

int VWSetSpeed(int v, int w)
{
    if (!SetUp()) return 1;
    return Command(CMD_SET_SPEED, {{v, 16}, {ToBoardAngle(w), 16}});
}

int VWGetSpeed(int* v, int* w)
{
    if (!SetUp()) return 1;
    uint8_t reply[4];
    int result = Query(CMD_GET_SPEED, reply, sizeof reply);
    if (result != 0) return result;
    *v = talvik::BOARDSigned16(reply);
    *w = FromBoardAngle(talvik::BOARDSigned16(reply + 2));
    return 0;
}

int VWSetPosition(int x, int y, int phi)
{
    if (!SetUp()) return 1;
    return Command(CMD_SET_POSITION, {{x, 16}, {y, 16}, {ToBoardAngle(phi), 16}});
}

int VWGetPosition(int* x, int* y, int* phi)
{
    if (!SetUp()) return 1;
    uint8_t reply[6];
    int result = Query(CMD_GET_POSITION, reply, sizeof reply);
    if (result != 0) return result;
    *x = talvik::BOARDSigned16(reply);
    *y = talvik::BOARDSigned16(reply + 2);
    *phi = FromBoardAngle(talvik::BOARDSigned16(reply + 4));
    return 0;
}

int VWStraight(int dist, int v)
{
    if (!SetUp()) return 1;
    return Command(CMD_STRAIGHT, {{v, 16}, {dist, 16}});
}

int VWTurn(int angle, int w)
{
    if (!SetUp()) return 1;
    return Command(CMD_TURN, {{ToBoardAngle(w), 16}, {ToBoardAngle(angle), 16}});
}

int VWCurve(int dist, int angle, int v)
{
    if (!SetUp()) return 1;
    return Command(CMD_CURVE, {{dist, 16}, {ToBoardAngle(angle), 16}, {v, 16}});
}

int VWDrive(int dx, int dy, int v)
{
    if (!SetUp()) return 1;
    int distance = dx;  // a target straight ahead (or behind, or here): no turn, no zero sine
    int angle = 0;
    if (dy != 0) {
        const double r = std::sqrt(static_cast<double>(static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy));
        const double a = std::atan2(dx, dy);
        const double turn = kPi - 2 * a;
        const double radius = r / std::sin(turn) * std::sin(a);
        distance = talvik::TruncToInt(radius * turn);
        angle = talvik::TruncToInt(turn * 100);
    }
    return Command(CMD_CURVE, {{distance, 16}, {angle, 16}, {v, 16}});
}

int VWRemain(void)
{
    if (!SetUp()) return -1;
    uint8_t reply[2];
    int result = Query(CMD_REMAIN, reply, sizeof reply);
    if (result != 0) return result;
    return talvik::BOARDUnsigned16(reply);
}

int VWDone(void)
{
    if (!SetUp()) return -1;
    uint8_t status = 0;
    int result = Query(CMD_STATUS, &status, 1);
    return result != 0 ? result : status;
}

int VWWait(void)
{
    if (!SetUp()) return -1;
    for (;;) {
        uint8_t status = 0;
        int result = Query(CMD_STATUS, &status, 1);
        if (result != 0) return result;
        if (status == kStatusFinished) return 0;
    }
}

int VWStalled(void)
{
    if (!SetUp()) return -1;
    uint8_t status = 0;
    int result = Query(CMD_STATUS, &status, 1);
    if (result != 0) return result;
    return status == kStatusStalled ? 0 : 1;
}
