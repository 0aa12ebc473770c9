// The serial link over real pseudo-terminals: the path scan with the HDT file
// and a usbSearch stand-in, opening and line settings, byte I/O, the probe,
// switching interfaces, and descriptors never leaking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "pty_peer.h"
#include "serial.h"
#include "testkit.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The word `Board` in this id is what HDT lines such as `USB 1 Board` look for in the listing.
const std::string BOARD_ID = "usb-Talvik_IO_Board-if00";

// Bytes that have arrived on the driver's current port and are still unread, asked of the kernel
// with FIONREAD. `n` keeps its 0 when the ioctl fails, so 0 also comes back while `fd` is -1.
int Pending()
{
    int n = 0;
    ioctl(fd, FIONREAD, &n);
    return n;
}

}  // namespace

// Without an HDT file the scan returns 1 but still gives interface 1 its default path.
// `SERPathInit` stays 0, which is why the next SERInit scans, and complains, again.
TEST(PathScan, NoHdtFile)
{
    testkit::TempRoot root;  // empty: no HDT file
    CaptureStderr();
    EXPECT_EQ(SERGetPaths(), 1);
    EXPECT_EQ(GetCapturedStderr(), "No HDT file present\n");
    EXPECT_STREQ(USBPATH1, "/dev/ttyACM0");
    EXPECT_EQ(SERPathInit, 0);

    // Every SERInit scans again; interfaces 2 to 4 have no path to open. One message, one line.
    CaptureStderr();
    // The first line comes from the repeated scan, the second from opening an empty path.
    // Interface 2 becomes the current one all the same, with no descriptor behind it.
    EXPECT_EQ(SERInit(2, 115200, 0), 1);
    EXPECT_EQ(GetCapturedStderr(), "No HDT file present\nerror opening port\n");
    EXPECT_EQ(SERType, 2);
    EXPECT_EQ(fd, -1);
}

