// hdt_kinds_internal.h - internal: the one table of HDT device kinds. A row
// is one kind: its keyword, the prefix of the names it composes, its fields
// as the loader reads them, its place in HDTEntryTypes, its public load and
// clear functions, and its record as the Python module shows it. The loaders,
// HDTEntryTypes, the silent checks, hdtcheck and the Python binding walk it;
// nothing else lists the kinds. Not part of the public API.
// Depends on: hdt.h (the records), hdt_entries_internal.h (the TABLE keyword, the
// messages; the tokenizer of the reader).
#pragma once

#include <array>        // Required for: std::array
#include <span>         // Required for: std::span
#include <string>       // Required for: std::string
#include <tuple>        // Required for: std::tuple, std::apply
#include <type_traits>  // Required for: std::remove_cvref_t
#include <vector>       // Required for: std::vector

#include "hdt.h"
#include "hdt_entries_internal.h"

namespace hdt {

enum class Sep { Blank, Quotes, BlankOrQuote };
enum class Conv { Skip, Text, Decimal, Hex };

template <class R>
using TextMember = char (R::*)[HDT_MAX_NAMECHAR];

// One field of an entry line. `names` composes the record's name from the
// kind's prefix and the field's text as it stands in the line.
template <class R>
struct Field {
    Sep sep = Sep::Blank;
    Conv conv = Conv::Skip;
    int R::*number = nullptr;
    TextMember<R> text = nullptr;
    bool names = false;
    const char* missing = nullptr;  // message when missing; none: the field may be absent
};

// One attribute of the record as the Python module shows it, from one member
// (a number, a text, a table) or from several texts (a list of those not empty).
template <class R>
struct Attr {
    const char* name;
    int R::*number = nullptr;
    TextMember<R> text = nullptr;
    HDT_TABLE* R::*table = nullptr;
    std::span<const TextMember<R>> texts = {};
};

template <class R>
struct DeviceKind {
    using Record = R;
    const char* keyword;
    const char* prefix;  // of composed names
    std::span<const Field<R>> fields;
    // Reads what follows the fields (the drive's type-dependent part).
    bool (*rest)(Tokenizer& words, R& record, Messages& messages) = nullptr;
    int entryType = 0;  // place in HDTEntryTypes (TABLE is 0); 0: the validator and lister do not know it
    R* (*load)(const char* filename, const char* name) = nullptr;
    int (*clear)(R* list) = nullptr;
    const char* pyClass = nullptr;  // the dataclass of talvik.hdt
    const char* pyList = nullptr;   // the talvik.hdt function that returns the list
    std::span<const Attr<R>> attrs = {};
};

// A record that bears a table (PSD, MOTOR, SERVO): HDTLoadTable takes its list.
template <class R>
inline constexpr bool kBearsTable = requires(R r)
{
    r.tablename;
    r.table;
};

// The text before the first double quote (the keyword and a blank).
template <class R>
inline constexpr Field<R> kBeforeQuote{.sep = Sep::Quotes};
template <class R>
inline constexpr Field<R> kKeyword{.sep = Sep::Blank};

template <class R>
inline constexpr Attr<R> kNameAttr{.name = "name", .text = &R::name};

// The attributes of the table-bearing kinds: name, number, table name, table.
template <class R>
inline constexpr Attr<R> kTableAttrs[] = {
    kNameAttr<R>,
    {.name = "number", .number = &R::number},
    {.name = "table_name", .text = &R::tablename},
    {.name = "table", .table = &R::table},
};

inline constexpr Field<HDT_PSD> kPsdFields[] = {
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

inline constexpr Field<HDT_MOTOR> kMotorFields[] = {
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

inline constexpr Field<HDT_SERVO> kServoFields[] = {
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
inline constexpr Attr<HDT_SERVO> kServoAttrs[] = {
    kTableAttrs<HDT_SERVO>[0],
    kTableAttrs<HDT_SERVO>[1],
    kTableAttrs<HDT_SERVO>[2],
    kTableAttrs<HDT_SERVO>[3],
    { .name = "low", .number = &HDT_SERVO::low },
    { .name = "high", .number = &HDT_SERVO::high },
};

inline constexpr Field<HDT_ENCODER> kEncoderFields[] = {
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
inline constexpr Attr<HDT_ENCODER> kEncoderAttrs[] = {
    kNameAttr<HDT_ENCODER>,
    {.name = "number", .number = &HDT_ENCODER::number},
    {.name = "clicks_per_m", .number = &HDT_ENCODER::clickspm},
};

inline constexpr Field<HDT_CAM> kCamFields[] = {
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
inline constexpr Attr<HDT_CAM> kCamAttrs[] = {
    kNameAttr<HDT_CAM>,
    {.name = "regaddr", .number = &HDT_CAM::regaddr},
    {.name = "ucb1400io", .number = &HDT_CAM::ucb1400io},
    {.name = "width", .number = &HDT_CAM::width},
    {.name = "height", .number = &HDT_CAM::height},
};

// The drive: keyword and label, then the type word and the type's fields
// (ReadDriveType, hdt_loaders.cpp).
inline constexpr Field<HDT_DRIVE> kDriveFields[] = {
    kKeyword<HDT_DRIVE>,
    {.sep = Sep::Blank, .names = true, .missing = "Cannot get DRIVE_LABEL value!\n"},
};
bool ReadDriveType(Tokenizer& words, HDT_DRIVE& drive, Messages& messages);
inline constexpr TextMember<HDT_DRIVE> kDriveEncoders[] = {&HDT_DRIVE::encname1, &HDT_DRIVE::encname2,
                                                           &HDT_DRIVE::encname3, &HDT_DRIVE::encname4};
inline constexpr Attr<HDT_DRIVE> kDriveAttrs[] = {
    kNameAttr<HDT_DRIVE>,
    {.name = "encoders", .texts = kDriveEncoders},
    {.name = "type", .number = &HDT_DRIVE::type},
    {.name = "wheel_dist", .number = &HDT_DRIVE::wheeldist},
    {.name = "axes_dist", .number = &HDT_DRIVE::axesdist},
    {.name = "dwheel_dist", .number = &HDT_DRIVE::dwheeldist},
};

inline constexpr Field<HDT_IRTV> kIrtvFields[] = {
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
inline constexpr Attr<HDT_IRTV> kIrtvAttrs[] = {
    kNameAttr<HDT_IRTV>,
    {.name = "type", .number = &HDT_IRTV::type},
    {.name = "length", .number = &HDT_IRTV::length},
    {.name = "togmask", .number = &HDT_IRTV::togmask},
    {.name = "invmask", .number = &HDT_IRTV::invmask},
    {.name = "mode", .number = &HDT_IRTV::mode},
    {.name = "buffsize", .number = &HDT_IRTV::buffsize},
    {.name = "delay", .number = &HDT_IRTV::delay},
};

inline constexpr Field<HDT_ADC> kAdcFields[] = {
    kBeforeQuote<HDT_ADC>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_ADC::name, .missing = "Cannot get ADC_LABEL value!\n"},
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Decimal,
     .number = &HDT_ADC::constant,
     .missing = "Cannot get ADC_CONST value!\n"},
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_ADC::procname, .missing = "Cannot get ADC_PROCNAME value!\n"},
};
inline constexpr Attr<HDT_ADC> kAdcAttrs[] = {
    kNameAttr<HDT_ADC>,
    {.name = "proc_name", .text = &HDT_ADC::procname},
    {.name = "constant", .number = &HDT_ADC::constant},
};

inline constexpr Field<HDT_COM> kComFields[] = {
    kBeforeQuote<HDT_COM>,
    {.sep = Sep::Quotes, .conv = Conv::Text, .text = &HDT_COM::name, .missing = "Cannot get SERIAL_LABEL value!\n"},
    {.sep = Sep::BlankOrQuote,
     .conv = Conv::Text,
     .text = &HDT_COM::device,
     .missing = "Cannot get SERIAL_DEVICE value!\n"},
};
inline constexpr Attr<HDT_COM> kComAttrs[] = {
    kNameAttr<HDT_COM>,
    {.name = "device", .text = &HDT_COM::device},
};

// The kinds. Their order is the order in which hdtcheck reports tables; a
// line is of at most one kind, since no keyword begins another.
inline constexpr std::tuple kKinds{
    DeviceKind<HDT_PSD>{.keyword = "PSD",
                        .prefix = "PSD ",
                        .fields = kPsdFields,
                        .entryType = 1,
                        .load = HDTLoadPSD,
                        .clear = HDTClearPSD,
                        .pyClass = "PSD",
                        .pyList = "psds",
                        .attrs = kTableAttrs<HDT_PSD>},
    DeviceKind<HDT_MOTOR>{.keyword = "MOTOR",
                          .prefix = "MOTOR ",
                          .fields = kMotorFields,
                          .entryType = 3,
                          .load = HDTLoadMOTOR,
                          .clear = HDTClearMOTOR,
                          .pyClass = "Motor",
                          .pyList = "motors",
                          .attrs = kTableAttrs<HDT_MOTOR>},
    DeviceKind<HDT_SERVO>{.keyword = "SERVO",
                          .prefix = "SERVO ",
                          .fields = kServoFields,
                          .entryType = 2,
                          .load = HDTLoadSERVO,
                          .clear = HDTClearSERVO,
                          .pyClass = "Servo",
                          .pyList = "servos",
                          .attrs = kServoAttrs},
    DeviceKind<HDT_ENCODER>{.keyword = "ENCODER",
                            .prefix = "ENCODER ",
                            .fields = kEncoderFields,
                            .entryType = 4,
                            .load = HDTLoadENCODER,
                            .clear = HDTClearENCODER,
                            .pyClass = "Encoder",
                            .pyList = "encoders",
                            .attrs = kEncoderAttrs},
    DeviceKind<HDT_CAM>{.keyword = "CAM",
                        .prefix = "",
                        .fields = kCamFields,
                        .entryType = 6,
                        .load = HDTLoadCAM,
                        .clear = HDTClearCAM,
                        .pyClass = "Camera",
                        .pyList = "cams",
                        .attrs = kCamAttrs},
    // The DRIVE loader's layout; the drive set-up reads the same keyword in its
    // own. The validator and the lister do not know DRIVE.
    DeviceKind<HDT_DRIVE>{.keyword = kDriveLoaderLayout.keyword,
                          .prefix = "DRIVE ",
                          .fields = kDriveFields,
                          .rest = ReadDriveType,
                          .load = HDTLoadDRIVE,
                          .clear = HDTClearDRIVE,
                          .pyClass = "Drive",
                          .pyList = "drives",
                          .attrs = kDriveAttrs},
    DeviceKind<HDT_IRTV>{.keyword = "IRTV",
                         .prefix = "",
                         .fields = kIrtvFields,
                         .entryType = 5,
                         .load = HDTLoadIRTV,
                         .clear = HDTClearIRTV,
                         .pyClass = "IRTV",
                         .pyList = "irtvs",
                         .attrs = kIrtvAttrs},
    DeviceKind<HDT_ADC>{.keyword = "ADC",
                        .prefix = "",
                        .fields = kAdcFields,
                        .entryType = 7,
                        .load = HDTLoadADC,
                        .clear = HDTClearADC,
                        .pyClass = "ADC",
                        .pyList = "adcs",
                        .attrs = kAdcAttrs},
    DeviceKind<HDT_COM>{.keyword = "COM",
                        .prefix = "",
                        .fields = kComFields,
                        .entryType = 8,
                        .load = HDTLoadCOM,
                        .clear = HDTClearCOM,
                        .pyClass = "COM",
                        .pyList = "coms",
                        .attrs = kComAttrs},
};

// Calls f with every row of the table, in its order.
template <class F>
constexpr void ForEachKind(F&& f)
{
    std::apply([&](const auto&... kind) { (f(kind), ...); }, kKinds);
}

// The row of the kind whose record is R.
template <class R>
constexpr const DeviceKind<R>& KindOf()
{
    return std::get<DeviceKind<R>>(kKinds);
}

template <class K>
using RecordOf = typename std::remove_cvref_t<K>::Record;

// HDTEntryTypes: TABLE, then the keywords of the kinds the validator knows, each in its place.
inline constexpr std::array<const char*, HDT_MAX_ENTRY_TYPES> kEntryTypes = [] {
    std::array<const char*, HDT_MAX_ENTRY_TYPES> names{};
    names[0] = kTableKeyword;
    ForEachKind([&](const auto& kind) {
        if (kind.entryType > 0 && kind.entryType < HDT_MAX_ENTRY_TYPES) names[kind.entryType] = kind.keyword;
    });
    return names;
}();

constexpr bool EntryTypesComplete()
{
    int places[HDT_MAX_ENTRY_TYPES] = {};
    bool inRange = true;
    ForEachKind([&](const auto& kind) {
        if (kind.entryType < 0 || kind.entryType >= HDT_MAX_ENTRY_TYPES) inRange = false;
        if (kind.entryType > 0 && inRange) ++places[kind.entryType];
    });
    for (int i = 1; i < HDT_MAX_ENTRY_TYPES; ++i) inRange = inRange && places[i] == 1;
    return inRange;
}
static_assert(EntryTypesComplete(), "every place of HDTEntryTypes after TABLE holds the keyword of exactly one kind");

}  // namespace hdt
