/* improc_file.cpp - reading Netpbm files into image buffers and writing them.
 *
 * The reader takes the files other tools write: comments wherever the header
 * allows white space (each echoed), plain bitmaps with or without blanks
 * between their bits, and raw files whose maximum value is above 255, which
 * carry two bytes per sample, most significant first; of those the low 8
 * bits are stored, as for plain samples.
 *
 * It trusts nothing in the file: every count comes from the buffer
 * size (IP_WIDTH, IP_HEIGHT), never from the header alone, and every loop
 * that reads the file ends at its end, so a header that claims billions of
 * pixels costs no more than the bytes that are really there. The file is
 * read through a small buffer of its own for the header and plain samples;
 * raw grey and colour rows go straight from the kernel into the image. The
 * malformed-file rules are in improc.h. Depends on: the size globals
 * (improc.cpp), POSIX open/read/write, stdio for the messages.
 */
#include "improc.h"
#include "message_internal.h"

#include <algorithm>  // Required for: std::min, std::max
#include <climits>    // Required for: INT_MAX, INT_MIN
#include <cstdint>    // Required for: int64_t, uint32_t, uintptr_t
#include <cstdio>     // Required for: snprintf, EOF
#include <cstring>    // Required for: memcpy, memset
#include <memory>     // Required for: std::unique_ptr
#include <new>        // Required for: std::nothrow
#include <string>

#include <cerrno>    // Required for: errno, EINTR
#include <fcntl.h>   // Required for: open
#include <unistd.h>  // Required for: read, write, close

namespace {

constexpr const char* kMsgReadFailed = "!error: read file";
constexpr const char* kMsgBadCode = "bad image code";
constexpr const char* kMsgWriteFailed = "error: write file";
constexpr const char* kMsgNoSize = "error: write file: no image size (IPSetSize first)";

// A descriptor closed when it goes; Close() reports the result once.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || close(fd) == 0;
    }

  private:
    int fd_;
};

// read() until n bytes came, the file ended or it failed; the bytes read.
std::size_t ReadAll(int fd, unsigned char* dst, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = read(fd, dst + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) break;
        done += static_cast<std::size_t>(k);
    }
    return done;
}

