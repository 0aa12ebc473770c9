// hdt_loaders.cpp - the device loaders: one generic loader reads every kind
// of entry line as the table of kinds (hdt_kinds_internal.h) gives its fields
// (separators, conversion, destination, message when missing); the drive's
// type word; the links between drives, encoders and motors; the clear functions.
// Depends on: hdt_kinds_internal.h (the kinds; the tokenizer and conversions of the reader),
// hdt_internal.h (stored names), HDTFindEntry.
#include "hdt_internal.h"
#include "hdt_kinds_internal.h"
#include "message_internal.h"

#include <array>    // Required for: std::array
#include <cstdlib>  // Required for: calloc, free
#include <cstring>  // Required for: strcmp, strncmp
#include <span>     // Required for: std::span
#include <tuple>    // Required for: std::apply

namespace hdt {

namespace {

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
    // A value that matches none of the cases falls back to the blank separators.
    return kSepBlank;
}

// Takes one word per table row from the shared tokenizer, so the order of the rows must be the
// order of the words on the line. A missing required word makes the result false but does not stop
// the loop.
template <class R>
bool ReadFields(Tokenizer& words, R& record, std::span<const Field<R>> fields, const char* prefix, Messages& messages)
{
    bool good = true;
    for (const Field<R>& f : fields) {
        auto word = words.Next(SepChars(f.sep));
        if (!word) {
            // Once the text has run out, the later rows find nothing either, so a short line
            // reports each required field it lacks. A DIFFERENTIAL line that ends after the wheel
            // distance gives the ENC1 and ENC2 messages, while the row between them has no message
            // and is passed over silently.
            if (f.missing != nullptr) {
                messages.emplace_back(f.missing);
                good = false;
            }
            continue;
        }
        if (f.conv == Conv::Decimal) record.*f.number = ParseDecimal(*word);
        if (f.conv == Conv::Hex) record.*f.number = ParseHex(*word);
        if (f.conv == Conv::Text) CopyText(record.*f.text, *word);
        // The record's name is the kind's prefix joined to the word, and CopyText cuts the joined
        // text, not the word alone, to the field.
        if (f.names) CopyText(record.name, std::string(prefix) + std::string(*word));
    }
    return good;
}

template <class R>
bool Parse(const DeviceKind<R>& kind, std::string_view line, R& record, Messages& messages)
{
    Tokenizer words(line);
    bool good = ReadFields(words, record, kind.fields, kind.prefix, messages);
    // The hook continues with the same tokenizer where the fixed fields stopped. It stands to the
    // left of && so that it runs even after a failed field and its messages are collected too.
    if (kind.rest != nullptr) good = kind.rest(words, record, messages) && good;
    return good;
}

// Reading by quotes skips the opening quote, takes the name with any blanks in it, and uses up the
// closing quote. The next read therefore starts just after the name.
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
// The last number before the encoders' quoted names.
constexpr Field<HDT_DRIVE> kDriveAxesDist = {.sep = Sep::BlankOrQuote,
                                             .conv = Conv::Decimal,
                                             .number = &HDT_DRIVE::axesdist,
                                             .missing = "Cannot get DRIVE_AXESDIST value!\n"};

// After the first name in "L" "R" the tokenizer stands on the blank. The row between takes that
// blank and uses up the next opening quote, so the second name reads R; without the row it would
// read the blank. The names need at least one character between them.
constexpr Field<HDT_DRIVE> kDifferentialFields[] = {kDriveWheelDist, kDriveEnc1, kDriveBetween, kDriveEnc2};
// The axes distance ends at a blank or a quote, so a number written directly against the first
// name still parses. The quote is then already used up and the name starts at once.
constexpr Field<HDT_DRIVE> kAckermannFields[] = {
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::wheeldist,
     .missing = "Cannot get DRIVE_SWHEELDIST value!\n"},
    {.sep = Sep::Blank,
     .conv = Conv::Decimal,
     .number = &HDT_DRIVE::dwheeldist,
     .missing = "Cannot get DRIVE_DWHEELDIST value!\n"},
    kDriveAxesDist,
    kDriveEnc1,
    kDriveBetween,
    kDriveEnc2,
};
// Four names need three rows between them, one for each gap.
constexpr Field<HDT_DRIVE> kOmniFields[] = {
    kDriveWheelDist, kDriveAxesDist, kDriveEnc1,    kDriveBetween, kDriveEnc2,
    kDriveBetween,   kDriveEnc3,     kDriveBetween, kDriveEnc4,
};