// One scan: the HDT text and the usbSearch listing going in, then the return value, two paths and
// standard output expected. A `result` of 0 also means that `SERPathInit` must end up 1.
struct ScanCase {
    const char* name;
    std::string hdt;
    std::string listing;
    int result;
    const char* usbpath1;
    const char* usbpath2;
    const char* out;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class PathScanCases : public testing::TestWithParam<ScanCase> {};

TEST_P(PathScanCases, SetsThePaths)
{
    const ScanCase& c = GetParam();
    testkit::TempRoot root;
    // Standard output is captured here because the message about a bad interface number goes
    // there, unlike the one about a missing HDT file, which goes to standard error.
    LayRoot(root, c.hdt, c.listing);
    CaptureStdout();
    EXPECT_EQ(SERGetPaths(), c.result);
    EXPECT_EQ(GetCapturedStdout(), c.out);
    EXPECT_STREQ(USBPATH1, c.usbpath1);
    EXPECT_STREQ(USBPATH2, c.usbpath2);
    // Only a scan that ran to its end counts as done. A scan stopped by a bad number keeps the
    // paths it had already set: Interface5StopsTheScan still expects /dev/ttyACM3 from its first
    // line.
    EXPECT_EQ(SERPathInit, c.result == 0 ? 1 : 0);
}

// The board sits at ttyACM3, not at the default ttyACM0, so a case can tell a path taken from the
// listing from one that was never overridden.
const std::string LISTING = DeviceLine(BOARD_ID, "/dev/ttyACM3") + DeviceLine("usb-Maker_Gps-if00", "/dev/ttyUSB0");

// A device that is not found is no error: the scan returns 0 and the path stays as it was, empty
// for interface 2 and ttyACM0 for interface 1. Of these cases, just the two with an interface
// number outside 1 to 4 return 1. The lambda turns `name` into part of the test's name, so names
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, PathScanCases,
    testing::Values(
        ScanCase{"Interface2", "PSD 1 x\nUSB 2 Gps\n", LISTING, 0, "/dev/ttyACM0", "/dev/ttyUSB0", ""},
        ScanCase{"Interface1Overrides", "USB 1 Board\n", LISTING, 0, "/dev/ttyACM3", "", ""},
        ScanCase{"AnyKeywordBeginningWithUSB", "USBDEV 2 Board", LISTING, 0, "/dev/ttyACM0", "/dev/ttyACM3", ""},
        ScanCase{"CrlfLinesReadAsTheirLines", "PSD 1 x\r\nUSB 2 Gps\r\n", LISTING, 0, "/dev/ttyACM0", "/dev/ttyUSB0",
                 ""},
        ScanCase{"WordNotListed", "USB 2 Camera\n", LISTING, 0, "/dev/ttyACM0", "", ""},
        ScanCase{"WordFollowedByColonDoesNotMatch", "USB 2 tty\n", LISTING, 0, "/dev/ttyACM0", "", ""},
        ScanCase{"CaseMatters", "USB 2 gps\n", LISTING, 0, "/dev/ttyACM0", "", ""},
        ScanCase{"NoDeviceWord", "USB 2\n", LISTING, 0, "/dev/ttyACM0", "", ""},
        ScanCase{"FewerThanTwoPieces", "USB 2 Gps\n", "usb-Gps-if00 tty\n", 0, "/dev/ttyACM0", "", ""},
        ScanCase{"OnlyLinesStartingWithUSB", " USB 2 Gps\n#USB 2 Gps\n", LISTING, 0, "/dev/ttyACM0", "", ""},
        ScanCase{"Interface5StopsTheScan", "USB 1 Board\nUSB 5 Gps\nUSB 2 Gps\n", LISTING, 1, "/dev/ttyACM3", "",
                 "Invalid usb port number (1-4)\n"},
        ScanCase{"NonNumericInterfaceIsZero", "USB two Gps\n", LISTING, 1, "/dev/ttyACM0", "",
                 "Invalid usb port number (1-4)\n"},
        ScanCase{"PathTooLongForTheEntryIsRefused", "USB 2 Gps\n",
                 DeviceLine("usb-Gps-if00", "/dev/" + std::string(300, 'p')), 0, "/dev/ttyACM0", "", ""}),
    [](const testing::TestParamInfo<ScanCase>& p) { return std::string(p.param.name); });

TEST(PathScan, ScriptRunsOncePerUsbLineAndTheScanOnlyOnce)
{
    testkit::TempRoot root;
    root.WriteHdt("USB 1 Board\nLCD 0\nUSB 2 Gps\n");
    // The script adds one line to this file at each run, so its content counts the runs: two for
    // the two USB lines, none for the LCD line.
    const std::string counter = root.Path("/runs");
    root.Write("/home/pi/talvik/bin/usbSearch",
               "#!/bin/sh\necho run >> '" + counter + "'\necho 'usb-Gps-if00 tty:/dev/gps'\n", 0755);
    EXPECT_EQ(SERGetPaths(), 0);
    EXPECT_EQ(testkit::ReadFile(counter), "run\nrun\n");
    EXPECT_STREQ(USBPATH2, "/dev/gps");
    EXPECT_EQ(SERGetPaths(), 1);  // already scanned: nothing runs
    EXPECT_EQ(testkit::ReadFile(counter), "run\nrun\n");
}

TEST(PathScan, RootWithShellCharactersReachesTheScriptAsOneWord)
{
    testkit::TempRoot base;
    // If a shell expanded any of this, `touch pwned` would leave a file in the working directory,
    // which is looked for below.
    const std::string nasty = base.Dir() + "/a b'$(touch pwned);`x`";
    setenv("TALVIK_ROOT", nasty.c_str(), 1);
    testkit::WriteFile(nasty + "/home/pi/talvik/bin/hdt.txt", "USB 2 Gps\n");
    testkit::WriteFile(nasty + "/home/pi/talvik/bin/usbSearch", "#!/bin/sh\necho 'usb-Gps-if00 tty:/dev/gps'\n", 0755);
    EXPECT_EQ(SERGetPaths(), 0);
    EXPECT_STREQ(USBPATH2, "/dev/gps");
    EXPECT_FALSE(testkit::FileExists("pwned"));
    // Puts the root back to the directory `base` made. The checks above are EXPECTs, which do not
    // return early, so this line is reached even when one of them fails.
    setenv("TALVIK_ROOT", base.Dir().c_str(), 1);
}

