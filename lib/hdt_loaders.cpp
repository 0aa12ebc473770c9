// hdt_loaders.cpp - the device loaders: every kind of entry line is a short
// table of its fields (separators, conversion, destination, message when
// missing), read by one generic loader; the links between drives, encoders
// and motors; the clear functions.
// Depends on: hdt_internal.h (names; the tokenizer and conversions of the reader), HDTFindEntry.
#include "hdt_internal.h"
#include "message_internal.h"

#include <cstdlib>  // Required for: calloc, free
#include <cstring>  // Required for: strcmp, strncmp
#include <span>     // Required for: std::span

namespace hdt {

namespace {

enum class Sep { Blank, Quotes, BlankOrQuote };
enum class Conv { Skip, Text, Decimal, Hex };

const char* SepChars(Sep sep)
{
    switch (sep) {
    case Sep::Blank:
        return kSepBlank;
    case Sep::Quotes:
        return kSepQuotes;
    case Sep::BlankOrQuote:
        return kSepBlankOrQuote;
    }
    return kSepBlank;
}

using Messages = std::vector<std::string>;

// One field of an entry line. `names` composes the record's name from the
// loader's prefix and the field's text as it stands in the line.
template <class R>
struct Field {
    Sep sep = Sep::Blank;
    Conv conv = Conv::Skip;
    int R::*number = nullptr;
    char (R::*text)[HDT_MAX_NAMECHAR] = nullptr;
    bool names = false;
    const char* missing = nullptr;  // message when missing; none: the field may be absent
};

template <class R>
struct Loader {
    const char* keyword;
    const char* prefix;  // of composed names
    std::span<const Field<R>> fields;
    // Reads what follows the fields (the drive's type-dependent part).
    bool (*rest)(Tokenizer& words, R& record, Messages& messages) = nullptr;
};

template <class R>
bool ReadFields(Tokenizer& words, R& record, std::span<const Field<R>> fields, const char* prefix, Messages& messages)
{
    bool good = true;
    for (const Field<R>& f : fields) {
        auto word = words.Next(SepChars(f.sep));
        if (!word) {
            if (f.missing != nullptr) {
                messages.emplace_back(f.missing);
                good = false;
            }
            continue;
        }
        if (f.conv == Conv::Decimal) record.*f.number = ParseDecimal(*word);
        if (f.conv == Conv::Hex) record.*f.number = ParseHex(*word);
        if (f.conv == Conv::Text) CopyText(record.*f.text, *word);
        if (f.names) CopyText(record.name, std::string(prefix) + std::string(*word));
    }
    return good;
}

template <class R>
bool Parse(const Loader<R>& loader, std::string_view line, R& record, Messages& messages)
{
    Tokenizer words(line);
    bool good = ReadFields(words, record, loader.fields, loader.prefix, messages);
    if (loader.rest != nullptr) good = loader.rest(words, record, messages) && good;
    return good;
}

// The text before the first double quote (the keyword and a blank).
template <class R>
constexpr Field<R> kBeforeQuote{.sep = Sep::Quotes};
template <class R>
constexpr Field<R> kKeyword{.sep = Sep::Blank};

constexpr Field<HDT_CAM> kCamFields[] = {
    kBeforeQuote<HDT_CAM>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_CAM::name, .missing = "Cannot get CAM_LABEL value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Hex, .number = &HDT_CAM::regaddr, .missing = "Cannot get CAM_REGADDR value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_CAM::ucb1400io,
     .missing = "Cannot get CAM_UCB1400IO value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_CAM::width, .missing = "Cannot get CAM_WIDTH value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_CAM::height, .missing = "Cannot get CAM_HEIGHT value!\n"},
};

constexpr Field<HDT_MOTOR> kMotorFields[] = {
    kKeyword<HDT_MOTOR>,
    {.sep = Sep::Blank,
     .conv = Conv::Hex,
     .number = &HDT_MOTOR::number,
     .names = true,
     .missing = "Cannot get MOTOR_NUMBER value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Text,
     .text = &HDT_MOTOR::tablename,
     .missing = "Cannot get MOTOR_TABLENAME value!\n"},
};

constexpr Field<HDT_ENCODER> kEncoderFields[] = {
    kKeyword<HDT_ENCODER>,
    {.sep = Sep::Blank,
     .conv = Conv::Hex,
     .number = &HDT_ENCODER::number,
     .names = true,
     .missing = "Cannot get ENCODER_NUMBER value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_ENCODER::clickspm,
     .missing = "Cannot get ENCODER_CLICKSPM value!\n"},
};

constexpr Field<HDT_PSD> kPsdFields[] = {
    kKeyword<HDT_PSD>,
    {.sep = Sep::Blank,
     .conv = Conv::Hex,
     .number = &HDT_PSD::number,
     .names = true,
     .missing = "Cannot get PSD_NUMBER value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Text,
     .text = &HDT_PSD::tablename,
     .missing = "Cannot get PSD_TABLENAME value!\n"},
};

constexpr Field<HDT_SERVO> kServoFields[] = {
    kKeyword<HDT_SERVO>,
    {.sep = Sep::Blank,
     .conv = Conv::Hex,
     .number = &HDT_SERVO::number,
     .names = true,
     .missing = "Cannot get SERVO_NUMBER value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_SERVO::low, .missing = "Cannot get SERVO_Low value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_SERVO::high, .missing = "Cannot get SERVO_High value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Text, .text = &HDT_SERVO::tablename, .missing = "Cannot get Servo Table!\n"},
};

constexpr Field<HDT_IRTV> kIrtvFields[] = {
    kBeforeQuote<HDT_IRTV>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_IRTV::name, .missing = "Cannot get IRTV_LABEL value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_IRTV::type, .missing = "Cannot get IRTV_TYPE value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_IRTV::length,
     .missing = "Cannot get IRTV_LENGTH value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Hex, .number = &HDT_IRTV::togmask, .missing = "Cannot get IRTV_TOGMASK value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Hex, .number = &HDT_IRTV::invmask, .missing = "Cannot get IRTV_INVMASK value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_IRTV::mode, .missing = "Cannot get IRTV_MODE value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_IRTV::buffsize,
     .missing = "Cannot get IRTV_BUFFSIZE value!\n"},
    {.sep = Sep::Blank, .conv = Conv::Decimal, .number = &HDT_IRTV::delay, .missing = "Cannot get IRTV_DELAY value!\n"},
};

constexpr Field<HDT_ADC> kAdcFields[] = {
    kBeforeQuote<HDT_ADC>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_ADC::name, .missing = "Cannot get ADC_LABEL value!\n"},
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Decimal,
     .number = &HDT_ADC::constant,
     .missing = "Cannot get ADC_CONST value!\n"},
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_ADC::procname, .missing = "Cannot get ADC_PROCNAME value!\n"},
};