struct DriveType {
    const char* word;
    int type;
    std::span<const Field<HDT_DRIVE>> fields;
};
// A new drive type needs a row here and also a place in the type test of HDTLinkDRV2ENC, which
// otherwise rejects it.
constexpr DriveType kDriveTypes[] = {
    {"DIFFERENTIAL", HDT_DRIVE_DIFFERENTIAL, kDifferentialFields},
    {"ACKERMANN", HDT_DRIVE_ACKERMANN, kAckermannFields},
    {"OMNI", HDT_DRIVE_OMNI, kOmniFields},
};

}  // namespace

// Reads the type word, then lets that type's own table read the rest of the line from the same
// tokenizer.
bool ReadDriveType(Tokenizer& words, HDT_DRIVE& drive, Messages& messages)
{
    auto word = words.Next(kSepBlank);
    if (!word) {
        messages.emplace_back("Cannot get DRIVE_TYPE value!\n");
        return false;
    }
    for (const DriveType& t : kDriveTypes) {
        // The whole word must match, case included: "omni" or "OMNI2" ends in the invalid type
        // message.
        if (*word != t.word) continue;
        drive.type = t.type;
        return ReadFields(words, drive, t.fields, "", messages);
    }
    messages.push_back("Invalid DRIVE_TYPE value " + std::string(*word) + "!\n");
    return false;
}