TEST(PathScan, LongListingIsCutAtWholeLines)
{
    // Past 999 characters the listing is cut; the line that straddles the cut
    // is dropped whole, so no device path comes out shortened.
    testkit::TempRoot root;
    // The wanted device comes first, well before the cut. The filler then brings the listing to
    // about 980 characters, so that the next line starts before the cut and its long path runs
    // across it.
    std::string listing = DeviceLine("usb-Near-if00", "/dev/near");
    while (listing.size() < 980) listing += DeviceLine("usb-Filler-if00", "/dev/filler");
    listing += DeviceLine("usb-Cut-if00", "/dev/cut/" + std::string(40, 'c'));
    listing += DeviceLine("usb-Far-if00", "/dev/far");
    for (int i = 0; i < 200; ++i) listing += DeviceLine("usb-More-if00", "/dev/more");
    ASSERT_GT(listing.size(), 5000u);  // also longer than OSExecute's buffer
    LayRoot(root, "USB 1 Near\nUSB 2 Cut\nUSB 3 Far\n", listing);
    // Devices lost to the cut count as not listed: their paths stay empty and the scan still
    // succeeds.
    EXPECT_EQ(SERGetPaths(), 0);
    EXPECT_STREQ(USBPATH1, "/dev/near");
    EXPECT_STREQ(USBPATH2, "");
    EXPECT_STREQ(USBPATH3, "");
}

TEST(SerInit, DeviceOpensAndReopens)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    // Counted after the peer exists, so its own descriptors are included and an open port adds
    // exactly one.
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    EXPECT_EQ(SERType, 1);
    EXPECT_STREQ(USBPATH1, peer.Path().c_str());
    EXPECT_EQ(SERInit(1, 115200, 0), 0);  // re-opened, the old descriptor closed
    EXPECT_EQ(SERType, 1);
    EXPECT_EQ(testkit::OpenDescriptors(), before + 1);
    // A byte reaching the peer shows that the descriptor left after the second SERInit is the live
    // one, not merely that the count is right.
    EXPECT_EQ(SERSendChar(1, 'x'), 0);
    ASSERT_TRUE(peer.WaitReceived(1));
    EXPECT_EQ(peer.Received(), "x");
}

// A return of 1 does not mean that nothing is open. With a refused rate the descriptor stays open,
// the interface is current and the refused number is recorded in `SERBaud`.
TEST(SerInit, BadBaudRateLeavesTheDeviceOpen)
{
    PeerBoard board;
    CaptureStdout();
    EXPECT_EQ(SERInit(1, 12345, 0), 1);
    EXPECT_EQ(GetCapturedStdout(), "invalid baud rate!!!\n");
    EXPECT_GE(fd, 0);
    EXPECT_EQ(SERType, 1);
    EXPECT_EQ(SERBaud[1], 12345);
}

TEST(SerInit, EveryRateOfTheTableIsAccepted)
{
    testkit::TempRoot root;
    PtyPeer peer;
    LayRoot(root, "USB 2 Board\n", DeviceLine(BOARD_ID, peer.Path()));
    // `rates` and `constants` are read in step, rates[i] against constants[i], so an entry added
    // to one needs its partner at the same place in the other.
    const int rates[] = {0,    50,   75,   110,  134,   150,   200,   300,    600,   1200,
                         1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
    const speed_t constants[] = {B0,    B50,   B75,   B110,  B134,   B150,   B200,   B300,    B600,   B1200,
                                 B1800, B2400, B4800, B9600, B19200, B38400, B57600, B115200, B230400};
    for (size_t i = 0; i < std::size(rates); ++i) {
        ASSERT_EQ(SERInit(2, rates[i], 0), 0) << rates[i];
        // The speed is read back from the terminal itself, so a rate accepted but mapped to the
        // wrong constant fails too.
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), constants[i]) << rates[i];
    }
}

