// vomega.cpp - v-omega driving on the I/O board: the drive set-up from the
// HDT file, the speed controllers, the motion commands and status queries.
//
// Every call is one exchange of board_internal.h (probe, frame, and for a query the
// prompt and the reply); unit conversions and reply decoding live here. Every
// field is checked against its wire field (wire_range_internal.h) before
// anything goes out.
// Depends on: board_internal.h (the exchange), serial.h (SERInit), paths_internal.h (the HDT file),
// hdt_reader_internal.h (its lines), wire_range_internal.h (the fields' ranges, the angle unit);
// vomega_internal.h declares what the programs may read of the set-up.
#include "vomega.h"

#include "board_internal.h"
#include "message_internal.h"
#include "hdt_reader_internal.h"
#include "paths_internal.h"
#include "serial.h"
#include "vomega_internal.h"
#include "wire_range_internal.h"

#include <cmath>             // Required for: sqrt, atan2, sin, trunc
#include <cstdint>           // Required for: int64_t, uint8_t
#include <initializer_list>  // Required for: the argument lists of a frame
#include <string>            // Required for: std::string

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

constexpr double kPi = 3.141592653589793;

// The caller's last controller request. The drive set-up sends the HDT's
// values; the caller's own, made before it (or before a failed probe made it
// run anew), go out again after it, so that the board runs with what the
// caller set whatever the order of the calls.
struct DriveState {
    enum class Control { None, Gains, Off };
    Control control = Control::None;
    talvik::BoardField gains[4] = {};  // Vv, Tv, Vw, Tw as the controller frame carries them
    int clicks = 0;                    // encoder 1's clicks per metre, as the last set-up sent them
};
DriveState gDrive;

using talvik::kWireByte;
using talvik::kWireDegrees;
using talvik::kWireDegreesPerSecond;
using talvik::kWireHundredths;
using talvik::kWireMillimetres;
using talvik::kWireSpeed;
using talvik::kWireWord;

// One field of a request frame: its name in messages, its value at the
// interface and the wire field it becomes.
struct Arg {
    const char* name;
    double value;
    const talvik::WireField& field;
};

// Whether every argument fits its field. The first that does not is named in
// one message, and nothing is sent.
bool Fit(const char* call, std::initializer_list<Arg> args)
{
    const std::string who = std::string("VW: ") + call;
    for (const Arg& a : args)
        if (!talvik::WireFits(who.c_str(), a.name, a.value, a.field)) return false;
    return true;
}

// Probe and send one frame of checked fields. 0 when sent, 1 when the board
// did not answer (said unless the caller has said it already).
int SendFrame(uint8_t command, std::initializer_list<talvik::BoardField> fields = {}, bool report = true)
{
    // A frame that could not be written (or was held back by an interrupt) was not sent.
    if (talvik::BOARDProbe() != 0 || talvik::BOARDSend(command, fields) != 0) {
        if (report) talvik::BOARDFaultMessage(talvik::kMessageError, kMsgTimeout);
        VWInitialised = 0;
        return 1;
    }
    return 0;
}

talvik::BoardField Wire(const Arg& a)
{
    return {a.field.Wire(static_cast<long long>(a.value)), a.field.bits};
}

// SendFrame() for checked arguments, each converted as its field says (frames have up to four).
int Command(uint8_t command, std::initializer_list<Arg> args, bool report = true)
{
    const Arg* a = args.begin();
    switch (args.size()) {
    case 2:
        return SendFrame(command, {Wire(a[0]), Wire(a[1])}, report);
    case 3:
        return SendFrame(command, {Wire(a[0]), Wire(a[1]), Wire(a[2])}, report);
    case 4:
        return SendFrame(command, {Wire(a[0]), Wire(a[1]), Wire(a[2]), Wire(a[3])}, report);
    default:
        return SendFrame(command, {}, report);
    }
}