constexpr Field<HDT_COM> kComFields[] = {
    kBeforeQuote<HDT_COM>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_COM::name, .missing = "Cannot get SERIAL_LABEL value!\n"},
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Text,
     .text = &HDT_COM::device,
     .missing = "Cannot get SERIAL_DEVICE value!\n"},
};

// The drive: keyword and label, then the type word, then the type's fields.
constexpr Field<HDT_DRIVE> kDriveFields[] = {
    kKeyword<HDT_DRIVE>,
    {.sep = Sep::Blank, .names = true, .missing = "Cannot get DRIVE_LABEL value!\n"},
};

constexpr Field<HDT_DRIVE> kDriveEnc1 = {
    .sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_DRIVE::encname1, .missing = "Cannot get DRIVE_ENC1 value!\n"};
constexpr Field<HDT_DRIVE> kDriveEnc2 = {
    .sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_DRIVE::encname2, .missing = "Cannot get DRIVE_ENC2 value!\n"};
constexpr Field<HDT_DRIVE> kDriveEnc3 = {
    .sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_DRIVE::encname3, .missing = "Cannot get DRIVE_ENC3 value!\n"};
constexpr Field<HDT_DRIVE> kDriveEnc4 = {
    .sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_DRIVE::encname4, .missing = "Cannot get DRIVE_ENC4 value!\n"};
// The text between a closing and the next opening double quote.
constexpr Field<HDT_DRIVE> kDriveBetween = {.sep = Sep::Quotes};
constexpr Field<HDT_DRIVE> kDriveWheelDist = {.sep = Sep::Blank,
                                              .conv = Conv::Decimal,
                                              .number = &HDT_DRIVE::wheeldist,
                                              .missing = "Cannot get DRIVE_WHEELDIST value!\n"};

constexpr Field<HDT_DRIVE> kDifferentialFields[] = {kDriveWheelDist, kDriveEnc1, kDriveBetween, kDriveEnc2};
constexpr Field<HDT_DRIVE> kAckermannFields[] = {
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::wheeldist,
     .missing = "Cannot get DRIVE_SWHEELDIST value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::dwheeldist,
     .missing = "Cannot get DRIVE_DWHEELDIST value!\n"},
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::axesdist,
     .missing = "Cannot get DRIVE_AXESDIST value!\n"},
    kDriveEnc1,
    kDriveBetween,
    kDriveEnc2,
};
constexpr Field<HDT_DRIVE> kOmniFields[] = {
    kDriveWheelDist,
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::axesdist,
     .missing = "Cannot get DRIVE_AXESDIST value!\n"},
    kDriveEnc1,
    kDriveBetween,
    kDriveEnc2,
    kDriveBetween,
    kDriveEnc3,
    kDriveBetween,
    kDriveEnc4,
};