TEST(SerInit, DeviceThatCannotBeOpened)
{
    testkit::TempRoot root;
    LayRoot(root, "USB 2 Gps\n", DeviceLine("usb-Gps-if00", root.Path("/dev/missing")));
    CaptureStderr();
    EXPECT_EQ(SERInit(2, 9600, 1), 1);
    EXPECT_EQ(GetCapturedStderr(), "error opening port\n");
    EXPECT_EQ(SERType, 2);  // current, with its values recorded
    EXPECT_EQ(SERBaud[2], 9600);
    EXPECT_EQ(SERHandshake[2], 1);
    EXPECT_EQ(fd, -1);
    // With the open failed, sending reports an error, while receiving gives the same 0 as a line
    // on which nothing came.
    EXPECT_EQ(SERSendChar(2, 'x'), 1);
    EXPECT_EQ(SERReceiveChar(2), 0);
}

TEST(SerInit, PathOfAHundredCharactersIsRefused)
{
    testkit::TempRoot root;
    PtyPeer peer;
    // A real device behind a path that does not fit the 100-byte buffer.
    std::string longDir = root.Path("/d");
    while (longDir.size() < 110) longDir += "/dddddddddd";
    std::filesystem::create_directories(longDir);
    const std::string link = longDir + "/board";
    // The link leads to a working terminal, so the length of the path is the one thing that can
    // make the open fail.
    ASSERT_EQ(symlink(peer.Path().c_str(), link.c_str()), 0);
    LayRoot(root, "USB 2 Board\n", DeviceLine(BOARD_ID, link));
    CaptureStderr();
    EXPECT_EQ(SERInit(2, 115200, 0), 1);
    EXPECT_EQ(GetCapturedStderr(), "error opening port\n");
    // The scan stores this path whole; the refusal comes later, when SERInit opens it. The
    // 300-character path in the scan cases is already refused by the scan.
    EXPECT_STREQ(USBPATH2, link.c_str());
    EXPECT_EQ(fd, -1);
}

TEST(SerInit, InterfaceOutsideOneToFourChangesNothing)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    // Kept to show that a bad interface number neither closes nor replaces the port that is open.
    const int current = fd;
    for (int bad : {0, 5, -1, 1000}) {
        CaptureStderr();
        EXPECT_EQ(SERInit(bad, 9600, 0), 1);
        EXPECT_EQ(GetCapturedStderr(), "incorrect interface, " + std::to_string(bad) + " invalid\n");
        // Operations on it do nothing, above all not on the current port.
        CaptureStderr();
        EXPECT_EQ(SERSendChar(bad, 'x'), 1);
        unsigned char b[2];
        EXPECT_EQ(SERReceive(bad, b, 2), 0);
        EXPECT_EQ(SERCheck(bad), 1);
        // Closing a bad interface returns 0 although nothing is closed, whereas sending and
        // probing return 1.
        EXPECT_EQ(SERClose(bad), 0);
        GetCapturedStderr();
        EXPECT_EQ(SERType, 1);
        EXPECT_EQ(fd, current);
    }
    EXPECT_EQ(peer.Received(), "");
}