namespace {

// Records come from calloc and Clear releases them with free, so the smart pointers must use free
// as well, not delete.
struct Free {
    void operator()(void* p) const { free(p); }
};

// With a null name, returns all well-formed entries as a list in file order; with a name, only the
// first match, as a list of one. Null means that the file did not open or nothing fitted. The
// caller owns the result and releases it with Clear.
template <class R>
R* Load(const char* filename, const char* name)
{
    const DeviceKind<R>& kind = KindOf<R>();
    File f = OpenForReading(filename);
    if (!f) {
        talvik::TalvikMessagef(talvik::kMessageError, kCannotOpen, PathText(filename));
        return nullptr;
    }
    R* head = nullptr;
    // Points at the link to fill next: first head, then the next field of the last record.
    // Appending thus needs no special case for the empty list and no walk to its end.
    R** tail = &head;
    HDT_ENTRY entry{};
    while (HDTFindEntry(f.get(), kind.keyword, &entry) != -1) {
        // Takes ownership at once, so that each continue or return below frees the line.
        std::unique_ptr<char, Free> line(entry.line);
        // Zeroed memory leaves next null, which ends the list, and leaves fields that the line
        // does not set at zero.
        std::unique_ptr<R, Free> record(static_cast<R*>(calloc(1, sizeof(R))));
        if (!record) continue;
        Messages messages;
        bool good = Parse(kind, line.get(), *record, messages);
        for (const std::string& m : messages) talvik::TalvikError(m.c_str());
        // A bad entry is reported and left out; the entries after it are still read.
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

// Frees the records of this list only, not the motors or encoders they link to. Links from other
// lists into this one dangle afterwards.
template <class R>
int Clear(R* list)
{
    while (list != nullptr) {
        // Read before the free, because the record is gone after it.
        R* next = list->next;
        free(list);
        list = next;
    }
    return 0;
}

// Runs the loader's own parse on a temporary record, so a check and a load accept the same lines.
// Messages are handed back instead of being printed.
template <class R>
EntryCheck Check(std::string_view line)
{
    EntryCheck check;
    R record{};
    check.good = Parse(KindOf<R>(), line, record, check.messages);
    check.name = record.name;
    return check;
}

// Stores the first record of `list` whose name equals `name`; false when there is none.
template <class R>
bool LinkByName(R*& link, R* list, const char* name)
{
    for (; list != nullptr; list = list->next) {
        // The length limit keeps the comparison inside the name field. With duplicate names the
        // first record wins.
        if (std::strncmp(list->name, name, HDT_MAX_NAMECHAR) == 0) {
            link = list;
            return true;
        }
    }
    return false;
}

}  // namespace

std::span<const KindCheck> Kinds()
{
    // Expands the tuple of kinds into one array element each, in tuple order, at compile time. It
    // is static because the returned span points into it.
    static constexpr auto kChecks = std::apply(
        [](const auto&... kind) {
            return std::array{KindCheck{kind.keyword, Check<RecordOf<decltype(kind)>>}...};
        },
        kKinds);
    return kChecks;
}

}  // namespace hdt

using namespace hdt;

// Each kind's public pair, HDTLoad<KIND> and HDTClear<KIND>, is the generic
// loader and clear on its record (the row of kKinds): one line a kind.
#define TALVIK_HDT_KIND_CALLS(KIND)                                                                                    \
    HDT_##KIND* HDTLoad##KIND(const char* filename, const char* name)                                                  \
    {                                                                                                                  \
        return Load<HDT_##KIND>(filename, name);                                                                       \
    }                                                                                                                  \
    int HDTClear##KIND(HDT_##KIND* list)                                                                               \
    {                                                                                                                  \
        return Clear(list);                                                                                            \
    }
TALVIK_HDT_KIND_CALLS(CAM)
TALVIK_HDT_KIND_CALLS(MOTOR)
TALVIK_HDT_KIND_CALLS(ENCODER)
TALVIK_HDT_KIND_CALLS(PSD)
TALVIK_HDT_KIND_CALLS(SERVO)
TALVIK_HDT_KIND_CALLS(DRIVE)
TALVIK_HDT_KIND_CALLS(IRTV)
TALVIK_HDT_KIND_CALLS(ADC)
TALVIK_HDT_KIND_CALLS(COM)
#undef TALVIK_HDT_KIND_CALLS

int HDTLinkENC2MOT(HDT_ENCODER* encoders, HDT_MOTOR* motors)
{
    // Stays 0 when every encoder finds its motor and drops by one for each that does not: two
    // failures return -2.
    int result = 0;
    for (HDT_ENCODER* e = encoders; e != nullptr; e = e->next) {
        // The link points into the motor list, so that list must outlive its use through the
        // encoders. When no motor matches, the link keeps its earlier value.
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
        // An unknown type counts as one failure, and the drive's encoder links stay untouched.
        if (d->type != HDT_DRIVE_DIFFERENTIAL && d->type != HDT_DRIVE_ACKERMANN && d->type != HDT_DRIVE_OMNI) {
            talvik::TalvikMessagef(talvik::kMessageError, "Unknown drive type! [%d]\n", d->type);
            --result;
            continue;
        }
        // Holds a reference to the drive's pointer field, so that LinkByName writes into the drive
        // itself.
        struct Link {
            HDT_ENCODER*& encoder;
            const char* name;
        };
        const Link omni[] = {{d->enc3, d->encname3}, {d->enc4, d->encname4}};
        const Link both[] = {{d->enc1, d->encname1}, {d->enc2, d->encname2}};
        // Only an OMNI drive has encoders 3 and 4; the other types get an empty span here. They
        // are linked before 1 and 2, which sets the order of the messages. With an empty encoder
        // list an OMNI drive lowers the result by 4, a DIFFERENTIAL one by 2.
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