struct DriveType {
    const char* word;
    int type;
    std::span<const Field<HDT_DRIVE>> fields;
};
constexpr DriveType kDriveTypes[] = {
    {"DIFFERENTIAL", HDT_DRIVE_DIFFERENTIAL, kDifferentialFields},
    {"ACKERMANN", HDT_DRIVE_ACKERMANN, kAckermannFields},
    {"OMNI", HDT_DRIVE_OMNI, kOmniFields},
};

bool ReadDriveType(Tokenizer& words, HDT_DRIVE& drive, Messages& messages)
{
    auto word = words.Next(kSepBlank);
    if (!word) {
        messages.emplace_back("Cannot get DRIVE_TYPE value!\n");
        return false;
    }
    for (const DriveType& t : kDriveTypes) {
        if (*word != t.word) continue;
        drive.type = t.type;
        return ReadFields(words, drive, t.fields, "", messages);
    }
    messages.push_back("Invalid DRIVE_TYPE value " + std::string(*word) + "!\n");
    return false;
}

constexpr Loader<HDT_CAM> kCam{"CAM", "", kCamFields};
constexpr Loader<HDT_MOTOR> kMotor{"MOTOR", "MOTOR ", kMotorFields};
constexpr Loader<HDT_ENCODER> kEncoder{"ENCODER", "ENCODER ", kEncoderFields};
constexpr Loader<HDT_PSD> kPsd{"PSD", "PSD ", kPsdFields};
constexpr Loader<HDT_SERVO> kServo{"SERVO", "SERVO ", kServoFields};
// The DRIVE loader's layout; the drive set-up reads the same keyword in its own.
constexpr Loader<HDT_DRIVE> kDrive{kDriveLoaderLayout.keyword, "DRIVE ", kDriveFields, ReadDriveType};
constexpr Loader<HDT_IRTV> kIrtv{"IRTV", "", kIrtvFields};
constexpr Loader<HDT_ADC> kAdc{"ADC", "", kAdcFields};
constexpr Loader<HDT_COM> kCom{"COM", "", kComFields};

struct Free {
    void operator()(void* p) const { free(p); }
};

template <class R>
R* Load(const Loader<R>& loader, const char* filename, const char* name)
{
    File f = OpenForReading(filename);
    if (!f) {
        talvik::TalvikMessagef(talvik::kMessageError, kCannotOpen, PathText(filename));
        return nullptr;
    }
    R* head = nullptr;
    R** tail = &head;
    HDT_ENTRY entry{};
    while (HDTFindEntry(f.get(), loader.keyword, &entry) != -1) {
        std::unique_ptr<char, Free> line(entry.line);
        std::unique_ptr<R, Free> record(static_cast<R*>(calloc(1, sizeof(R))));
        if (!record) continue;
        Messages messages;
        bool good = Parse(loader, line.get(), *record, messages);
        for (const std::string& m : messages) talvik::TalvikMessage(talvik::kMessageError, m.c_str());
        if (!good) continue;
        if (name == nullptr) {
            *tail = record.release();
            tail = &(*tail)->next;
        } else if (std::strcmp(record->name, name) == 0) {
            return record.release();
        }
    }
    return head;
}

template <class R>
int Clear(R* list)
{
    while (list != nullptr) {
        R* next = list->next;
        free(list);
        list = next;
    }
    return 0;
}

template <class R>
EntryCheck Check(const Loader<R>& loader, std::string_view line)
{
    EntryCheck check;
    R record{};
    check.good = Parse(loader, line, record, check.messages);
    check.name = record.name;
    return check;
}

// Stores the first record of `list` whose name equals `name`; false when there is none.
template <class R>
bool LinkByName(R*& link, R* list, const char* name)
{
    for (; list != nullptr; list = list->next) {
        if (std::strncmp(list->name, name, HDT_MAX_NAMECHAR) == 0) {
            link = list;
            return true;
        }
    }
    return false;
}

}  // namespace

const char* Keyword(Kind kind)
{
    switch (kind) {
    case Kind::CAM:
        return kCam.keyword;
    case Kind::MOTOR:
        return kMotor.keyword;
    case Kind::ENCODER:
        return kEncoder.keyword;
    case Kind::PSD:
        return kPsd.keyword;
    case Kind::SERVO:
        return kServo.keyword;
    case Kind::DRIVE:
        return kDrive.keyword;
    case Kind::IRTV:
        return kIrtv.keyword;
    case Kind::ADC:
        return kAdc.keyword;
    case Kind::COM:
        return kCom.keyword;
    }
    return "";
}

