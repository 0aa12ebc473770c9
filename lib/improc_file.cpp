/* improc_file.cpp - reading Netpbm files into image buffers and writing them.
 *
 * The reader trusts nothing in the file: every count comes from the buffer
 * size (IP_WIDTH, IP_HEIGHT), never from the header alone, and every loop
 * that reads the file ends at its end, so a header that claims billions of
 * pixels costs no more than the bytes that are really there. Raw grey and
 * colour rows go straight into the buffer with fread. The malformed-file
 * rules are in improc.h. Depends on: the size globals (improc.cpp), stdio.
 */
#include "improc.h"

#include <algorithm>  // Required for: std::min, std::max
#include <climits>    // Required for: INT_MAX, INT_MIN
#include <cstdint>    // Required for: int64_t, uint32_t
#include <cstdio>     // Required for: FILE, fopen, getc_unlocked, fread, fwrite, printf
#include <cstring>    // Required for: memset
#include <memory>     // Required for: std::unique_ptr

namespace {

constexpr const char* MSG_READ_FAILED = "!error: read file";
constexpr const char* MSG_BAD_CODE = "bad image code";
constexpr const char* MSG_WRITE_FAILED = "error: write file";
constexpr int MAGIC_MAX = 99;  // characters of the magic word kept

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

bool IsSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The file as a stream of characters that remembers where it ended.
struct Input {
    FILE* f;
    bool ended = false;