bool WriteAll(int fd, const unsigned char* src, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        ssize_t k = write(fd, src + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

// A copy runs several times slower when its destination lies a few bytes
// past its source modulo a page (4K aliasing), and the kernel's copy between
// the page cache and user memory is no exception. Image buffers start
// anywhere and the header has any length, so a large transfer that would hit
// this goes through a bounce buffer half a page out of step with both sides.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kReadBounce = 32 * kPage;  // stays in the core's cache
// Each write into the page cache costs a good deal of its own: fewer, larger ones.
constexpr std::size_t kWriteBounce = 256 * kPage;

bool Aliased(std::uintptr_t to, std::uintptr_t from)
{
    std::uintptr_t d = (to - from) & (kPage - 1);
    return d != 0 && d < 64;
}

// A bounce buffer starting half a page from `offset` modulo a page, so that
// it is 2048 + d away from either side; null when there is no memory.
unsigned char* OutOfStep(std::unique_ptr<unsigned char[]>& bounce, std::size_t size, std::uint64_t offset)
{
    bounce.reset(new (std::nothrow) unsigned char[size + kPage]);
    if (!bounce) return nullptr;
    auto base = reinterpret_cast<std::uintptr_t>(bounce.get());
    return bounce.get() + ((static_cast<std::uintptr_t>(offset) + kPage / 2 - base) & (kPage - 1));
}

// The data of the file at file offset `offset` into dst.
std::size_t ReadAt(int fd, std::uint64_t offset, unsigned char* dst, std::size_t n)
{
    std::unique_ptr<unsigned char[]> bounce;
    unsigned char* b = nullptr;
    if (n >= 2 * kPage && Aliased(reinterpret_cast<std::uintptr_t>(dst), static_cast<std::uintptr_t>(offset)))
        b = OutOfStep(bounce, kReadBounce, offset);
    if (b == nullptr) return ReadAll(fd, dst, n);
    std::size_t done = 0;
    while (done < n) {
        std::size_t want = std::min(kReadBounce, n - done);
        std::size_t got = ReadAll(fd, b, want);
        std::memcpy(dst + done, b, got);
        done += got;
        if (got < want) break;
    }
    return done;
}

// src to the file at file offset `offset`.
bool WriteAt(int fd, std::uint64_t offset, const unsigned char* src, std::size_t n)
{
    std::unique_ptr<unsigned char[]> bounce;
    unsigned char* b = nullptr;
    if (n >= 2 * kPage && Aliased(static_cast<std::uintptr_t>(offset), reinterpret_cast<std::uintptr_t>(src)))
        b = OutOfStep(bounce, kWriteBounce, offset);
    if (b == nullptr) return WriteAll(fd, src, n);
    for (std::size_t done = 0; done < n;) {
        std::size_t chunk = std::min(kWriteBounce, n - done);
        std::memcpy(b, src + done, chunk);
        if (!WriteAll(fd, b, chunk)) return false;
        done += chunk;
    }
    return true;
}

bool IsSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The file as a stream of characters through a buffer of its own, which
// remembers where the file ended; large reads bypass the buffer.
class Input {
  public:
    explicit Input(int fd) : fd_(fd) {}
    bool ended = false;

    int Get()
    {
        if (pos_ == end_ && !Fill()) return EOF;
        return buf_[pos_++];
    }
    // Puts back what the last Get gave.
    void Unget(int c)
    {
        if (c != EOF) --pos_;
    }
    int SkipSpace()
    {
        int c = Get();
        while (IsSpace(c)) c = Get();
        return c;
    }
    // Up to n bytes into dst; fewer when the file ends.
    std::size_t Read(unsigned char* dst, std::size_t n)
    {
        std::size_t done = std::min(n, end_ - pos_);
        std::memcpy(dst, buf_ + pos_, done);
        pos_ += done;
        if (done < n) {
            std::size_t got = ReadAt(fd_, offset_, dst + done, n - done);
            offset_ += got;
            done += got;
        }
        if (done < n) ended = true;
        return done;
    }
    // Drops n bytes; false when the file ends first.
    bool Skip(std::int64_t n)
    {
        while (n > 0) {
            if (pos_ == end_ && !Fill()) return false;
            auto k = static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(end_ - pos_)));
            pos_ += k;
            n -= static_cast<std::int64_t>(k);
        }
        return true;
    }

  private:
    bool Fill()
    {
        ssize_t k = 0;
        do k = ended ? 0 : read(fd_, buf_, sizeof buf_);
        while (k < 0 && errno == EINTR);
        pos_ = 0;
        end_ = (k > 0) ? static_cast<std::size_t>(k) : 0;
        offset_ += end_;
        ended = end_ == 0;
        return !ended;
    }

    int fd_;
    unsigned char buf_[8192];
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t offset_ = 0;  // file offset of the end of the buffered bytes
};

// The comment whose "#" was just read, echoed with its "#" up to its line
// end and a line feed. A line feed ends it, as does the end of the file or a
// carriage return not followed by a line feed; a carriage return before the
// line feed is echoed with the line.
void EchoComment(Input& in)
{
    std::string line = "#";
    for (int c = in.Get(); c != '\n' && c != EOF; c = in.Get()) {
        if (c == '\r') {
            int next = in.Get();
            if (next == '\n')
                line += '\r';
            else
                in.Unget(next);
            break;
        }
        line += static_cast<char>(c);
    }
    line += '\n';
    talvik::TalvikMessage(talvik::kMessageNote, line.c_str());
}

// Passes over the white space and comments of the header (a "#" where white
// space may stand starts a comment); the character after them is put back.
void SkipHeaderSpace(Input& in)
{
    int c = in.SkipSpace();
    while (c == '#') {
        EchoComment(in);
        c = in.SkipSpace();
    }
    in.Unget(c);
}

// A decimal number after optional white space and sign, as far as its digits
// go. `low` is the number modulo 2^32 (its low bits are exact however long
// it is) and `value` the number saturated to the int range. False when
// there is no digit.
struct Number {
    int value = 0;
    std::uint32_t low = 0;
};

bool ReadNumber(Input& in, Number& n)
{
    int c = in.SkipSpace();
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        c = in.Get();
    }
    if (c < '0' || c > '9') {
        in.Unget(c);
        return false;
    }
    std::int64_t value = 0;
    std::uint32_t low = 0;
    for (; c >= '0' && c <= '9'; c = in.Get()) {
        int digit = c - '0';
        low = low * 10U + static_cast<std::uint32_t>(digit);
        value = std::min<std::int64_t>(value * 10 + digit, std::int64_t{INT_MAX} + 1);
    }
    in.Unget(c);
    if (negative) {
        low = 0U - low;
        value = -value;
    }
    n.value = static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
    n.low = low;
    return true;
}

