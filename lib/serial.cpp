// serial.cpp - the current port: opening, line settings, byte I/O, the probe.
//
// One device is open at a time (`fd`, `SERType`); every byte operation first
// addresses its interface, re-opening with the settings recorded for it.
// Depends on: serial_paths.cpp (the path scan), the Linux terminal interface.
#include <fcntl.h>          // Required for: open and its flags
#include <sys/file.h>       // Required for: flock, one program per port
#include <sys/ioctl.h>      // Required for: TIOCEXCL, TIOCNXCL
#include <sys/stat.h>       // Required for: fstat, the port's inode in /proc/locks
#include <sys/sysmacros.h>  // Required for: makedev
#include <termios.h>        // Required for: tcgetattr, tcsetattr, cfset*speed, tcflush
#include <unistd.h>         // Required for: read, write, close

#include <algorithm>  // Required for: std::min
#include <atomic>     // Required for: the interrupt flag
#include <cerrno>     // Required for: errno
#include <chrono>     // Required for: the probe's silence limit and the pauses
#include <cstring>    // Required for: strnlen, memcpy
#include <ctime>      // Required for: nanosleep
#include <fstream>    // Required for: /proc/locks and the holder's name
#include <sstream>    // Required for: the fields of a /proc/locks line
#include <string>     // Required for: std::string

#include "serial.h"
#include "message_internal.h"
#include "clock_internal.h"
#include "serial_internal.h"
#include "serial_interrupt_internal.h"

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
// Once a caller may interrupt (SERAllowInterrupt), the timed reads of an
// exchange wait in slices this long, so that an interrupt ends them soon; a
// slice that ends without a byte changes nothing.
constexpr long kSliceTenths = 1;
std::atomic<bool> gInterruptible{false};
std::atomic<bool> gInterrupted{false};
// Set from signal handlers: only a lock-free store is safe there.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<talvik::SERWatchCall> gWatch{nullptr};
// How much longer than its first answer took a probe waits for the answers
// owed to its later carriage returns.
constexpr std::chrono::milliseconds kProbeOwedMargin{100};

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
    // Of the library's clock: shorter in real time when a simulated board runs fast.
    const auto span = talvik::ClockLinePause(std::chrono::microseconds(microseconds));
    const auto end = Clock::now() + span;
    constexpr long kSpinUs = 100;
    const long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(span).count());
    if (us > kSpinUs) {
        timespec ts{(us - kSpinUs) / 1000000, ((us - kSpinUs) % 1000000) * 1000};
        nanosleep(&ts, nullptr);
    }
    while (Clock::now() < end) {
    }
}

using Clock = std::chrono::steady_clock;

// The current port's wait for a first byte (VTIME), in tenths of a second, as last set.
constexpr cc_t kUnknownTenths = 255;
cc_t ReadTenths = kUnknownTenths;

void SetReadTimeout(cc_t tenths)
{
    if (fd < 0 || tenths == ReadTenths) return;
    termios tty{};
    if (tcgetattr(fd, &tty) != 0) return;
    tty.c_cc[VTIME] = tenths;
    if (tcsetattr(fd, TCSANOW, &tty) == 0) ReadTenths = tenths;
}

// One read of at most `size` bytes of the current port, waiting until
// `deadline` for the first (to the next tenth of a second): the count, 0 at the
// deadline, -1 when the line is gone or no port is open. The waits are the
// line's own timed reads, as every other read of the port.
int ReadBefore(uint8_t* buffer, size_t size, Clock::time_point deadline)
{
    for (bool silentSlice = false;; silentSlice = true) {
        if (silentSlice) {
            const talvik::SERWatchCall watch = gWatch.load(std::memory_order_relaxed);
            if (watch != nullptr && watch()) gInterrupted.store(true, std::memory_order_relaxed);
        }
        if (fd < 0 || gInterrupted.load(std::memory_order_relaxed)) return -1;
        const auto start = Clock::now();
        const auto left = std::chrono::ceil<std::chrono::duration<long, std::deci>>(deadline - start).count();
        const long most = gInterruptible.load(std::memory_order_relaxed) ? kSliceTenths : kLineReadTenths;
        const auto tenths = static_cast<cc_t>(std::clamp<long>(left, 0, most));
        SetReadTimeout(tenths);
        const ssize_t n = read(fd, buffer, size);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (tenths == 0) return 0;
        // A timed read that ends at once with nothing: the line has hung up.
        if (Clock::now() - start < std::chrono::milliseconds(50)) return -1;
    }
}

