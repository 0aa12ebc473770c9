// The device loaders: fields, conversions, missing-field messages in field
// order, selection by name, and the links between drives, encoders and motors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hdt_fixture.h"

using hdttest::HdtFile;
using hdttest::Stderr;

namespace {

// Each test writes a small HDT text into a temporary file, calls the C loaders on it and compares
// the linked list that comes back, together with the exact text caught from standard error.
// Table-driven tests go through Loaded, which loads, copies the names out and clears in one call,
// so one table can mix record types. Tests that look at single fields keep the raw list instead,
// walk it by next and clear it themselves. The link tests keep two lists loaded at once, because a
// link is a pointer from a record of one list into the other.
template <class R>
std::vector<std::string> Names(const R* list)
{
    std::vector<std::string> names;
    // A null list gives an empty vector, so callers can compare names before they check the
    // pointer. Each name is copied into a string and outlives the list.
    for (; list != nullptr; list = list->next) names.emplace_back(list->name);
    return names;
}

// One loader as the tables call it: the names of the entries it loads from
// the file (all, or the one of that name), the list freed again.
using Loader = std::vector<std::string> (*)(const char* path, const char* name);

// Load and Clear are template arguments, not parameters, so each instance is a plain function
// without state whose address fits Loader whatever the record type.
template <class R, R* (*Load)(const char*, const char*), int (*Clear)(R*)>
std::vector<std::string> Loaded(const char* path, const char* name)
{
    R* list = Load(path, name);
    std::vector<std::string> names = Names(list);
    // The names have to be taken before this call, since they are read from the nodes it frees.
    // When nothing was loaded, it is called with null.
    Clear(list);
    return names;
}

// These constants share short names with variables in some tests: a local such as cam in
// FieldsAndConversions hides the loader within that test.
constexpr Loader psd = Loaded<HDT_PSD, HDTLoadPSD, HDTClearPSD>;
constexpr Loader motor = Loaded<HDT_MOTOR, HDTLoadMOTOR, HDTClearMOTOR>;
constexpr Loader encoder = Loaded<HDT_ENCODER, HDTLoadENCODER, HDTClearENCODER>;
constexpr Loader servo = Loaded<HDT_SERVO, HDTLoadSERVO, HDTClearSERVO>;
constexpr Loader drive = Loaded<HDT_DRIVE, HDTLoadDRIVE, HDTClearDRIVE>;
constexpr Loader cam = Loaded<HDT_CAM, HDTLoadCAM, HDTClearCAM>;
constexpr Loader irtv = Loaded<HDT_IRTV, HDTLoadIRTV, HDTClearIRTV>;
constexpr Loader adc = Loaded<HDT_ADC, HDTLoadADC, HDTClearADC>;
constexpr Loader com = Loaded<HDT_COM, HDTLoadCOM, HDTClearCOM>;

}  // namespace

TEST(HdtLoadPSD, AllInFileOrderOrOneByName)
{
    // The LCD line stands between PSD lines to show that a foreign keyword neither ends the list
    // nor leaves a gap in it.
    HdtFile file("# sensors\nPSD 1 PSD_TableLeft\nLCD 0 1\nPSD 2 PSD_TableFront\nPSD 3 PSD_TableRight\n");
    HDT_PSD* all = HDTLoadPSD(file.c_str(), nullptr);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"PSD 1", "PSD 2", "PSD 3"}));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->number, 1);
    EXPECT_EQ(all->next->number, 2);
    EXPECT_STREQ(all->next->next->tablename, "PSD_TableRight");
    // Loading stores the name of the table and leaves the pointer to it null.
    EXPECT_EQ(all->table, nullptr);
    EXPECT_EQ(HDTClearPSD(all), 0);

    // Selecting by name gives a list of one: next is null although PSD 3 follows in the file.
    HDT_PSD* one = HDTLoadPSD(file.c_str(), "PSD 2");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->next, nullptr);
    EXPECT_STREQ(one->tablename, "PSD_TableFront");
    HDTClearPSD(one);
    // No entry of that name: none, and every record read on the way is freed (the leak check sees it).
    EXPECT_EQ(HDTLoadPSD(file.c_str(), "PSD 4"), nullptr);
    // The name to ask for is keyword and number together, so the bare number finds nothing.
    EXPECT_EQ(HDTLoadPSD(file.c_str(), "2"), nullptr);
}