// One raster row of a file `fileWidth` pixels wide into `row` (the first
// `cols` pixels are kept, `spp` samples each); false when the raster ended
// (the samples not given are then left for the caller to clear).
// `done` says how many samples of the row were stored.
bool ReadPlainRow(Input& in, std::int64_t fileWidth, int cols, int spp, unsigned char* row, std::int64_t& done)
{
    const std::int64_t samples = fileWidth * spp;
    const std::int64_t kept = std::int64_t{cols} * spp;
    Number n;
    for (std::int64_t k = 0; k < samples; ++k) {
        if (!ReadNumber(in, n)) return false;
        if (k < kept) {
            row[k] = static_cast<unsigned char>(n.low);
            done = k + 1;
        }
    }
    return true;
}

// A plain bitmap row: every digit is one pixel, with or without white space
// between them (0 white, any other digit black); anything else ends the raster.
bool ReadPlainBitRow(Input& in, std::int64_t fileWidth, int cols, unsigned char* row, std::int64_t& done)
{
    for (std::int64_t x = 0; x < fileWidth; ++x) {
        int c = in.SkipSpace();
        if (c < '0' || c > '9') {
            in.Unget(c);
            return false;
        }
        if (x < cols) {
            row[x] = (c == '0') ? 255 : 0;
            done = x + 1;
        }
    }
    return true;
}

bool ReadRawBitRow(Input& in, std::int64_t fileWidth, int cols, unsigned char* row, std::int64_t& done)
{
    const std::int64_t bytes = (fileWidth + 7) / 8;
    for (std::int64_t k = 0; k < bytes; ++k) {
        int c = in.Get();
        if (c == EOF) return false;
        for (int bit = 0; bit < 8; ++bit) {
            std::int64_t x = 8 * k + bit;
            if (x < cols && x < fileWidth) {
                row[x] = ((c >> (7 - bit)) & 1) ? 0 : 255;
                done = x + 1;
            }
        }
    }
    return true;
}

bool ReadRawRow(Input& in, std::int64_t fileWidth, int cols, int spp, unsigned char* row, std::int64_t& done)
{
    const auto kept = static_cast<std::size_t>(cols) * spp;
    std::size_t got = in.Read(row, kept);
    done = static_cast<std::int64_t>(got);
    return got == kept && in.Skip((fileWidth - cols) * spp);
}

// A raw row of two-byte samples, most significant byte first: the low byte of
// each is stored. A sample cut in half by the file's end is not stored.
bool ReadWideRow(Input& in, std::int64_t fileWidth, int cols, int spp, unsigned char* row, std::int64_t& done)
{
    const auto kept = static_cast<std::size_t>(cols) * spp;
    unsigned char pairs[16384];
    std::size_t k = 0;
    while (k < kept) {
        const std::size_t want = std::min(kept - k, sizeof pairs / 2);
        const std::size_t got = in.Read(pairs, 2 * want);
        for (std::size_t j = 0; j < got / 2; ++j) row[k + j] = pairs[2 * j + 1];
        k += got / 2;
        done = static_cast<std::int64_t>(k);
        if (got < 2 * want) return false;
    }
    return in.Skip((fileWidth - cols) * spp * 2);
}

// How the raster is written: the kind (1 bitmap, 2 grey, 3 colour), plain or
// raw, and for raw grey and colour the bytes of a sample (1 or 2).
struct Format {
    int kind;
    bool plain;
    int sampleBytes;
};

// Reads the raster into the buffer and clears every sample the file did not give.
void ReadRaster(Input& in, const Format& f, int fileWidth, int fileHeight, unsigned char* img)
{
    const int spp = (f.kind == 3) ? 3 : 1;
    const int width = std::max(IP_WIDTH, 0);
    const int height = std::max(IP_HEIGHT, 0);
    const auto rowBytes = static_cast<std::size_t>(width) * spp;
    const int cols = std::min(std::max(fileWidth, 0), width);
    const int rows = (cols > 0) ? std::min(std::max(fileHeight, 0), height) : 0;

    if (!f.plain && f.kind != 1 && f.sampleBytes == 1 && fileWidth == width && rows > 0) {
        // Rows as wide as the buffer lie back to back in the file and in the buffer.
        std::size_t want = rowBytes * static_cast<std::size_t>(rows);
        std::size_t got = in.Read(img, want);
        std::memset(img + got, 0, rowBytes * height - got);
        return;
    }
    int y = 0;
    for (; y < rows; ++y) {
        unsigned char* row = img + rowBytes * y;
        std::int64_t done = 0;
        bool more = false;
        if (f.kind == 1)
            more = f.plain ? ReadPlainBitRow(in, fileWidth, cols, row, done)
                           : ReadRawBitRow(in, fileWidth, cols, row, done);
        else if (f.plain)
            more = ReadPlainRow(in, fileWidth, cols, spp, row, done);
        else
            more = (f.sampleBytes == 2) ? ReadWideRow(in, fileWidth, cols, spp, row, done)
                                        : ReadRawRow(in, fileWidth, cols, spp, row, done);
        std::memset(row + done, 0, rowBytes - static_cast<std::size_t>(done));
        if (!more) {
            ++y;
            break;
        }
    }
    std::memset(img + rowBytes * y, 0, rowBytes * (height - y));
}