EntryCheck CheckEntry(Kind kind, std::string_view line)
{
    switch (kind) {
    case Kind::CAM:
        return Check(kCam, line);
    case Kind::MOTOR:
        return Check(kMotor, line);
    case Kind::ENCODER:
        return Check(kEncoder, line);
    case Kind::PSD:
        return Check(kPsd, line);
    case Kind::SERVO:
        return Check(kServo, line);
    case Kind::DRIVE:
        return Check(kDrive, line);
    case Kind::IRTV:
        return Check(kIrtv, line);
    case Kind::ADC:
        return Check(kAdc, line);
    case Kind::COM:
        return Check(kCom, line);
    }
    return {};
}

}  // namespace hdt

using namespace hdt;

HDT_CAM* HDTLoadCAM(const char* filename, const char* name)
{
    return Load(kCam, filename, name);
}
HDT_MOTOR* HDTLoadMOTOR(const char* filename, const char* name)
{
    return Load(kMotor, filename, name);
}
HDT_ENCODER* HDTLoadENCODER(const char* filename, const char* name)
{
    return Load(kEncoder, filename, name);
}
HDT_PSD* HDTLoadPSD(const char* filename, const char* name)
{
    return Load(kPsd, filename, name);
}
HDT_SERVO* HDTLoadSERVO(const char* filename, const char* name)
{
    return Load(kServo, filename, name);
}
HDT_DRIVE* HDTLoadDRIVE(const char* filename, const char* name)
{
    return Load(kDrive, filename, name);
}
HDT_IRTV* HDTLoadIRTV(const char* filename, const char* name)
{
    return Load(kIrtv, filename, name);
}
HDT_ADC* HDTLoadADC(const char* filename, const char* name)
{
    return Load(kAdc, filename, name);
}
HDT_COM* HDTLoadCOM(const char* filename, const char* name)
{
    return Load(kCom, filename, name);
}

int HDTClearCAM(HDT_CAM* list)
{
    return Clear(list);
}
int HDTClearMOTOR(HDT_MOTOR* list)
{
    return Clear(list);
}
int HDTClearENCODER(HDT_ENCODER* list)
{
    return Clear(list);
}
int HDTClearPSD(HDT_PSD* list)
{
    return Clear(list);
}
int HDTClearSERVO(HDT_SERVO* list)
{
    return Clear(list);
}
int HDTClearDRIVE(HDT_DRIVE* list)
{
    return Clear(list);
}
int HDTClearIRTV(HDT_IRTV* list)
{
    return Clear(list);
}
int HDTClearADC(HDT_ADC* list)
{
    return Clear(list);
}
int HDTClearCOM(HDT_COM* list)
{
    return Clear(list);
}

int HDTLinkENC2MOT(HDT_ENCODER* encoders, HDT_MOTOR* motors)
{
    int result = 0;
    for (HDT_ENCODER* e = encoders; e != nullptr; e = e->next) {
        if (LinkByName(e->motor, motors, e->motorname)) continue;
        talvik::TalvikMessagef(talvik::kMessageError, "Cannot find motor \"%.79s\" for encoder \"%.79s\"!\n",
                               e->motorname, e->name);
        --result;
    }
    return result;
}

int HDTLinkDRV2ENC(HDT_DRIVE* drives, HDT_ENCODER* encoders)
{
    int result = 0;
    for (HDT_DRIVE* d = drives; d != nullptr; d = d->next) {
        if (d->type != HDT_DRIVE_DIFFERENTIAL && d->type != HDT_DRIVE_ACKERMANN && d->type != HDT_DRIVE_OMNI) {
            talvik::TalvikMessagef(talvik::kMessageError, "Unknown drive type! [%d]\n", d->type);
            --result;
            continue;
        }
        struct Link {
            HDT_ENCODER*& encoder;
            const char* name;
        };
        const Link omni[] = {{d->enc3, d->encname3}, {d->enc4, d->encname4}};
        const Link both[] = {{d->enc1, d->encname1}, {d->enc2, d->encname2}};
        std::span<const Link> first = d->type == HDT_DRIVE_OMNI ? std::span<const Link>(omni) : std::span<const Link>();
        for (std::span<const Link> links : {first, std::span<const Link>(both)}) {
            for (const Link& l : links) {
                if (LinkByName(l.encoder, encoders, l.name)) continue;
                talvik::TalvikMessagef(talvik::kMessageError, "Cannot find encoder \"%.79s\" for drive \"%.79s\"!\n",
                                       l.name, d->name);
                --result;
            }
        }
    }
    return result;
}