// A query without fields: probe, command byte, prompt, `size` reply bytes.
// 0 with the reply filled; 1 when the probe failed; -1 when no prompt or a short reply came.
int Query(uint8_t command, uint8_t* reply, size_t size)
{
    if (SendFrame(command) != 0) return 1;
    if (talvik::BOARDWaitPrompt() != 0) {
        talvik::BOARDFaultMessage(talvik::kMessageFault, kMsgTimeoutReceive);
        return -1;
    }
    // The line hands over what has arrived, often one byte at a time, so the reply
    // is gathered across reads; only a byte that never comes makes it short.
    if (talvik::BOARDRead(reply, size) != size) {
        talvik::BOARDFaultMessage(talvik::kMessageError, kMsgWrongCount);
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

// A motion command: every field checked, the drive set up on first use, then probe and frame.
int Motion(const char* call, uint8_t command, std::initializer_list<Arg> args)
{
    if (!Fit(call, args) || !SetUp()) return 1;
    return Command(command, args);
}

// The caller's last controller request again (nothing when there was none).
int RepeatCallersControl()
{
    switch (gDrive.control) {
    case DriveState::Control::Gains:
        return SendFrame(CMD_CONTROL, {gDrive.gains[0], gDrive.gains[1], gDrive.gains[2], gDrive.gains[3]});
    case DriveState::Control::Off:
        return SendFrame(CMD_CONTROL_OFF);
    case DriveState::Control::None:
        break;
    }
    return 0;
}

// The status exchange of VWDone, VWStatus, VWWait and VWStalled, after the
// drive set-up (which VWWait runs once, before its polls).
enum class StatusResult { Read, SetUpFailed, NoAnswer, NoReply };
StatusResult PollStatus(uint8_t* status)
{
    const int result = Query(CMD_STATUS, status, 1);
    if (result == 0) return StatusResult::Read;
    return result == 1 ? StatusResult::NoAnswer : StatusResult::NoReply;
}
StatusResult ReadStatus(uint8_t* status)
{
    return SetUp() ? PollStatus(status) : StatusResult::SetUpFailed;
}

// What a call gives back for each way the status exchange can fail. VWStatus
// tells them apart; the older calls (VWDone, VWWait, VWStalled) answer 1 for a
// board that did not answer its probe, as if finished, and -1 otherwise.
struct StatusFailureCodes {
    int setUpFailed;
    int noAnswer;
    int noReply;
};
constexpr StatusFailureCodes kStatusCodes{VW_NO_ANSWER, VW_NO_ANSWER, VW_NO_REPLY};
constexpr StatusFailureCodes kDoneCodes{-1, 1, -1};

// The status byte when it was read, else the caller's code for the failure.
int StatusOr(StatusResult result, uint8_t status, const StatusFailureCodes& codes)
{
    switch (result) {
    case StatusResult::Read:
        return status;
    case StatusResult::SetUpFailed:
        return codes.setUpFailed;
    case StatusResult::NoAnswer:
        return codes.noAnswer;
    case StatusResult::NoReply:
        return codes.noReply;
    }
    return codes.setUpFailed;
}

// The drive set-up's lines of the HDT file, in the order of `DriveLine`.
enum DriveLine : size_t { ENCODER_LINE, DRIVE_LINE, VOMEGA_LINE };
constexpr hdt::LineLayout kDriveSetupKeywords[] = {
    {"ENCODER", "field 1: encoder number, field 2: clicks (encoder 1's line counts)"},
    hdt::kDriveSetUpLayout,
    {"VOMEGA", "fields 1 to 4: Vv, Vw, Tv, Tw", nullptr, hdt::CheckVomegaLine},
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
    case VOMEGA_LINE: {
        // Each parameter is one byte on the wire: a value outside it is held to it, and said so.
        const hdt::VomegaGains gains = hdt::ReadVomega(fields);
        for (const std::string& held : gains.held) talvik::TalvikError(held.c_str());
        for (size_t i = 0; i < 4; ++i) setup.vomega[i] = gains.value[i];
        break;
    }
    default:
        break;
    }
}

int DriveTypeCode(const DriveSetup& setup)
{
    int code = (setup.driveType3 != 0 ? 2 : 0) + (setup.driveType4 != 0 ? 1 : 0);
    return code == 0 ? 4 : code;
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
    // A set-up value that does not fit its field leaves the board as it is; as
    // with a missing file, the drive counts as set up.
    const std::initializer_list<Arg> frame = {{"ENCODER clicks", static_cast<double>(setup.clicks), kWireWord},
                                              {"DRIVE field 1", static_cast<double>(setup.drive1), kWireWord},
                                              {"DRIVE field 2", static_cast<double>(setup.drive2), kWireWord},
                                              {"drive type", static_cast<double>(DriveTypeCode(setup)), kWireByte}};
    if (!Fit("VWInit", frame)) return 1;

    const int* p = setup.vomega;
    bool controlFailed = false;  // reported: the set-up frame's failure is the same one
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
        controlFailed = SendFrame(CMD_CONTROL_OFF) != 0;
    } else {
        // Fields 1 to 4 are Vv, Vw, Tv, Tw; the frame carries Vv, Tv, Vw, Tw.
        const std::initializer_list<Arg> gains = {{"VOMEGA Vv", static_cast<double>(p[0]), kWireByte},
                                                  {"VOMEGA Tv", static_cast<double>(p[2]), kWireByte},
                                                  {"VOMEGA Vw", static_cast<double>(p[1]), kWireByte},
                                                  {"VOMEGA Tw", static_cast<double>(p[3]), kWireByte}};
        if (Fit("VWInit", gains)) controlFailed = Command(CMD_CONTROL, gains) != 0;
    }

    // The controller frame above has opened the port: a second open would reset some boards again.
    if ((SERType != talvik::kBoardInterface || fd < 0) && SERInit(talvik::kBoardInterface, talvik::kBoardBaud, 0) != 0)
        return 1;
    // A board that missed the controller frame on a dead line may answer on the
    // port opened anew; one that stays silent has said "VW: Timeout!!!" once.
    if (Command(CMD_SETUP, frame, !controlFailed) != 0) return 1;
    gDrive.clicks = setup.clicks;
    // A failed repeat leaves the drive not set up, so the next command repeats it all.
    return RepeatCallersControl();
}