int WriteNetpbm(const char* filename, int magic, const unsigned char* data, int bytes)
{
    // A 0 x 0 image is no file that other tools read: nothing is written.
    if (IP_WIDTH <= 0 || IP_HEIGHT <= 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, kMsgNoSize);
        return -1;
    }
    Descriptor fd(open(filename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, kMsgWriteFailed);
        return -1;
    }
    char header[64];
    int length = std::snprintf(header, sizeof header, "P%d\n%d %d\n255\n", magic, IP_WIDTH, IP_HEIGHT);
    const auto n = static_cast<std::size_t>(std::max(bytes, 0));
    const unsigned char end[1] = {'\n'};
    bool ok = WriteAll(fd.Get(), reinterpret_cast<const unsigned char*>(header), static_cast<std::size_t>(length));
    ok = ok && WriteAt(fd.Get(), static_cast<std::uint64_t>(length), data, n);
    ok = ok && WriteAll(fd.Get(), end, 1);
    // A full disk can show up as late as the close.
    ok = fd.Close() && ok;
    if (!ok) {
        talvik::TalvikMessageLine(talvik::kMessageFault, kMsgWriteFailed);
        return -1;
    }
    return 0;
}

}  // namespace

int IPReadFile(const char* filename, unsigned char* img)
{
    Descriptor fd(open(filename, O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        talvik::TalvikMessageLine(talvik::kMessageFault, kMsgReadFailed);
        return -1;
    }
    Input in(fd.Get());

    // The magic word: two characters (the first may be any), ended by white
    // space, a comment that follows it directly ("P5#...") or the end of the
    // file. Anything else is no image file and is refused at once, before
    // more of it is read (a device such as /dev/zero never ends a word).
    char magic[3] = {};
    int length = 0;
    int c = in.SkipSpace();
    for (; length < 2 && c != EOF && !IsSpace(c) && (length == 0 || c != '#'); c = in.Get())
        magic[length++] = static_cast<char>(c);
    const bool ended = c == EOF || IsSpace(c) || c == '#';
    in.Unget(c);  // the white space or comment after the word is the header's
    int code = (length >= 2) ? static_cast<unsigned char>(magic[1]) - '0' : 0;
    talvik::TalvikMessagef(talvik::kMessageNote, "image code %d\n", code);
    const bool plain = code < 4;
    if (code > 3) code -= 3;
    if (code < 1 || code > 3 || !ended) {
        talvik::TalvikMessageLine(talvik::kMessageFault, kMsgBadCode);
        return -1;
    }
    const int kind = code;

    // Width, height and (not for bitmaps) the maximum value, each after any
    // white space and comments; the first one that is missing ends the header,
    // and an incomplete header gives no raster.
    int fields[3] = {0, 0, 0};
    const int count = (kind == 1) ? 2 : 3;
    bool complete = true;
    for (int k = 0; k < count && complete; ++k) {
        Number n;
        SkipHeaderSpace(in);
        complete = ReadNumber(in, n);
        if (complete) fields[k] = n.value;
    }
    const int width = fields[0];
    const int height = fields[1];
    if (complete && !plain) {
        // The one white-space character before the raster; a comment right
        // after the last number stands for it.
        if (in.Get() == '#') EchoComment(in);
    } else if (complete) {
        SkipHeaderSpace(in);  // comments before the first sample
    }
    talvik::TalvikMessagef(talvik::kMessageNote, "Read %s file %s: W%d H%d\n", magic, filename, width, height);

    const Format format{kind, plain, (!plain && kind != 1 && fields[2] > 255) ? 2 : 1};
    ReadRaster(in, format, complete ? width : 0, complete ? height : 0, img);
    return kind;
}

int IPWriteFile(const char* filename, const unsigned char* img)
{
    return WriteNetpbm(filename, 6, img, IP_SIZE);
}

int IPWriteFileGray(const char* filename, const unsigned char* gray)
{
    return WriteNetpbm(filename, 5, gray, IP_PIXELS);
}