// One byte of the current port, waiting at most the line's read time-out.
bool ReadByte(unsigned char* byte)
{
    return read(fd, byte, 1) == 1;
}

// The process holding a flock on the open port, from /proc/locks; 0 when unknown.
int LockHolder(const char* path)
{
    struct stat st {};
    if ((fd >= 0 ? fstat(fd, &st) : stat(path, &st)) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF"
        std::istringstream words(line);
        std::string number, kind, mode, access, file;
        int pid = 0;
        if (!(words >> number >> kind >> mode >> access >> pid >> file) || kind != "FLOCK") continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (inode == st.st_ino && makedev(major, minor) == st.st_dev && pid != getpid()) return pid;
    }
    return 0;
}

// Says that `path` is taken by another program, and by which one where known.
void ReportInUse(const char* path, int holder)
{
    std::string name;
    if (holder > 0) std::getline(std::ifstream("/proc/" + std::to_string(holder) + "/comm"), name);
    if (holder > 0)
        talvik::TalvikMessagef(talvik::kMessageError, "error opening port: %s is in use by process %d (%s)\n", path,
                               holder, name.c_str());
    else
        talvik::TalvikMessagef(talvik::kMessageError, "error opening port: %s is in use by another program\n", path);
}

// One program per port: two programs reading one board would each get the
// other's replies. The advisory lock names the holder; TIOCEXCL keeps out
// openers that do not lock (it does not bind root, the lock does).
bool ClaimPort(const char* path)
{
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) return true;  // a device without locks: nothing to learn
        ReportInUse(path, LockHolder(path));
        close(fd);
        fd = -1;
        return false;
    }
    (void)ioctl(fd, TIOCEXCL);
    return true;
}

// Lets go of the current port. The exclusive flag outlives this descriptor
// while another holds the device open (boardsim's pty), so it is cleared first.
void ReleasePort()
{
    if (fd < 0) return;
    (void)ioctl(fd, TIOCNXCL);
    close(fd);
    fd = -1;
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
    ReleasePort();
    // Close-on-exec: the shells that OSExecute starts have no business holding the port.
    fd = fits ? open(path, O_RDWR | O_NOCTTY | O_SYNC | O_CLOEXEC) : -1;
    if (fd < 0 && errno == EBUSY) {
        ReportInUse(path, LockHolder(path));  // held exclusively: nothing is sent
        return 1;
    }
    if (fd < 0) {
        talvik::TalvikMessage(talvik::kMessageError, "error opening port\n");
        return 1;
    }
    if (!ClaimPort(path)) return 1;
    ReadTenths = kUnknownTenths;
    const Rate* rate = nullptr;
    for (const Rate& r : kRates)
        if (r.baud == baud) rate = &r;
    if (rate == nullptr) {
        talvik::TalvikMessage(talvik::kMessageFault, "invalid baud rate!!!\n");
        return 1;
    }
    (void)SERSet_interface_attribs(fd, static_cast<int>(rate->constant), 0, handshake);
    SERSet_blocking(fd, 0);
    ReadTenths = kLineReadTenths;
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
    SetReadTimeout(kLineReadTenths);
    ssize_t count = read(fd, buffer, static_cast<size_t>(size));
    return (count > 0) ? static_cast<int>(count) : 0;
}

int SERReceiveChar(int interface)
{
    if (!Address(interface)) return 0;
    SetReadTimeout(kLineReadTenths);
    unsigned char byte = 0;
    return ReadByte(&byte) ? byte : 0;
}

int talvik::SERSendAll(int interface, const uint8_t* bytes, size_t size)
{
    if (!Address(interface)) return 1;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    return 0;
}

int talvik::SERReceiveBefore(int interface, uint8_t* buffer, size_t size,
                             std::chrono::steady_clock::time_point deadline)
{
    if (!Address(interface) || size == 0) return -1;
    return ReadBefore(buffer, size, deadline);
}