int talvik::VWSetUpClicks()
{
    return gDrive.clicks;
}

int VWControl(int Vv, int Tv, int Vw, int Tw)
{
    const std::initializer_list<Arg> gains = {{"Vv", static_cast<double>(Vv), kWireByte},
                                              {"Tv", static_cast<double>(Tv), kWireByte},
                                              {"Vw", static_cast<double>(Vw), kWireByte},
                                              {"Tw", static_cast<double>(Tw), kWireByte}};
    if (!Fit("VWControl", gains)) return 1;
    // Kept even when the board does not answer now: the set-up sends it when it does.
    gDrive.control = DriveState::Control::Gains;
    const Arg* g = gains.begin();
    for (int i = 0; i < 4; ++i) gDrive.gains[i] = Wire(g[i]);
    return Command(CMD_CONTROL, gains);
}

int VWControlOff(void)
{
    gDrive.control = DriveState::Control::Off;
    return SendFrame(CMD_CONTROL_OFF);
}

int VWSetSpeed(int v, int w)
{
    return Motion("VWSetSpeed", CMD_SET_SPEED,
                  {{"v", static_cast<double>(v), kWireSpeed}, {"w", static_cast<double>(w), kWireDegreesPerSecond}});
}

int VWGetSpeed(int* v, int* w)
{
    if (!SetUp()) return 1;
    uint8_t reply[4];
    int result = Query(CMD_GET_SPEED, reply, sizeof reply);
    if (result != 0) return result;
    *v = talvik::BOARDSigned16(reply);
    *w = talvik::FromBoardAngle(talvik::BOARDSigned16(reply + 2));
    return 0;
}