TEST(HdtLoadPSD, NumbersAreHexadecimalAndNamesAsWritten)
{
    HdtFile file("PSD 10 t\nPSD 0x1 t\nPSD zz t\nPSD 0xFFFFFFFFF t\n");
    HDT_PSD* p = HDTLoadPSD(file.c_str(), nullptr);
    // The name keeps the number as the file spells it: "PSD 0x1" stays so although its number is
    // 1. A number without a hex digit, as in zz, becomes 0 and does not drop the entry.
    EXPECT_EQ(Names(p), (std::vector<std::string>{"PSD 10", "PSD 0x1", "PSD zz", "PSD 0xFFFFFFFFF"}));
    // Guards the chain of next pointers below, which needs four nodes.
    ASSERT_EQ(Names(p).size(), 4u);
    EXPECT_EQ(p->number, 16);
    EXPECT_EQ(p->next->number, 1);
    EXPECT_EQ(p->next->next->number, 0);
    // The digits go past 32 bits, so the value stops at 0xFFFFFFFF, which is -1 as a signed int.
    EXPECT_EQ(p->next->next->next->number, -1);  // saturated at 32 bits
    HDTClearPSD(p);
}

TEST(HdtLoaders, MissingFieldsArePrintedInFieldOrderAndTheEntryDropped)
{
    struct Case {
        const char* text;
        // Compared as a whole, so an extra message or another order fails the case; an empty text
        // demands silence.
        const char* err;
        Loader load;
        std::vector<std::string> names;
    };
    // A faulty line costs its own entry and no other: "PSD 1" without a table prints one message
    // and PSD 2 still loads. Keywords match as prefixes, so SERVOS 2 loads as "SERVO 2" and
    // COMPASS as a COM entry. A CAM label without quotes makes the four numbers after it count as
    // missing too, which gives five messages. A blank or # before the keyword hides the line
    // without a message.
    const Case cases[] = {
        {"PSD 1\nPSD 2 t\n", "Cannot get PSD_TABLENAME value!\n", psd, {"PSD 2"}},
        {"PSD\nPSD   \n",
         "Cannot get PSD_NUMBER value!\nCannot get PSD_TABLENAME value!\n"
         "Cannot get PSD_NUMBER value!\nCannot get PSD_TABLENAME value!\n",
         psd,
         {}},
        {"PSD 1 t\r\n", "", psd, {"PSD 1"}},
        {"MOTOR\nMOTOR 3 t\n",
         "Cannot get MOTOR_NUMBER value!\nCannot get MOTOR_TABLENAME value!\n",
         motor,
         {"MOTOR 3"}},
        {"ENCODER 1\n", "Cannot get ENCODER_CLICKSPM value!\n", encoder, {}},
        {"SERVO 1 10 20\nSERVOS 2 10 20 t\n", "Cannot get Servo Table!\n", servo, {"SERVO 2"}},
        {"SERVO\n",
         "Cannot get SERVO_NUMBER value!\nCannot get SERVO_Low value!\nCannot get SERVO_High value!\n"
         "Cannot get Servo Table!\n",
         servo,
         {}},
        {"CAM front 1 2 3 4\n",
         "Cannot get CAM_LABEL value!\nCannot get CAM_REGADDR value!\n"
         "Cannot get CAM_UCB1400IO value!\nCannot get CAM_WIDTH value!\n"
         "Cannot get CAM_HEIGHT value!\n",
         cam,
         {}},
        {"CAM \"front\" 1 2 3\n", "Cannot get CAM_HEIGHT value!\n", cam, {}},
        {"CAM \"\"rear\" 1 2 3 4\nCAM \"a b\" 1 2 3 4 extra\n", "", cam, {"rear", "a b"}},
        {"IRTV \"r\" 1 2 3 4 5 6\n", "Cannot get IRTV_DELAY value!\n", irtv, {}},
        {"IRTV\n",
         "Cannot get IRTV_LABEL value!\nCannot get IRTV_TYPE value!\nCannot get IRTV_LENGTH value!\n"
         "Cannot get IRTV_TOGMASK value!\nCannot get IRTV_INVMASK value!\nCannot get IRTV_MODE value!\n"
         "Cannot get IRTV_BUFFSIZE value!\nCannot get IRTV_DELAY value!\n",
         irtv,
         {}},
        {"ADC \"bat\" 5\nADC \"ok\" 1 \"p\"\n", "Cannot get ADC_PROCNAME value!\n", adc, {"ok"}},
        {"COM \"gps\"\nCOMPASS \"c\" /dev/x\n", "Cannot get SERIAL_DEVICE value!\n", com, {"c"}},
        {"  PSD 1 t\n#PSD 2 t\n", "", psd, {}},
    };
    for (const Case& c : cases) {
        HdtFile file(c.text);
        std::vector<std::string> names;
        // The lambda stores the names while the messages are caught, so both checks judge the same
        // single load.
        EXPECT_EQ(Stderr([&] { names = c.load(file.c_str(), nullptr); }), c.err) << c.text;
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(HdtLoaders, FieldsAndConversions)
{
    // Records of six types share one file, so each loader has to pick out its own lines. The
    // number base depends on the field: registers, masks and device numbers are read as
    // hexadecimal, sizes and limits as decimal.
    HdtFile file("CAM \"front cam\" 0x2A 095 -320 abc\n"
                 "SERVO 0a -5 +250 lin\n"
                 "ENCODER 2 1200x\n"
                 "IRTV \"remote\" 1 14 ff 0x10 2 4 -7\n"
                 "ADC \"battery\" 33\"proc\"\n"
                 "COM \"gps\" \"/dev/ttyS0\"\nCOM \"gps2\" /dev/ttyS0 rest\n");
    HDT_CAM* cam = HDTLoadCAM(file.c_str(), "front cam");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->regaddr, 42);
    // A leading zero does not mean octal: 095 is 95.
    EXPECT_EQ(cam->ucb1400io, 95);
    EXPECT_EQ(cam->width, -320);
    // A word without digits still fills the field and gives 0; a missing word would have dropped
    // the entry.
    EXPECT_EQ(cam->height, 0);
    HDTClearCAM(cam);

    HDT_SERVO* s = HDTLoadSERVO(file.c_str(), "SERVO 0a");
    ASSERT_NE(s, nullptr);
    // The number is hexadecimal, 0a being 10, while low and high on the same line are decimal and
    // may carry a sign.
    EXPECT_EQ(s->number, 10);
    EXPECT_EQ(s->low, -5);
    EXPECT_EQ(s->high, 250);
    EXPECT_STREQ(s->tablename, "lin");
    HDTClearSERVO(s);

    HDT_ENCODER* e = HDTLoadENCODER(file.c_str(), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "ENCODER 2");
    EXPECT_EQ(e->number, 2);
    // The decimal parse stops at the first character that is no digit, so 1200x gives 1200.
    EXPECT_EQ(e->clickspm, 1200);
    // An ENCODER line has no motor field. The name stays empty and the pointer null until a caller
    // fills in motorname and links.
    EXPECT_STREQ(e->motorname, "");
    EXPECT_EQ(e->motor, nullptr);
    HDTClearENCODER(e);

    HDT_IRTV* ir = HDTLoadIRTV(file.c_str(), nullptr);
    ASSERT_NE(ir, nullptr);
    EXPECT_STREQ(ir->name, "remote");
    EXPECT_EQ(ir->type, 1);
    EXPECT_EQ(ir->length, 14);
    // The masks are hexadecimal with or without 0x: ff is 255 and 0x10 is 16. The length before
    // them is decimal, so 14 stays 14.
    EXPECT_EQ(ir->togmask, 255);
    EXPECT_EQ(ir->invmask, 16);
    EXPECT_EQ(ir->mode, 2);
    EXPECT_EQ(ir->buffsize, 4);
    EXPECT_EQ(ir->delay, -7);
    HDTClearIRTV(ir);

    HDT_ADC* adc = HDTLoadADC(file.c_str(), nullptr);
    ASSERT_NE(adc, nullptr);
    EXPECT_STREQ(adc->name, "battery");
    // No blank is needed before the quoted name, because the number ends at the quote.
    EXPECT_EQ(adc->constant, 33);
    EXPECT_STREQ(adc->procname, "proc");
    HDTClearADC(adc);

    HDT_COM* com = HDTLoadCOM(file.c_str(), nullptr);
    EXPECT_EQ(Names(com), (std::vector<std::string>{"gps", "gps2"}));
    ASSERT_NE(com, nullptr);
    EXPECT_STREQ(com->device, "/dev/ttyS0");
    // The device may be quoted or bare. A bare one ends at the blank, so "rest" is left out.
    EXPECT_STREQ(com->next->device, "/dev/ttyS0");
    HDTClearCOM(com);
}

TEST(HdtLoaders, MissingFileIsReportedByEveryLoader)
{
    // Used for its folder alone; the test creates no none.txt there.
    HdtFile file;
    const std::string missing = file.Root().Dir() + "/none.txt";
    const std::string msg = "Cannot open filename \"" + missing + "\"!\n";
    const char* p = missing.c_str();
    // The PSD row asks for one entry by name, to show that the message is the same with a
    // selection as without.
    const struct {
        Loader load;
        const char* name;
    } loaders[] = {{cam, nullptr},   {motor, nullptr}, {encoder, nullptr}, {psd, "PSD 1"}, {servo, nullptr},
                   {drive, nullptr}, {irtv, nullptr},  {adc, nullptr},     {com, nullptr}};
    for (const auto& l : loaders) {
        // Filled beforehand, so that an empty vector afterwards proves the loader ran and returned
        // nothing.
        std::vector<std::string> names{"not called"};
        EXPECT_EQ(Stderr([&] { names = l.load(p, l.name); }), msg);
        EXPECT_EQ(names, std::vector<std::string>{});  // nothing loaded
    }
    // A null path is reported like an empty file name. The inner check runs while the output is
    // being caught.
    EXPECT_EQ(Stderr([&] { EXPECT_EQ(HDTLoadPSD(nullptr, nullptr), nullptr); }), "Cannot open filename \"\"!\n");
}

TEST(HdtLoadDRIVE, TypesFieldsAndMessages)
{
    // The type decides which fields follow: DIFFERENTIAL takes one distance and two encoders,
    // ACKERMANN three distances and two encoders, OMNI two distances and four encoders. Without a
    // valid type the loader therefore stops at the type message and reports no later field. The
    // type is matched with its case, so "differential" is refused.
    struct Case {
        const char* line;
        const char* err;
        bool kept;
    } cases[] = {
        {"DRIVE base DIFFERENTIAL 90 \"ENCODER 1\" \"ENCODER 2\"", "", true},
        {"DRIVE base differential 90 \"ENCODER 1\" \"ENCODER 2\"", "Invalid DRIVE_TYPE value differential!\n", false},
        {"DRIVE base", "Cannot get DRIVE_TYPE value!\n", false},
        {"DRIVE", "Cannot get DRIVE_LABEL value!\nCannot get DRIVE_TYPE value!\n", false},
        {"DRIVE base DIFFERENTIAL",
         "Cannot get DRIVE_WHEELDIST value!\nCannot get DRIVE_ENC1 value!\n"
         "Cannot get DRIVE_ENC2 value!\n",
         false},
        // Nothing between the names: the second one is taken as the between text.
        {"DRIVE base DIFFERENTIAL 90 \"ENCODER 1\"\"ENCODER 2\"", "Cannot get DRIVE_ENC2 value!\n", false},
        {"DRIVE car ACKERMANN 100 110 200 \"E1\" \"E2\"", "", true},
        {"DRIVE car ACKERMANN 100",
         "Cannot get DRIVE_DWHEELDIST value!\nCannot get DRIVE_AXESDIST value!\n"
         "Cannot get DRIVE_ENC1 value!\nCannot get DRIVE_ENC2 value!\n",
         false},
        {"DRIVE omni OMNI 80 120\"E1\" \"E2\" \"E3\" \"E4\"", "", true},
        {"DRIVE omni OMNI 80 120 \"E1\" \"E2\" \"E3\"", "Cannot get DRIVE_ENC4 value!\n", false},
    };
    for (const Case& c : cases) {
        HdtFile file(std::string(c.line) + "\n");
        HDT_DRIVE* d = nullptr;
        EXPECT_EQ(Stderr([&] { d = HDTLoadDRIVE(file.c_str(), nullptr); }), c.err) << c.line;
        EXPECT_EQ(d != nullptr, c.kept) << c.line;
        // For a dropped entry d is still null here.
        HDTClearDRIVE(d);
    }

    // Text between two encoder names is skipped, as the word "and" in the OMNI line shows.
    HdtFile file("DRIVE base DIFFERENTIAL 90 \"ENCODER 1\" \"ENCODER 2\"\n"
                 "DRIVE car ACKERMANN 100 110 200 \"E1\" \"E2\"\n"
                 "DRIVE omni OMNI 80 120 \"E1\" and \"E2\" \"E3\" \"E4\"\n");
    HDT_DRIVE* d = HDTLoadDRIVE(file.c_str(), nullptr);
    ASSERT_EQ(Names(d), (std::vector<std::string>{"DRIVE base", "DRIVE car", "DRIVE omni"}));
    EXPECT_EQ(d->type, 0);
    EXPECT_EQ(d->wheeldist, 90);
    EXPECT_STREQ(d->encname1, "ENCODER 1");
    EXPECT_STREQ(d->encname2, "ENCODER 2");
    // Encoder names that the type does not use stay empty.
    EXPECT_STREQ(d->encname3, "");
    const HDT_DRIVE* car = d->next;
    EXPECT_EQ(car->type, 1);
    EXPECT_EQ(car->wheeldist, 100);
    EXPECT_EQ(car->dwheeldist, 110);
    EXPECT_EQ(car->axesdist, 200);
    EXPECT_STREQ(car->encname2, "E2");
    const HDT_DRIVE* omni = car->next;
    // The type numbers are not consecutive: 0, 1 and then 4 for OMNI.
    EXPECT_EQ(omni->type, 4);
    EXPECT_EQ(omni->wheeldist, 80);
    EXPECT_EQ(omni->axesdist, 120);
    // The second OMNI number goes into axesdist, so dwheeldist stays 0, unlike ACKERMANN, where
    // the second number fills it.
    EXPECT_EQ(omni->dwheeldist, 0);
    EXPECT_STREQ(omni->encname1, "E1");
    EXPECT_STREQ(omni->encname4, "E4");
    HDTClearDRIVE(d);

    HDT_DRIVE* base = HDTLoadDRIVE(file.c_str(), "DRIVE base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->next, nullptr);
    HDTClearDRIVE(base);
    // The keyword is part of the name here as well, so the label alone finds nothing.
    EXPECT_EQ(HDTLoadDRIVE(file.c_str(), "base"), nullptr);
}

TEST(HdtLink, EncodersToMotors)
{
    HdtFile file("MOTOR 1 t\nMOTOR 2 t\nENCODER 1 100\nENCODER 2 100\n");
    HDT_MOTOR* m = HDTLoadMOTOR(file.c_str(), nullptr);
    HDT_ENCODER* e = HDTLoadENCODER(file.c_str(), nullptr);
    ASSERT_NE(e, nullptr);
    int r = 0;
    // Just loaded, encoders name no motor.
    EXPECT_EQ(Stderr([&] { r = HDTLinkENC2MOT(e, m); }), "Cannot find motor \"\" for encoder \"ENCODER 1\"!\n"
                                                         "Cannot find motor \"\" for encoder \"ENCODER 2\"!\n");
    // The result is minus the number of encoders left without a motor: two failures give -2.
    EXPECT_EQ(r, -2);
    // The test writes the motor names into the records itself, since the file cannot supply them.
    strcpy(e->motorname, "MOTOR 2");
    strcpy(e->next->motorname, "MOTOR 9");
    EXPECT_EQ(Stderr([&] { r = HDTLinkENC2MOT(e, m); }), "Cannot find motor \"MOTOR 9\" for encoder \"ENCODER 2\"!\n");
    EXPECT_EQ(r, -1);
    // One failure does not stop the pass: the first encoder is linked although the second finds no
    // motor.
    EXPECT_EQ(e->motor, m->next);
    strcpy(e->next->motorname, "MOTOR 1");
    EXPECT_EQ(HDTLinkENC2MOT(e, m), 0);
    EXPECT_EQ(e->next->motor, m);
    // An empty encoder list has nothing that can fail, so the result is 0.
    EXPECT_EQ(HDTLinkENC2MOT(nullptr, m), 0);
    HDTClearENCODER(e);
    HDTClearMOTOR(m);
}

TEST(HdtLink, DrivesToEncoders)
{
    // The names of the first drive exist as encoders; those of the second do not, so its four
    // lookups fail.
    HdtFile file("ENCODER 1 100\nENCODER 2 100\n"
                 "DRIVE base DIFFERENTIAL 90 \"ENCODER 1\" \"ENCODER 2\"\n"
                 "DRIVE omni OMNI 80 120 \"A\" \"B\" \"C\" \"D\"\n");
    HDT_ENCODER* e = HDTLoadENCODER(file.c_str(), nullptr);
    HDT_DRIVE* base = HDTLoadDRIVE(file.c_str(), "DRIVE base");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(HDTLinkDRV2ENC(base, e), 0);
    EXPECT_EQ(base->enc1, e);
    EXPECT_EQ(base->enc2, e->next);

    HDT_DRIVE* omni = HDTLoadDRIVE(file.c_str(), "DRIVE omni");
    ASSERT_NE(omni, nullptr);
    int r = 0;
    // For OMNI the third and fourth encoders are looked up before the first two, hence the order
    // C, D, A, B.
    EXPECT_EQ(Stderr([&] { r = HDTLinkDRV2ENC(omni, e); }), "Cannot find encoder \"C\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"D\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"A\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"B\" for drive \"DRIVE omni\"!\n");
    EXPECT_EQ(r, -4);
    EXPECT_EQ(omni->enc1, nullptr);

    // Type 2 is set by hand to reach the branch for an unknown type. Joining the drives lets one
    // call cover both: the unknown type counts as one failure and the pass goes on to the four
    // missing encoders, which makes -5.
    base->type = 2;
    base->next = omni;
    EXPECT_EQ(Stderr([&] { r = HDTLinkDRV2ENC(base, e); }), "Unknown drive type! [2]\n"
                                                            "Cannot find encoder \"C\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"D\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"A\" for drive \"DRIVE omni\"!\n"
                                                            "Cannot find encoder \"B\" for drive \"DRIVE omni\"!\n");
    EXPECT_EQ(r, -5);
    HDTClearDRIVE(base);  // both drives
    HDTClearENCODER(e);
}
