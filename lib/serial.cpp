// serial.cpp - the current port: opening, line settings, byte I/O, the probe.
//
// One device is open at a time (`fd`, `SERType`); every byte operation first
// addresses its interface, re-opening with the settings recorded for it.
// Depends on: serial_paths.cpp (the path scan), the Linux terminal interface.
#include <fcntl.h>    // Required for: open and its flags
#include <termios.h>  // Required for: tcgetattr, tcsetattr, cfset*speed, tcflush
#include <unistd.h>   // Required for: read, write, close

#include <chrono>   // Required for: the probe's silence limit and the pauses
#include <cstring>  // Required for: strnlen, memcpy
#include <ctime>    // Required for: nanosleep

#include "serial.h"
#include "message_internal.h"
#include "serial_internal.h"

// Interface 1 is the I/O board's: its rate is recorded from the start, so that
// a first operation without SERInit does not open it at rate 0 (a hang-up).
int SERBaud[SER_INTERFACES] = {0, 115200, 0, 0, 0};
int SERHandshake[SER_INTERFACES] = {0, 0, 0, 0, 0};
int SERType = 0;
int fd = -1;

namespace {

constexpr size_t kPathBuffer = 100;
constexpr int kProbeTries = 1000;
constexpr unsigned char kPrompt = '>';
constexpr char kCarriageReturn = '\r';
constexpr long kProbePauseUs = 10;
constexpr long kFlushPauseUs = 3000;
constexpr cc_t kLineReadTenths = 5;  // VTIME: each read waits at most 0.5 s

struct Rate {
    int baud;
    speed_t constant;
};
constexpr Rate kRates[] = {
    {0, B0},         {50, B50},       {75, B75},         {110, B110},       {134, B134},
    {150, B150},     {200, B200},     {300, B300},       {600, B600},       {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

const char* const USB_PATHS[] = {nullptr, USBPATH1, USBPATH2, USBPATH3, USBPATH4};

bool ValidInterface(int interface)
{
    return interface >= 1 && interface <= 4;
}

// Makes `interface` the current port, re-opening it with its recorded settings
// when another one is current. False for numbers outside 1 to 4: their
// operations do nothing (SERInit has reported the number).
bool Address(int interface)
{
    if (interface != SERType) {
        if (ValidInterface(interface))
            (void)SERInit(interface, SERBaud[interface], SERHandshake[interface]);
        else
            (void)SERInit(interface, 0, 0);
    }
    return ValidInterface(interface);
}

// The pauses are short and on every exchange's path: the kernel's timer slack
// (about 50 us) would add more than the probe's whole pause. Sleep for all but
// the last stretch, then wait out the rest on the clock.
void Pause(long microseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::microseconds(microseconds);
    constexpr long kSpinUs = 100;
    if (microseconds > kSpinUs) {
        timespec ts{0, (microseconds - kSpinUs) * 1000};
        nanosleep(&ts, nullptr);
    }
    while (Clock::now() < end) {
    }
}

// One byte of the current port, waiting at most the line's read time-out.
bool ReadByte(unsigned char* byte)
{
    return read(fd, byte, 1) == 1;
}

// The current port's wait for a first byte, in tenths of a second (VTIME).
void SetReadTimeout(cc_t tenths)
{
    termios tty{};
    if (fd < 0 || tcgetattr(fd, &tty) != 0) return;
    tty.c_cc[VTIME] = tenths;
    (void)tcsetattr(fd, TCSANOW, &tty);
}

}  // namespace

int SERSet_interface_attribs(int descriptor, int speed, int parity, int handshake)
{
    (void)handshake;  // recorded per interface; no flow control is switched on
    termios tty{};
    if (tcgetattr(descriptor, &tty) != 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, "error from tcgetattr");
        return -1;
    }
    cfsetospeed(&tty, static_cast<speed_t>(speed));
    cfsetispeed(&tty, static_cast<speed_t>(speed));

    tty.c_cflag = (tty.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    tty.c_cflag |= CLOCAL | CREAD;
    tty.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    tty.c_cflag |= static_cast<tcflag_t>(parity);
    tty.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    // A hardware flow control flag left by an earlier user would stop all output.
    tty.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);

    tty.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | IXON | IXOFF | IXANY);
    // Every byte as the board sent it: a 13 in a reply must not arrive as 10,
    // nor a byte above 127 lose its top bit or come doubled as a parity mark.
    tty.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IUCLC);

    tty.c_lflag = 0;
    tty.c_oflag = 0;
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = kLineReadTenths;
    if (tcsetattr(descriptor, TCSANOW, &tty) != 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, "error from tcsetattr");
        return -1;
    }
    return 0;
}