TEST(LineSettings, EveryByteArrivesAsSentWhateverTheDeviceHadSet)
{
    testkit::TempRoot root;
    // This peer answers nothing. The bytes sent below include a carriage return, and a prompt sent
    // back for it would mix with the bytes read afterwards.
    PtyPeer peer([](unsigned char) { return std::string(); });
    LayBoardAt(root, peer.Path());
    // An earlier user of the device left translations, stripping, parity
    // marking, flow control, echo and canonical mode on.
    termios dirty{};
    ASSERT_EQ(tcgetattr(peer.Slave(), &dirty), 0);
    dirty.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXON | IXOFF | IUCLC;
    dirty.c_cflag |= CRTSCTS | PARENB | CSTOPB;
    dirty.c_lflag |= ICANON | ECHO | ISIG;
    dirty.c_oflag |= OPOST | ONLCR;
    // Terminal settings belong to the device, not to a descriptor, so what is set through the
    // slave here is what SERInit finds when it opens the path.
    ASSERT_EQ(tcsetattr(peer.Slave(), TCSANOW, &dirty), 0);

    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXON | IXOFF | IXANY | IGNBRK | IUCLC), 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | PARENB | PARODD | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CS8 | CLOCAL | CREAD), static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
    // VMIN 0 with VTIME 5 makes a read return as soon as a byte is there, or with nothing after
    // five tenths of a second. The half-second waits in the tests below come from this pair.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 5);

    std::string all;
    // All 256 values take in those that line settings would change or swallow: CR and LF, XON and
    // XOFF (0x11, 0x13), 0xFF, which parity marking doubles, and everything above 0x7F, which
    // stripping would cut to seven bits.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    for (char c : all) ASSERT_EQ(SERSendChar(1, c), 0);
    ASSERT_TRUE(peer.WaitReceived(all.size()));
    EXPECT_EQ(peer.Received(), all);

    peer.Send(all);
    std::string got;
    unsigned char buf[64];
    int n = 0;
    // The bytes come in pieces of at most 64, so at least four reads are needed. A read that times
    // out returns 0 and ends the loop, so a lost byte shows up as a mismatch below instead of a
    // hang.
    while (got.size() < all.size() && (n = SERReceive(1, buf, sizeof buf)) > 0)
        got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
    EXPECT_EQ(got, all);
}

TEST(ByteIO, ReceiveGivesWhatCameAndAddsNothing)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    peer.Send("A");
    // The filler value shows which bytes SERReceive wrote: after one byte has come, buf[1] must
    // still hold 0xEE.
    unsigned char buf[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(SERReceive(1, buf, 2), 1);  // one byte within half a second
    EXPECT_EQ(buf[0], 'A');
    EXPECT_EQ(buf[1], 0xEE);
    EXPECT_EQ(SERReceive(1, buf, 2), 0);  // nothing more within half a second
    EXPECT_EQ(SERReceive(1, buf, 0), 0);

    // 0xC8 is 200, or -56 as a signed char; the result must be the unsigned value.
    peer.Send("\xC8");
    EXPECT_EQ(SERReceiveChar(1), 200);
    EXPECT_EQ(SERReceiveChar(1), 0);  // nothing came

    EXPECT_EQ(SERSend(1, "hello"), 0);
    ASSERT_TRUE(peer.WaitReceived(5));
    EXPECT_EQ(peer.Received(), "hello");
}

TEST(ByteIO, FirstUseOfInterfaceOneOpensItAtTheBoardsRate)
{
    PeerBoard board;
    EXPECT_EQ(SERBaud[1], 115200);
    EXPECT_EQ(SERBaud[2], 0);
    // 0 is the value before any interface has been used; after a close `SERType` is -1 instead.
    EXPECT_EQ(SERType, 0);
    EXPECT_EQ(SERSendChar(1, 'x'), 0);  // no SERInit before: the addressing rule opens it
    EXPECT_EQ(SERType, 1);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
}

TEST(ByteIO, SwitchingInterfacesReopensWithTheRecordedSettings)
{
    testkit::TempRoot root;
    PtyPeer board;
    PtyPeer gps([](unsigned char) { return std::string(); });
    LayRoot(root, "USB 1 Board\nUSB 2 Gps\n",
            DeviceLine(BOARD_ID, board.Path()) + DeviceLine("usb-Maker_Gps-if00", gps.Path()));
    // Both interfaces are initialised once so that each has its own rate recorded, 9600 and
    // 115200. The board comes last and is the open port when the descriptors are counted.
    ASSERT_EQ(SERInit(2, 9600, 0), 0);
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    const int before = testkit::OpenDescriptors();
    for (int round = 0; round < 20; ++round) {
        // Each send goes to the interface that is not current, so it has to switch ports first.
        // Twenty rounds make forty switches, and a descriptor lost at each would stand out clearly
        // in the count below.
        EXPECT_EQ(SERSendChar(2, 'g'), 0);
        EXPECT_EQ(SERType, 2);
        termios t{};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
        EXPECT_EQ(SERSendChar(1, 'b'), 0);
        EXPECT_EQ(SERType, 1);
    }
    EXPECT_EQ(testkit::OpenDescriptors(), before);
    ASSERT_TRUE(gps.WaitReceived(20));
    ASSERT_TRUE(board.WaitReceived(20));
    EXPECT_EQ(gps.Received(), std::string(20, 'g'));
    EXPECT_EQ(board.Received(), std::string(20, 'b'));
}