    int Get()
    {
        int c = getc_unlocked(f);
        if (c == EOF) ended = true;
        return c;
    }
    void Unget(int c)
    {
        if (c != EOF) std::ungetc(c, f);
    }
    int SkipSpace()
    {
        int c = Get();
        while (IsSpace(c)) c = Get();
        return c;
    }
};

// A decimal number after optional white space and sign, as far as its digits
// go. `low` is the number modulo 2^32 (its low bits are exact however long
// it is), `value` the number saturated to the int range, `nonzero` whether
// any digit is not 0. False when there is no digit.
struct Number {
    int value = 0;
    std::uint32_t low = 0;
    bool nonzero = false;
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
    bool nonzero = false;
    for (; c >= '0' && c <= '9'; c = in.Get()) {
        int digit = c - '0';
        low = low * 10U + static_cast<std::uint32_t>(digit);
        value = std::min<std::int64_t>(value * 10 + digit, std::int64_t{INT_MAX} + 1);
        nonzero = nonzero || digit != 0;
    }
    in.Unget(c);
    if (negative) {
        low = 0U - low;
        value = -value;
    }
    n.value = static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
    n.low = low;
    n.nonzero = nonzero;
    return true;
}

// Reads and drops `count` bytes; false when the file ends first.
bool SkipBytes(Input& in, std::int64_t count)
{
    unsigned char scratch[4096];
    while (count > 0) {
        auto want = static_cast<std::size_t>(std::min<std::int64_t>(count, sizeof scratch));
        std::size_t got = std::fread(scratch, 1, want, in.f);
        if (got < want) {
            in.ended = true;
            return false;
        }
        count -= static_cast<std::int64_t>(got);
    }
    return true;
}

// One raster row of a file `fileWidth` pixels wide into `row` (the first
// `cols` pixels are kept, `spp` samples each); false when the raster ended
// (the samples not given are then left for the caller to clear).
// `done` says how many samples of the row were stored.
bool ReadPlainRow(Input& in, int kind, std::int64_t fileWidth, int cols, int spp, unsigned char* row,
                  std::int64_t& done)
{
    const std::int64_t samples = fileWidth * spp;
    const std::int64_t kept = std::int64_t{cols} * spp;
    Number n;
    for (std::int64_t k = 0; k < samples; ++k) {
        if (!ReadNumber(in, n)) return false;
        if (k < kept) {
            row[k] = (kind == 1) ? (n.nonzero ? 0 : 255) : static_cast<unsigned char>(n.low);
            done = k + 1;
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
    std::size_t got = std::fread(row, 1, kept, in.f);
    done = static_cast<std::int64_t>(got);
    if (got < kept) {
        in.ended = true;
        return false;
    }
    return SkipBytes(in, (fileWidth - cols) * spp);
}

// Reads the raster into the buffer and clears every sample the file did not give.
void ReadRaster(Input& in, int kind, bool plain, int fileWidth, int fileHeight, unsigned char* img)
{
    const int spp = (kind == 3) ? 3 : 1;
    const int width = std::max(IP_WIDTH, 0);
    const int height = std::max(IP_HEIGHT, 0);
    const auto rowBytes = static_cast<std::size_t>(width) * spp;
    const int cols = std::min(std::max(fileWidth, 0), width);
    const int rows = (cols > 0) ? std::min(std::max(fileHeight, 0), height) : 0;

    if (!plain && kind != 1 && fileWidth == width && rows > 0) {
        // Rows as wide as the buffer lie back to back in the file and in the buffer.
        std::size_t want = rowBytes * static_cast<std::size_t>(rows);
        std::size_t got = std::fread(img, 1, want, in.f);
        std::memset(img + got, 0, rowBytes * height - got);
        return;
    }
    int y = 0;
    for (; y < rows; ++y) {
        unsigned char* row = img + rowBytes * y;
        std::int64_t done = 0;
        bool more = plain         ? ReadPlainRow(in, kind, fileWidth, cols, spp, row, done)
                    : (kind == 1) ? ReadRawBitRow(in, fileWidth, cols, row, done)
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
    FILE* f = std::fopen(filename, "wb");
    if (f == nullptr) {
        std::puts(MSG_WRITE_FAILED);
        return -1;
    }
    const auto n = static_cast<std::size_t>(std::max(bytes, 0));
    bool ok = std::fprintf(f, "P%d\n%d %d\n255\n", magic, IP_WIDTH, IP_HEIGHT) > 0;
    ok = ok && std::fwrite(data, 1, n, f) == n;
    ok = ok && std::fputc('\n', f) != EOF;
    // The close flushes what is still buffered: a full disk shows up here too.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
        std::puts(MSG_WRITE_FAILED);
        return -1;
    }
    return 0;
}

}  // namespace

int IPReadFile(const char* filename, unsigned char* img)
{
    FilePtr file(std::fopen(filename, "rb"));
    if (!file) {
        std::puts(MSG_READ_FAILED);
        return -1;
    }
    Input in{file.get()};

    char magic[MAGIC_MAX + 1] = {};
    int length = 0;
    int c = in.SkipSpace();
    for (; c != EOF && !IsSpace(c); c = in.Get()) {
        if (length < MAGIC_MAX) magic[length++] = static_cast<char>(c);
    }
    in.Unget(c);  // the white space after the word is the header's
    int code = (length >= 2) ? static_cast<unsigned char>(magic[1]) - '0' : 0;
    std::printf("image code %d\n", code);
    const bool plain = code < 4;
    if (code > 3) code -= 3;
    if (code < 1 || code > 3) {
        std::puts(MSG_BAD_CODE);
        return -1;
    }
    const int kind = code;

    c = in.Get();
    while (c == ' ' || c == '\n') c = in.Get();
    while (c == '#') {
        for (; c != '\n' && c != EOF; c = in.Get()) std::putchar(c);
        std::putchar('\n');
        if (c != EOF) c = in.Get();
    }
    in.Unget(c);

    // Width, height and (not for bitmaps) the maximum value; the first one
    // that is missing ends the header, and an incomplete header gives no raster.
    int fields[3] = {0, 0, 0};
    const int count = (kind == 1) ? 2 : 3;
    bool complete = true;
    for (int k = 0; k < count && complete; ++k) {
        Number n;
        complete = ReadNumber(in, n);
        if (complete) fields[k] = n.value;
    }
    const int width = fields[0];
    const int height = fields[1];
    std::printf("Read %s file %s: W%d H%d\n", magic, filename, width, height);

    if (complete && !plain) in.Get();  // the one white-space character before the raster
    ReadRaster(in, kind, plain, complete ? width : 0, complete ? height : 0, img);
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