void SERSet_blocking(int descriptor, int should_block)
{
    termios tty{};
    if (tcgetattr(descriptor, &tty) != 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, "error from tggetattr");
        return;
    }
    tty.c_cc[VMIN] = (should_block != 0) ? 1 : 0;
    tty.c_cc[VTIME] = 5;
    (void)tcsetattr(descriptor, TCSANOW, &tty);
}

int SERInit(int interface, int baud, int handshake)
{
    if (SERPathInit != 1) (void)SERGetPaths();
    if (!ValidInterface(interface)) {
        talvik::TalvikMessagef(talvik::kMessageError, "incorrect interface, %d invalid\n", interface);
        return 1;
    }
    // A path of 100 characters or more is refused rather than cut: a cut path
    // could name another device.
    char path[kPathBuffer];
    const size_t length = strnlen(USB_PATHS[interface], SER_PATH_SIZE);
    const bool fits = length < kPathBuffer;
    if (fits) std::memcpy(path, USB_PATHS[interface], length + 1);
    SERType = interface;
    SERBaud[interface] = baud;
    SERHandshake[interface] = handshake;

    // Only one port is open at a time: let go of the earlier one, or every
    // switch of interface and every failed probe would leak a descriptor.
    if (fd >= 0) close(fd);
    // Close-on-exec: the shells that OSExecute starts have no business holding the port.
    fd = fits ? open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC) : -1;
    if (fd < 0) {
        talvik::TalvikMessage(talvik::kMessageError, "error opening port\n");
        return 1;
    }
    const Rate* rate = nullptr;
    for (const Rate& r : kRates)
        if (r.baud == baud) rate = &r;
    if (rate == nullptr) {
        talvik::TalvikMessage(talvik::kMessageFault, "invalid baud rate!!!\n");
        return 1;
    }
    (void)SERSet_interface_attribs(fd, static_cast<int>(rate->constant), 0, handshake);
    SERSet_blocking(fd, 0);
    return 0;
}

int SERSendChar(int interface, char c)
{
    if (!Address(interface)) return 1;
    return (write(fd, &c, 1) == 1) ? 0 : 1;
}

int SERSend(int interface, const char* text)
{
    if (text == nullptr) return 0;
    for (const char* p = text; *p != '\0'; ++p) (void)SERSendChar(interface, *p);
    return 0;
}

int SERReceive(int interface, unsigned char* buffer, int size)
{
    if (!Address(interface) || buffer == nullptr || size < 1) return 0;
    ssize_t count = read(fd, buffer, static_cast<size_t>(size));
    return (count > 0) ? static_cast<int>(count) : 0;
}

int SERReceiveChar(int interface)
{
    if (!Address(interface)) return 0;
    unsigned char byte = 0;
    return ReadByte(&byte) ? byte : 0;
}

int talvik::SERProbe(int interface, std::chrono::milliseconds silence)
{
    if (!Address(interface)) return 1;
    // Only an answer to this probe counts: a prompt left unread by an earlier
    // reply would pass for the board's answer and push the real one into the
    // next command's reply.
    if (fd >= 0) tcflush(fd, TCIFLUSH);
    // An allowance shorter than one read of the line shortens the reads for
    // this probe (the line's own time-out comes back before any other read).
    const auto tenths = (silence.count() + 99) / 100;
    const bool shortReads = tenths < kLineReadTenths;
    if (shortReads) SetReadTimeout(static_cast<cc_t>(tenths < 1 ? 1 : tenths));
    using Clock = std::chrono::steady_clock;
    auto lastByte = Clock::now();
    for (int tries = 0; tries < kProbeTries; ++tries) {
        (void)SERSendChar(interface, kCarriageReturn);
        Pause(kProbePauseUs);
        unsigned char byte = 0;
        if (ReadByte(&byte)) {
            if (byte == kPrompt) {
                if (shortReads) SetReadTimeout(kLineReadTenths);
                (void)SERFlush(interface);
                return 0;
            }
            lastByte = Clock::now();
        } else if (Clock::now() - lastByte >= silence) {
            break;  // a silent board (unpowered behind its adapter) would freeze us for minutes
        }
    }
    (void)SERClose(interface);  // the next operation opens it anew, with the line's own time-out
    return 1;
}

int SERCheck(int interface)
{
    return talvik::SERProbe(interface, talvik::kSerProbeSilence);
}

int SERFlush(int interface)
{
    if (!Address(interface)) return 0;
    Pause(kFlushPauseUs);
    if (fd >= 0) tcflush(fd, TCIOFLUSH);
    return 0;
}

int SERClose(int interface)
{
    if (!Address(interface)) return 0;
    SERType = -1;
    if (fd >= 0) close(fd);
    fd = -1;
    return 0;
}