TEST(Close, WhenNothingIsOpenOpensAndClosesAgain)
{
    PeerBoard board;
    const int before = testkit::OpenDescriptors();
    // The close addresses interface 1 like any other operation, which opens it first. The
    // unchanged count shows that this descriptor is released again.
    EXPECT_EQ(SERClose(1), 0);
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before);
    EXPECT_EQ(SERClose(1), 0);  // and again: nothing left open
    EXPECT_EQ(testkit::OpenDescriptors(), before);
}

TEST(Probe, BoardAnsweringTheFirstReturn)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    EXPECT_EQ(SERCheck(1), 0);
    EXPECT_EQ(peer.Received(), "\r");
    // The probe has also read the prompt that answered it; left in the queue, it could pass for
    // the reply to the next command.
    EXPECT_EQ(Pending(), 0);
    EXPECT_EQ(SERType, 1);
}

TEST(Probe, StalePromptIsNotTakenForTheAnswer)
{
    // A prompt left unread by an earlier reply is waiting; the board's real
    // answer comes late. The probe must wait for that answer, so that it
    // cannot be read later as the next command's prompt.
    testkit::TempRoot root;
    // Set by the peer's callback and read by the test body, hence atomic.
    std::atomic<bool> answered{false};
    PtyPeer peer([&](unsigned char byte) {
        if (byte != '\r') return std::string();
        struct timespec ts {
            0, 30'000'000
        };
        nanosleep(&ts, nullptr);
        // Set after the 30 ms delay and before the prompt goes out. A probe satisfied by the stale
        // prompt would return while this is still false.
        answered = true;
        return std::string(">");
    });
    LayBoardAt(root, peer.Path());
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    peer.Send(">");
    // The stale prompt must be in the input queue before the probe starts, or the case would not
    // be tested.
    ASSERT_TRUE(testkit::WaitFor([] { return Pending() == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(SERCheck(1), 0);
    EXPECT_TRUE(answered);
    EXPECT_EQ(peer.Count('\r'), 1u);
}

TEST(Probe, BoardThatNeverSendsThePrompt)
{
    testkit::TempRoot root;
    // Answering at once with a wrong character keeps each try short, so the probe runs into its
    // limit of 1000 tries and not into the limit on silence.
    PtyPeer peer([](unsigned char byte) { return byte == '\r' ? std::string("?") : std::string(); });
    LayBoardAt(root, peer.Path());
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    // Taken with the port open, so the closing done by the failed probe shows as one descriptor
    // fewer.
    const int before = testkit::OpenDescriptors();
    EXPECT_EQ(SERCheck(1), 1);
    EXPECT_EQ(peer.Count('\r'), 1000u);
    EXPECT_EQ(SERType, -1);  // the failed probe closed the port
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before - 1);
    // The next operation opens it again with the recorded settings.
    EXPECT_EQ(SERSendChar(1, 'x'), 0);
    EXPECT_EQ(SERType, 1);
}

TEST(Probe, SilentBoardGivesUpAfterTenSecondsOfSilence)
{
    testkit::TempRoot root;
    // With no answer at all, each try lasts the full read timeout, and the limit on silence ends
    // the probe long before the limit on tries.
    PtyPeer peer([](unsigned char) { return std::string(); });
    LayBoardAt(root, peer.Path());
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    EXPECT_EQ(SERCheck(1), 1);
    // Half a second a try: about 20 tries, not 1000 (over eight minutes).
    EXPECT_GE(peer.Count('\r'), 15u);
    EXPECT_LE(peer.Count('\r'), 25u);
    EXPECT_EQ(SERType, -1);
}

TEST(Probe, HungUpLine)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    // Taken before the port is opened but with the peer's master open. After the hang-up both are
    // closed, which gives one fewer; a leaked port would bring the count back to this number.
    const int before = testkit::OpenDescriptors();
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    ASSERT_EQ(SERCheck(1), 0);
    peer.HangUp();
    EXPECT_EQ(SERCheck(1), 1);
    EXPECT_EQ(SERType, -1);
    EXPECT_EQ(testkit::OpenDescriptors(), before - 1);  // the peer's master is gone too
}

TEST(Flush, DiscardsWhatWasNotRead)
{
    PeerBoard board;
    PtyPeer& peer = board.peer;
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    peer.Send(">>>");
    // Waits until all three bytes are queued; a flush that ran earlier would leave later ones to
    // arrive after it.
    ASSERT_TRUE(testkit::WaitFor([] { return Pending() == 3; }, std::chrono::seconds(2)));
    EXPECT_EQ(SERFlush(1), 0);
    EXPECT_EQ(Pending(), 0);
}

// Run by OnePort below as the other program: holds interface 1 of the root it
// inherits until its standard input ends. Skipped when run on its own.
TEST(PortHolder, HoldsInterfaceOneWhenRunAsTheOtherProgram)
{
    if (std::getenv("TALVIK_TEST_HOLD_PORT") == nullptr) GTEST_SKIP() << "the other program of OnePort only";
    ASSERT_EQ(SERInit(1, 115200, 0), 0);
    std::puts("held");
    // Standard output is a pipe here and therefore fully buffered. Without the flush the parent
    // would not see `held` while this process waits below.
    std::fflush(stdout);
    char c = 0;
    // Blocks until the parent closes its end of the pipe; anything read before that is thrown
    // away.
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    SERClose(1);
}

TEST(OnePort, SecondProgramIsToldWhoHasThePortAndSendsNothing)
{
    PeerBoard board;
    std::error_code ec;
    // The test starts its own executable a second time, so the port is held by a separate process
    // with its own pid and name.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    testkit::Child::Options o;
    o.env = {"TALVIK_TEST_HOLD_PORT=1"};
    o.pipeStdin = true;
    testkit::Child holder({self, "--gtest_filter=PortHolder.*"}, o);
    // The child prints this only after its SERInit succeeded, so from here on the port is known to
    // be taken.
    ASSERT_NE(holder.ReadUntil("held", std::chrono::seconds(10)).find("held"), std::string::npos) << holder.Stderr();

    CaptureStderr();
    EXPECT_EQ(SERInit(1, 115200, 0), 1);
    // One message is expected for both calls: the probe after the failed open returns 1 without
    // printing another.
    EXPECT_EQ(SERCheck(1), 1);
    const std::string name = std::filesystem::path(self).filename().string().substr(0, 15);  // as the kernel keeps it
    EXPECT_EQ(GetCapturedStderr(), "error opening port: " + board.peer.Path() + " is in use by process " +
                                       std::to_string(holder.Pid()) + " (" + name + ")\n");
    EXPECT_EQ(board.peer.Received(), "") << "nothing reached the board";

    // Once the other program has let go, the port is ours.
    holder.CloseStdin();
    // Waiting for the exit makes sure the port has been released before it is opened here. The
    // status 0 also shows that the child's own checks passed.
    EXPECT_EQ(holder.Wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(SERInit(1, 115200, 0), 0);
    EXPECT_EQ(SERCheck(1), 0);
    // This single return comes from the probe just above; the refused attempts added nothing
    // before it.
    EXPECT_EQ(board.peer.Received(), "\r");
    // While we hold it, a program that opens the device without asking for the
    // lock is kept out (the exclusive flag does not bind root, the lock does).
    if (geteuid() != 0) {
        const int other = open(board.peer.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_LT(other, 0);
        if (other >= 0) close(other);
    }
    SERClose(1);
}