int VWSetPosition(int x, int y, int phi)
{
    return Motion("VWSetPosition", CMD_SET_POSITION,
                  {{"x", static_cast<double>(x), kWireMillimetres},
                   {"y", static_cast<double>(y), kWireMillimetres},
                   {"phi", static_cast<double>(phi), kWireDegrees}});
}

int VWGetPosition(int* x, int* y, int* phi)
{
    if (!SetUp()) return 1;
    uint8_t reply[6];
    int result = Query(CMD_GET_POSITION, reply, sizeof reply);
    if (result != 0) return result;
    *x = talvik::BOARDSigned16(reply);
    *y = talvik::BOARDSigned16(reply + 2);
    *phi = talvik::FromBoardAngle(talvik::BOARDSigned16(reply + 4));
    return 0;
}

int VWStraight(int dist, int v)
{
    return Motion("VWStraight", CMD_STRAIGHT,
                  {{"v", static_cast<double>(v), kWireSpeed}, {"dist", static_cast<double>(dist), kWireMillimetres}});
}

int VWTurn(int angle, int w)
{
    return Motion(
        "VWTurn", CMD_TURN,
        {{"w", static_cast<double>(w), kWireDegreesPerSecond}, {"angle", static_cast<double>(angle), kWireDegrees}});
}

int VWCurve(int dist, int angle, int v)
{
    return Motion("VWCurve", CMD_CURVE,
                  {{"dist", static_cast<double>(dist), kWireMillimetres},
                   {"angle", static_cast<double>(angle), kWireDegrees},
                   {"v", static_cast<double>(v), kWireSpeed}});
}

int VWDrive(int dx, int dy, int v)
{
    double distance = dx;  // a target straight ahead (or behind, or here): no turn, no zero sine
    double angle = 0;
    if (dy != 0) {
        const double r = std::sqrt(static_cast<double>(static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy));
        const double a = std::atan2(dx, dy);
        const double turn = kPi - 2 * a;
        const double radius = r / std::sin(turn) * std::sin(a);
        // Truncated toward zero; an arc too long for its field is refused, not cut.
        distance = std::trunc(radius * turn);
        angle = std::trunc(turn * 100);
    }
    return Motion("VWDrive", CMD_CURVE,
                  {{"arc length", distance, kWireMillimetres},
                   {"turning angle", angle, kWireHundredths},
                   {"v", static_cast<double>(v), kWireSpeed}});
}

int VWRemain(void)
{
    if (!SetUp()) return -1;
    uint8_t reply[2];
    int result = Query(CMD_REMAIN, reply, sizeof reply);
    if (result != 0) return result;
    return talvik::BOARDUnsigned16(reply);
}

int VWStatus(void)
{
    uint8_t status = 0;
    const StatusResult result = ReadStatus(&status);
    return StatusOr(result, status, kStatusCodes);
}

int VWDone(void)
{
    uint8_t status = 0;
    const StatusResult result = ReadStatus(&status);
    return StatusOr(result, status, kDoneCodes);
}

int VWWait(void)
{
    if (!SetUp()) return kDoneCodes.setUpFailed;
    for (;;) {
        uint8_t status = 0;
        const StatusResult result = PollStatus(&status);
        if (result != StatusResult::Read) return StatusOr(result, status, kDoneCodes);
        if (status == VW_FINISHED) return 0;
        // The robot stands short of its goal: no later status ends this manoeuvre.
        if (status == VW_STALLED) return VW_STALLED;
    }
}

int VWStalled(void)
{
    uint8_t status = 0;
    const StatusResult result = ReadStatus(&status);
    if (result == StatusResult::Read) return status == VW_STALLED ? 0 : 1;
    return StatusOr(result, status, kDoneCodes);
}