int talvik::SERProbe(int interface, std::chrono::milliseconds allowance, Clock::time_point deadline,
                     talvik::LineOwed* owed)
{
    const auto silence = talvik::ClockLineSpan(allowance);
    if (!Address(interface)) return 1;
    talvik::LineOwed none;
    talvik::LineOwed& debt = owed != nullptr ? *owed : none;
    // Only an answer to this probe counts. With nothing owed, whatever has come
    // is no answer to anything: flushed. What is owed is read off instead: a
    // late prompt or reply would pass for the board's answer and push the real
    // one into the next command's reply.
    if (fd >= 0 && !debt.Any()) tcflush(fd, TCIFLUSH);
    // What is coming of it (the rest of a reply) is read off before a carriage
    // return adds to it, until the line is quiet for a moment.
    const auto quiet = std::min<Clock::duration>(talvik::ClockLineSpan(kProbeOwedMargin), silence);
    for (unsigned char byte = 0; debt.Any() && ReadBefore(&byte, 1, std::min(Clock::now() + quiet, deadline)) == 1;)
        (void)debt.Pay(byte);
    // A read waits at most the line's half second, and no longer than the allowance.
    const auto tryWait = std::min<Clock::duration>(std::chrono::milliseconds(kLineReadTenths * 100), silence);
    const auto firstReturn = Clock::now();
    auto lastReturn = firstReturn;
    auto lastByte = firstReturn;
    int returns = 0;
    bool prompt = false;
    for (int tries = 0; tries < kProbeTries && !prompt; ++tries) {
        if (SERSendChar(interface, kCarriageReturn) == 0) {
            ++returns;
            lastReturn = Clock::now();
        }
        Pause(kProbePauseUs);
        unsigned char byte = 0;
        if (ReadBefore(&byte, 1, std::min({Clock::now() + tryWait, lastByte + silence, deadline})) == 1) {
            // What was owed comes first, in order; then the first prompt is this probe's.
            if (debt.Any())
                (void)debt.Pay(byte);
            else
                prompt = byte == kPrompt;
            lastByte = Clock::now();
        } else if (fd < 0 || gInterrupted.load(std::memory_order_relaxed) || Clock::now() - lastByte >= silence ||
                   Clock::now() >= deadline) {
            break;  // a silent board (unpowered behind its adapter) would freeze us for minutes
        }
    }
    if (!prompt) {
        debt.OweReturns(returns);
        (void)SERClose(interface);  // the next operation opens it anew
        return 1;
    }
    // A slow board still owes the answers to the later returns of this probe:
    // each would be read as the prompt of the next command. They are waited for
    // as long as the first one took (it may answer the first return); a board
    // that lost some (it was starting up) is let off them after that.
    const auto took = lastByte - firstReturn;
    const auto owedBy = lastReturn + std::min<Clock::duration>(took, talvik::ClockLineSpan(talvik::kSerProbeSilence)) +
                        kProbeOwedMargin;
    int ownOwed = returns - 1;
    while (ownOwed > 0) {
        unsigned char byte = 0;
        if (ReadBefore(&byte, 1, std::min(owedBy, deadline)) != 1) break;
        if (byte == kPrompt) --ownOwed;
    }
    if (ownOwed > 0 && (deadline < owedBy || fd < 0 || gInterrupted.load(std::memory_order_relaxed))) {
        // Cut short with prompts still owed: the next probe must not take one for its answer.
        debt.OweReturns(ownOwed);
        (void)SERClose(interface);
        return 1;
    }
    SetReadTimeout(kLineReadTenths);
    (void)SERFlush(interface);
    return 0;
}

void talvik::SERAllowInterrupt()
{
    gInterruptible.store(true, std::memory_order_relaxed);
}

void talvik::SERInterrupt(bool on)
{
    gInterrupted.store(on, std::memory_order_relaxed);
}

bool talvik::SERInterrupted()
{
    return gInterrupted.load(std::memory_order_relaxed);
}

void talvik::SERWatch(SERWatchCall watch)
{
    gWatch.store(watch, std::memory_order_relaxed);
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
    ReleasePort();
    return 0;
}
