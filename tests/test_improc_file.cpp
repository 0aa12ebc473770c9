// Netpbm files: all six kinds read into the buffer with the fitting rules,
// the messages and echoed comments, round trips through real files in a
// temporary folder, every malformed-file case, and write failures on a full
// device and past a file-size limit. Files that netpbm and ImageMagick write
// (comments anywhere in the header, plain bitmaps without blanks, two bytes
// per sample) are made by those tools in the test, and the writer's files
// are checked with pamfile and identify.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "improc.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace std::string_literals;

constexpr unsigned char FILL = 0xA5;  // what the buffer holds before a read

struct Read {
    int result;
    std::string out;  // standard output
    Bytes img;        // IP_SIZE bytes, then guard bytes
};

class ImageFiles : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(IPSetSize(0), 0); }

    std::string Write(const std::string& name, const std::string& content) const
    {
        std::string path = root_.Dir() + "/" + name;
        testkit::WriteFile(path, content);
        return path;
    }

    static Read ReadPath(const std::string& path)
    {
        Read r;
        r.img.assign(static_cast<std::size_t>(IP_SIZE) + 64, FILL);
        CaptureStdout();
        r.result = IPReadFile(path.c_str(), r.img.data());
        r.out = GetCapturedStdout();
        return r;
    }

    Read ReadContent(const std::string& content) const { return ReadPath(Write("in.pnm", content)); }

    testkit::TempRoot root_;
};

std::string Header(const char* magic, int w, int h, int maxval = 255)
{
    std::string s = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    if (maxval >= 0) s += std::to_string(maxval) + "\n";
    return s;
}

unsigned char Sample(int x, int y, int k)
{
    return static_cast<unsigned char>(x * 7 + y * 13 + k * 101 + 1);
}

std::string RawRaster(int w, int h, int spp)
{
    std::string s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < spp; ++k) s += static_cast<char>(Sample(x, y, k));
    return s;
}

// The buffer a file of w x h samples Sample(x, y, k) gives, with the fitting
// rules, for spp samples per pixel; the guard bytes must stay as they were.
void ExpectFitted(const Bytes& img, int w, int h, int spp)
{
    const int W = IP_WIDTH, H = IP_HEIGHT;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < spp; ++k) {
                int want = (x < w && y < h) ? Sample(x, y, k) : 0;
                ASSERT_EQ(img[(static_cast<std::size_t>(y) * W + x) * spp + k], want) << x << "," << y << "," << k;
            }
    for (std::size_t k = static_cast<std::size_t>(W) * H * spp; k < img.size(); ++k) ASSERT_EQ(img[k], FILL) << k;
}

}  // namespace

TEST_F(ImageFiles, RawColourLargerThanTheBufferGivesItsTopLeft)
{
    Read r = ReadContent(Header("P6", 320, 240) + RawRaster(320, 240, 3));
    EXPECT_EQ(r.result, 3);
    ExpectFitted(r.img, 320, 240, 3);
    EXPECT_NE(r.out.find("image code 6\n"), std::string::npos);
    EXPECT_NE(r.out.find("Read P6 file " + root_.Dir() + "/in.pnm: W320 H240\n"), std::string::npos);
}

TEST_F(ImageFiles, RawGreySmallerThanTheBufferIsPaddedWithZeros)
{
    Read r = ReadContent(Header("P5", 100, 50) + RawRaster(100, 50, 1));
    EXPECT_EQ(r.result, 2);
    ExpectFitted(r.img, 100, 50, 1);
}

TEST_F(ImageFiles, RawGreyOfTheBufferSizeAndWider)
{
    for (int w : {160, 161, 500}) {
        SCOPED_TRACE(w);
        Read r = ReadContent(Header("P5", w, 130) + RawRaster(w, 130, 1));
        EXPECT_EQ(r.result, 2);
        ExpectFitted(r.img, w, 130, 1);
    }
}

TEST_F(ImageFiles, PlainGreyAndColour)
{
    struct Case {
        const char* magic;
        int spp, w, h, kind;
    };
    for (const Case& c : {Case{"P2", 1, 5, 3, 2}, Case{"P3", 3, 4, 2, 3}, Case{"P3", 3, 170, 2, 3}}) {
        SCOPED_TRACE(c.w);
        std::string text = Header(c.magic, c.w, c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < c.spp; ++k) text += std::to_string(Sample(x, y, k)) + ((x + k) % 3 ? " " : "\t");
            text += "\n";
        }
        Read r = ReadContent(text);
        EXPECT_EQ(r.result, c.kind);
        ExpectFitted(r.img, c.w, c.h, c.spp);
    }
}

TEST_F(ImageFiles, PlainBitmap)
{
    // 0 is white (255), anything else black (0); 0110 together is one number.
    Read r = ReadContent("P1\n4 2\n0 1 1 0\n1 0 7 0\n");
    EXPECT_EQ(r.result, 1);
    const Bytes want = {255, 0, 0, 255};
    const Bytes want2 = {0, 255, 0, 255};
    for (int x = 0; x < 160; ++x) {
        EXPECT_EQ(r.img[x], x < 4 ? want[x] : 0) << x;
        EXPECT_EQ(r.img[160 + x], x < 4 ? want2[x] : 0) << x;
    }
    for (std::size_t k = 320; k < static_cast<std::size_t>(IP_PIXELS); ++k) ASSERT_EQ(r.img[k], 0) << k;
    for (std::size_t k = IP_PIXELS; k < r.img.size(); ++k) ASSERT_EQ(r.img[k], FILL) << k;

    // Every digit is a pixel, with or without blanks between them; the line
    // ends of the file do not matter.
    r = ReadContent("P1\n3 2\n01\n10 0\t9");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(Bytes(r.img.begin(), r.img.begin() + 4), (Bytes{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(r.img.begin() + 160, r.img.begin() + 164), (Bytes{255, 255, 0, 0}));
    // Anything else ends the raster.
    r = ReadContent("P1\n3 1\n0-1\n");
    EXPECT_EQ(Bytes(r.img.begin(), r.img.begin() + 4), (Bytes{255, 0, 0, 0}));
}

TEST_F(ImageFiles, RawBitmapRowsStartOnANewByte)
{
    struct Case {
        int w;
        std::string rows;  // two rows
        std::vector<int> row0, row1;
    };
    const std::vector<Case> cases = {
        // 10 wide: 2 bytes a row, the second giving its two top bits.
        {10, "\xA5\xBF\x0F\x40", {0, 255, 0, 255, 255, 0, 255, 0, 0, 255}, {255, 255, 255, 255, 0, 0, 0, 0, 255, 0}},
        {3, "\x60\xFF", {255, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Read r = ReadContent(Header("P4", c.w, 2, -1) + c.rows);
        EXPECT_EQ(r.result, 1);
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(r.img[x], x < c.w ? c.row0[x] : 0) << x;
            ASSERT_EQ(r.img[160 + x], x < c.w ? c.row1[x] : 0) << x;
        }
    }
    // 160 wide: 20 bytes a row, every pixel stored; 200 wide: 25 bytes, the rest dropped.
    for (int w : {160, 200}) {
        std::string raster;
        for (int y = 0; y < 3; ++y)
            for (int k = 0; k < (w + 7) / 8; ++k) raster += static_cast<char>(Sample(k, y, 0));
        Read r = ReadContent(Header("P4", w, 3, -1) + raster);
        EXPECT_EQ(r.result, 1);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 160; ++x) {
                bool set = (Sample(x / 8, y, 0) >> (7 - x % 8)) & 1;
                ASSERT_EQ(r.img[y * 160 + x], set ? 0 : 255) << w << ": " << x << "," << y;
            }
        for (std::size_t k = 3 * 160; k < static_cast<std::size_t>(IP_PIXELS); ++k) ASSERT_EQ(r.img[k], 0);
    }
}

TEST_F(ImageFiles, RasterStartsAfterOneWhiteSpaceCharacter)
{
    for (char first : {'\x20', '\x0A', '\x09'}) {
        Read r = ReadContent(std::string("P5 2 1 255\n") + first + "\x07");
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.img[0], static_cast<unsigned char>(first));
        EXPECT_EQ(r.img[1], 7);
        EXPECT_EQ(r.img[2], 0);
    }
}

TEST_F(ImageFiles, CommentLinesAreEchoed)
{
    Read r = ReadContent("P5\n# made by hand\n#second\r\n  4 1 255\n\x01\x02\x03\x04");
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, "image code 5\n# made by hand\n#second\r\nRead P5 file " + root_.Dir() + "/in.pnm: W4 H1\n");
    EXPECT_EQ(r.img[3], 4);
    // After blanks and line feeds, and one that the file's end closes.
    r = ReadContent("P2 \n \n#tail");
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, "image code 2\n#tail\nRead P2 file " + root_.Dir() + "/in.pnm: W0 H0\n");
}

TEST_F(ImageFiles, SamplesAreStoredUnscaled)
{
    Read r = ReadContent("P2\n3 1\n65535\n300 -1 65791\n");
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.img[0], 44);  // the low 8 bits
    EXPECT_EQ(r.img[1], 255);
    EXPECT_EQ(r.img[2], 255);
    r = ReadContent("P5 2 1 15\n\xF0\x0F");
    EXPECT_EQ(r.img[0], 0xF0);
    EXPECT_EQ(r.img[1], 0x0F);
}

TEST_F(ImageFiles, BadCodesAndMissingFiles)
{
    struct Case {
        std::string content;
        int code;
    };
    const Case cases[] = {{"P7\n1 1\n255\n\x01", 7}, {"P0 1 1 255\n", 0}, {"PX 1 1\n", 40}, {"", 0}, {"P", 0},
                          {"P\n5 1 1\n", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Read r = ReadContent(c.content);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.out, "image code " + std::to_string(c.code) + "\nbad image code\n");
        for (auto b : r.img) ASSERT_EQ(b, FILL);
    }
    Read r = ReadPath(root_.Dir() + "/missing.ppm");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "!error: read file\n");
    // A device whose first word never ends is refused after its first bytes.
    r = ReadPath("/dev/zero");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.out, "image code -48\nbad image code\n");
    // Any first character, white space before the word.
    r = ReadContent("  Q5 1 1 255\n\x09");
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.img[0], 9);
}

TEST_F(ImageFiles, ReadingBeforeASizeStoresNothing)
{
    std::string path = Write("a.pgm", Header("P5", 4, 4) + RawRaster(4, 4, 1));
    IP_WIDTH = IP_HEIGHT = IP_PIXELS = IP_SIZE = 0;
    Bytes img(16, FILL);
    CaptureStdout();
    EXPECT_EQ(IPReadFile(path.c_str(), img.data()), 2);
    GetCapturedStdout();
    EXPECT_EQ(img, Bytes(16, FILL));
}

// Every malformed case: what is returned, the size the message shows, and
// how far the buffer holds file samples (the rest must be 0, nothing beyond
// the buffer written). Huge headers must end at the end of the file at once.
TEST_F(ImageFiles, MalformedFiles)
{
    struct Case {
        const char* name;
        std::string content;
        int result;
        const char* size;                                // "W.. H.." of the message
        std::vector<std::pair<std::size_t, int>> given;  // samples from the file; all others 0
    };
    auto first = [](std::initializer_list<int> values) {
        std::vector<std::pair<std::size_t, int>> v;
        for (int x : values) v.emplace_back(v.size(), x);
        return v;
    };
    const std::string big = std::string(150, 'x');
    const std::vector<Case> cases = {
        {"no width", "P5\n", 2, "W0 H0", {}},
        {"width not a number", "P5 abc 2 255\n\x01\x02", 2, "W0 H0", {}},
        {"no height", "P2 3", 2, "W3 H0", {}},
        {"height not a number", "P2 3 ? 255 1 2 3", 2, "W3 H0", {}},
        {"no maximum", "P5 2 2", 2, "W2 H2", {}},
        {"maximum not a number", "P6 1 1 z\n\x01\x02\x03", 3, "W1 H1", {}},
        {"lone sign", "P5 - 1 255\n\x01", 2, "W0 H0", {}},
        {"raw raster cut short", "P5 3 2 255\n\x01\x02\x03\x04", 2, "W3 H2", {{0, 1}, {1, 2}, {2, 3}, {160, 4}}},
        {"raw colour cut mid-pixel", "P6 2 1 255\n\x01\x02\x03\x04", 3, "W2 H1", first({1, 2, 3, 4})},
        {"two-byte samples cut mid-sample", "P5 3 2 65535\n\x01\x02\x03\x04\x05", 2, "W3 H2", first({2, 4})},
        {"huge two-byte colour", "P6 2147483647 2 1000\n\x01\x02\x03\x04", 3, "W2147483647 H2", first({2, 4})},
        {"plain raster cut short", "P2 3 2 255 1 2 3 4", 2, "W3 H2", {{0, 1}, {1, 2}, {2, 3}, {160, 4}}},
        {"plain sample not a number", "P2 3 1 255 7 x 9", 2, "W3 H1", first({7})},
        {"plain bitmap cut short", "P1 3 1 0", 1, "W3 H1", first({255})},
        {"raw bitmap cut short",
         "P4 9 2\n\x80\x00\x80"s,
         1,
         "W9 H2",
         {{1, 255},
          {2, 255},
          {3, 255},
          {4, 255},
          {5, 255},
          {6, 255},
          {7, 255},
          {8, 255},
          {161, 255},
          {162, 255},
          {163, 255},
          {164, 255},
          {165, 255},
          {166, 255},
          {167, 255}}},
        {"negative width", "P5 -3 2 255\n\x01\x02\x03\x04\x05\x06", 2, "W-3 H2", {}},
        {"negative height", "P5 3 -2 255\n\x01\x02\x03\x04\x05\x06", 2, "W3 H-2", {}},
        {"zero size", "P3 0 0 255\n1 2 3", 3, "W0 H0", {}},
        {"huge raw grey", "P5 2147483647 2147483647 255\n\x01\x02\x03", 2, "W2147483647 H2147483647", first({1, 2, 3})},
        {"huge raw colour", "P6 2147483647 2147483647 255\n\x01\x02\x03", 3, "W2147483647 H2147483647",
         first({1, 2, 3})},
        {"huge raw bitmap", "P4 2147483647 2147483647\n\xff", 1, "W2147483647 H2147483647", {}},
        {"huge plain colour", "P3 2147483647 2147483647 255 9 8 7 6", 3, "W2147483647 H2147483647",
         first({9, 8, 7, 6})},
        {"huge plain bitmap", "P1 2147483647 3 1 0", 1, "W2147483647 H3", first({0, 255})},
        {"numbers beyond int", "P5 99999999999999999999 -99999999999 255\n\x01", 2, "W2147483647 H-2147483648", {}},
        {"tall and narrow", "P5 1 2147483647 255\n\x01\x02", 2, "W1 H2147483647", {{0, 1}, {160, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Read r = ReadContent(c.content);
        EXPECT_EQ(r.result, c.result);
        EXPECT_NE(r.out.find(std::string(": ") + c.size + "\n"), std::string::npos) << r.out;
        const std::size_t filled = (c.result == 3) ? IP_SIZE : IP_PIXELS;
        Bytes want(filled, 0);
        for (auto [k, v] : c.given) want[k] = static_cast<unsigned char>(v);
        for (std::size_t k = 0; k < filled; ++k) ASSERT_EQ(r.img[k], want[k]) << k;
        for (std::size_t k = filled; k < r.img.size(); ++k) ASSERT_EQ(r.img[k], FILL) << k;
    }
    // A first word longer than a magic word is no image file: refused at its third character.
    for (const std::string& content : {"P5" + big + " 2 1 255\n\x01\x02", std::string("P5\0 2 1 255\n", 12)}) {
        Read r = ReadContent(content);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.out, "image code 5\nbad image code\n");
    }
}

TEST_F(ImageFiles, WrittenFilesAndRoundTrips)
{
    for (int code : {0, 5}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(IPSetSize(code), 0);
        const std::string dims = std::to_string(IP_WIDTH) + " " + std::to_string(IP_HEIGHT);
        Bytes img(IP_SIZE);
        for (std::size_t k = 0; k < img.size(); ++k) img[k] = static_cast<unsigned char>(k * 31 + k / 7);
        const std::string colour = root_.Dir() + "/c.ppm", grey = root_.Dir() + "/g.pgm";
        CaptureStdout();
        EXPECT_EQ(IPWriteFile(colour.c_str(), img.data()), 0);
        EXPECT_EQ(IPWriteFileGray(grey.c_str(), img.data()), 0);
        EXPECT_EQ(GetCapturedStdout(), "");
        std::string text = testkit::ReadFile(colour);
        std::string head = "P6\n" + dims + "\n255\n";
        ASSERT_EQ(text.size(), head.size() + IP_SIZE + 1);
        EXPECT_EQ(text.substr(0, head.size()), head);
        EXPECT_EQ(text.back(), '\n');
        EXPECT_EQ(text.compare(head.size(), IP_SIZE, reinterpret_cast<const char*>(img.data()), IP_SIZE), 0);
        text = testkit::ReadFile(grey);
        head = "P5\n" + dims + "\n255\n";
        ASSERT_EQ(text.size(), head.size() + IP_PIXELS + 1);
        EXPECT_EQ(text.substr(0, head.size()), head);

        Read r = ReadPath(colour);
        EXPECT_EQ(r.result, 3);
        EXPECT_TRUE(std::equal(img.begin(), img.end(), r.img.begin()));
        r = ReadPath(grey);
        EXPECT_EQ(r.result, 2);
        EXPECT_TRUE(std::equal(img.begin(), img.begin() + IP_PIXELS, r.img.begin()));
        // Writing replaces an existing file.
        EXPECT_EQ(IPWriteFileGray(colour.c_str(), img.data()), 0);
        EXPECT_EQ(testkit::ReadFile(colour).size(), head.size() + IP_PIXELS + 1);
    }
}

// A 0 x 0 image is no file that other tools read: nothing is written, an
// existing file stays as it was.
TEST_F(ImageFiles, WritingBeforeASizeWritesNothing)
{
    IP_WIDTH = IP_HEIGHT = IP_PIXELS = IP_SIZE = 0;
    const std::string fresh = root_.Dir() + "/empty.ppm";
    const std::string old = Write("old.pgm", "P5\n1 1\n255\n\x07\n");
    unsigned char img[1] = {};
    CaptureStdout();
    EXPECT_EQ(IPWriteFile(fresh.c_str(), img), -1);
    EXPECT_EQ(IPWriteFileGray(old.c_str(), img), -1);
    EXPECT_EQ(GetCapturedStdout(), "error: write file: no image size (IPSetSize first)\n"
                                   "error: write file: no image size (IPSetSize first)\n");
    EXPECT_FALSE(testkit::FileExists(fresh));
    EXPECT_EQ(testkit::ReadFile(old), "P5\n1 1\n255\n\x07\n");
}

TEST_F(ImageFiles, WriteFailuresReturnMinusOne)
{
    Bytes img(IP_SIZE + 4096, 1);
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"no such folder", root_.Dir() + "/no/such/dir/x.ppm"},
        {"a folder", root_.Dir()},
        {"full device", "/dev/full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        EXPECT_EQ(IPWriteFile(c.path.c_str(), img.data()), -1);
        EXPECT_EQ(IPWriteFileGray(c.path.c_str(), img.data()), -1);
        EXPECT_EQ(GetCapturedStdout(), "error: write file\nerror: write file\n");
    }
    // From every placement of the image, the bounce-buffer path included.
    ASSERT_EQ(IPSetSize(0), 0);
    CaptureStdout();
    for (std::size_t off = 0; off < 4096; off += 7) {
        EXPECT_EQ(IPWriteFile("/dev/full", img.data() + off), -1) << off;
        EXPECT_EQ(IPWriteFileGray("/dev/full", img.data() + off), -1) << off;
    }
    GetCapturedStdout();
}

// A disk that fills up part way: a file-size limit in a child process.
TEST_F(ImageFiles, WriteFailsPastAFileSizeLimit)
{
    ASSERT_EQ(IPSetSize(2), 0);
    const std::string path = root_.Dir() + "/limited.ppm";
    Bytes img(IP_SIZE, 3);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
        struct rlimit lim {
            100000, 100000
        };
        setrlimit(RLIMIT_FSIZE, &lim);
        int colour = IPWriteFile(path.c_str(), img.data());
        int grey = IPWriteFileGray(path.c_str(), img.data());  // 307200 bytes: fails too
        IPSetSize(0);
        int small = IPWriteFileGray(path.c_str(), img.data());  // 19200 bytes: fits
        _exit((colour == -1 ? 1 : 0) | (grey == -1 ? 2 : 0) | (small == 0 ? 4 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Large transfers take a bounce buffer when the image sits a few bytes past
// the file offset modulo a page: every placement of the buffer gives the
// same bytes, written and read, whole files and files cut short.
TEST_F(ImageFiles, RoundTripsFromEveryBufferPlacement)
{
    ASSERT_EQ(IPSetSize(2), 0);
    const std::size_t size = IP_SIZE;
    Bytes img(size + 8192), back(size + 8192);
    for (std::size_t k = 0; k < img.size(); ++k) img[k] = static_cast<unsigned char>(k * 13 + k / 4099);
    const std::string path = root_.Dir() + "/placed.ppm";
    const std::string cut = root_.Dir() + "/cut.ppm";
    for (std::size_t off : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 2048, 4079, 4095}) {
        SCOPED_TRACE(off);
        const unsigned char* src = img.data() + off;
        ASSERT_EQ(IPWriteFile(path.c_str(), src), 0);
        std::string text = testkit::ReadFile(path);
        const std::string head = "P6\n640 480\n255\n";
        ASSERT_EQ(text.size(), head.size() + size + 1);
        ASSERT_EQ(text.compare(head.size(), size, reinterpret_cast<const char*>(src), size), 0);
        for (std::size_t at : {std::size_t{0}, std::size_t{17}, std::size_t{4096}}) {
            unsigned char* dst = back.data() + at + off % 64;
            CaptureStdout();
            ASSERT_EQ(IPReadFile(path.c_str(), dst), 3);
            GetCapturedStdout();
            ASSERT_TRUE(std::equal(src, src + size, dst)) << at;
        }
        // Cut in the middle of the raster: the rest reads as 0.
        const std::size_t keep = 300001 + off;
        testkit::WriteFile(cut, text.substr(0, head.size() + keep));
        unsigned char* dst = back.data() + 4096 - off;
        CaptureStdout();
        ASSERT_EQ(IPReadFile(cut.c_str(), dst), 3);
        GetCapturedStdout();
        ASSERT_TRUE(std::equal(src, src + keep, dst));
        ASSERT_TRUE(std::all_of(dst + keep, dst + size, [](unsigned char b) { return b == 0; }));
    }
}

namespace {

// Files made by netpbm and ImageMagick in the test itself. The test command
// installs both (scripts/packages.txt), so a missing tool is a failure.
class OtherTools : public ImageFiles {
  protected:
    void SetUp() override
    {
        ImageFiles::SetUp();
        for (const char* tool :
             {"rawtopgm", "rawtoppm", "pnmtoplainpnm", "pamdepth", "pbmtext", "pamfile", "convert", "identify"}) {
            testkit::Child which({"/bin/sh", "-c", std::string("command -v ") + tool});
            ASSERT_EQ(which.Wait(std::chrono::seconds(10)), 0)
                << tool << " is not installed: netpbm and imagemagick are in scripts/packages.txt";
        }
    }

    // Runs a shell command in the test's folder; its standard output. A
    // command that fails is a test failure.
    std::string Run(const std::string& command) const
    {
        testkit::Child sh({"/bin/sh", "-c", "cd \"$0\" && " + command, root_.Dir()});
        const int status = sh.Wait(std::chrono::seconds(60));
        EXPECT_EQ(status, 0) << command << "\n" << sh.Stderr();
        return sh.Output();
    }

    // The image as netpbm reads it (pnmtoplainpnm): the size, the maximum
    // value and every sample; bits as 0 and 1.
    struct Samples {
        int width = 0, height = 0, maxval = 1, spp = 1;
        bool bitmap = false;
        std::vector<int> values;
    };
    Samples AsNetpbmReadsIt(const std::string& name) const
    {
        std::istringstream plain(Run("pnmtoplainpnm " + name));
        Samples s;
        std::string magic;
        plain >> magic >> s.width >> s.height;
        s.bitmap = magic == "P1";
        s.spp = magic == "P3" ? 3 : 1;
        if (!s.bitmap) plain >> s.maxval;
        if (s.bitmap)
            for (char c = 0; plain >> c;) s.values.push_back(c - '0');
        else
            for (int v = 0; plain >> v;) s.values.push_back(v);
        EXPECT_EQ(s.values.size(), static_cast<std::size_t>(s.width) * s.height * s.spp) << name;
        return s;
    }

    // The buffer holds netpbm's samples with the fitting rules: the low 8
    // bits of each, 255 for a clear and 0 for a set bit, 0 where the file
    // does not reach; the bytes after it are untouched.
    static void ExpectSamples(const Read& r, const Samples& s)
    {
        const int W = IP_WIDTH, H = IP_HEIGHT, spp = s.spp;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int k = 0; k < spp; ++k) {
                    int want = 0;
                    if (x < s.width && y < s.height) {
                        const int v = s.values[(static_cast<std::size_t>(y) * s.width + x) * spp + k];
                        want = s.bitmap ? (v == 0 ? 255 : 0) : (v & 0xFF);
                    }
                    ASSERT_EQ(r.img[(static_cast<std::size_t>(y) * W + x) * spp + k], want) << x << "," << y;
                }
        for (std::size_t k = static_cast<std::size_t>(W) * H * spp; k < r.img.size(); ++k) ASSERT_EQ(r.img[k], FILL);
    }
};

}  // namespace

// netpbm writes the file; the header is then given comments wherever the
// format allows white space, each variant checked to be one that netpbm
// itself reads as the same image. The reader echoes each comment line.
TEST_F(OtherTools, CommentsAnywhereInTheHeader)
{
    testkit::WriteFile(root_.Dir() + "/raster.bin", RawRaster(7, 3, 3));
    Run("rawtoppm 7 3 raster.bin > raw.ppm && pnmtoplainpnm raw.ppm > plain.ppm");
    const std::string reference = Run("pnmtoplainpnm raw.ppm");
    struct Case {
        const char* name;
        std::string header;  // $ stands for the magic word's digit
        std::string echo;
    };
    const std::vector<Case> cases = {
        {"before the width", "P$\n# made by rawtoppm\n7 3\n255\n", "# made by rawtoppm\n"},
        {"between the numbers", "P$\n7 # width\n3\n# maximum next\n255\n", "# width\n# maximum next\n"},
        {"after a blank line", "P$\n\n# after a blank line\n7 3\n255\n", "# after a blank line\n"},
        {"after CR LF", "P$\r\n# dos\r\n7 3\r\n255\n", "# dos\r\n"},
        {"ended by a lone CR", "P$\r# old style\r7 3\r255\n", "# old style\n"},
        {"after a tab", "P$\t# tab\n7\t3\t255\n", "# tab\n"},
        {"straight after the magic word", "P$#comment\n7 3\n255\n", "#comment\n"},
        {"straight after the maximum", "P$\n7 3\n255# last\n", "# last\n"},
        {"empty and back to back", "P$\n#\n#two\n7 3 255\n", "#\n#two\n"},
    };
    for (const std::string magic : {"P6", "P3"}) {
        const std::string made = testkit::ReadFile(root_.Dir() + (magic == "P6" ? "/raw.ppm" : "/plain.ppm"));
        const std::string head = magic + "\n7 3\n255\n";
        ASSERT_EQ(made.substr(0, head.size()), head);
        for (const auto& c : cases) {
            SCOPED_TRACE(magic + ", " + c.name);
            std::string header = c.header;
            header.replace(header.find('$'), 1, magic.substr(1));
            const std::string path = Write("commented.ppm", header + made.substr(head.size()));
            EXPECT_EQ(Run("pnmtoplainpnm commented.ppm"), reference);
            Read r = ReadPath(path);
            EXPECT_EQ(r.result, 3);
            EXPECT_EQ(r.out, "image code " + magic.substr(1) + "\n" + c.echo + "Read " + magic + " file " + path +
                                 ": W7 H3\n");
            ExpectFitted(r.img, 7, 3, 3);
        }
    }
    // ImageMagick writes its comment after the magic word.
    Run("convert raw.ppm -set comment 'from ImageMagick' magick.pgm");
    Read r = ReadPath(root_.Dir() + "/magick.pgm");
    EXPECT_EQ(r.result, 2);
    EXPECT_NE(r.out.find("image code 5\n#from ImageMagick\nRead P5 file "), std::string::npos) << r.out;
}

// netpbm's plain writer puts the bits of a row together (and breaks its lines
// at 70 bits, not at row ends); ImageMagick's separates them. Both read as the
// raw bitmap they came from, cut to the buffer where wider.
TEST_F(OtherTools, PlainBitmapsWithAndWithoutBlanks)
{
    for (const char* text : {"Hi", "Hello, robot", "a line of text wider than the buffer"}) {
        SCOPED_TRACE(text);
        Run(std::string("pbmtext '") + text + "' > raw.pbm && pnmtoplainpnm raw.pbm > together.pbm" +
            " && convert raw.pbm -compress none apart.pbm");
        const std::string together = testkit::ReadFile(root_.Dir() + "/together.pbm");
        EXPECT_NE(together.find("\n0000000000"), std::string::npos);  // the bits stand together
        EXPECT_NE(testkit::ReadFile(root_.Dir() + "/apart.pbm").find("0 0 0 0"), std::string::npos);
        const Samples s = AsNetpbmReadsIt("raw.pbm");
        EXPECT_TRUE(std::count(s.values.begin(), s.values.end(), 1) > 0);
        for (const char* name : {"raw.pbm", "together.pbm", "apart.pbm"}) {
            SCOPED_TRACE(name);
            Read r = ReadPath(root_.Dir() + "/" + name);
            EXPECT_EQ(r.result, 1);
            ExpectSamples(r, s);
        }
    }
}

// A maximum value above 255 means two bytes per sample, most significant
// first: the raster stays aligned and the low 8 bits of each sample are
// stored. Narrower than the buffer, as wide and wider (samples dropped).
TEST_F(OtherTools, RawFilesWithTwoBytesPerSample)
{
    testkit::WriteFile(root_.Dir() + "/grey.bin", RawRaster(170, 4, 2));
    testkit::WriteFile(root_.Dir() + "/colour.bin", RawRaster(9, 5, 3));
    Run("rawtoppm 9 5 colour.bin > colour.ppm");
    const std::vector<std::string> makers = {
        "rawtopgm -bpp 2 -maxval 65535 5 3 grey.bin",
        "rawtopgm -bpp 2 -maxval 65535 160 4 grey.bin",
        "rawtopgm -bpp 2 -maxval 65535 170 4 grey.bin",
        "pamdepth 1000 colour.ppm",
        "pamdepth 256 colour.ppm",
        "convert colour.ppm -depth 16 ppm:-",
    };
    for (const auto& maker : makers) {
        SCOPED_TRACE(maker);
        Run(maker + " > wide.pnm");
        const Samples s = AsNetpbmReadsIt("wide.pnm");
        EXPECT_GT(s.maxval, 255);
        Read r = ReadPath(root_.Dir() + "/wide.pnm");
        EXPECT_EQ(r.result, s.spp == 3 ? 3 : 2);
        ExpectSamples(r, s);
    }
}

// What the writer makes, as pamfile and identify see it, and the samples
// that netpbm and ImageMagick read from it.
TEST_F(OtherTools, WrittenFilesPassPamfileAndIdentify)
{
    for (int code : {0, 1}) {
        ASSERT_EQ(IPSetSize(code), 0);
        const std::string w = std::to_string(IP_WIDTH), h = std::to_string(IP_HEIGHT);
        SCOPED_TRACE(w + " x " + h);
        Bytes img(IP_SIZE);
        for (std::size_t k = 0; k < img.size(); ++k) img[k] = static_cast<unsigned char>(k * 31 + k / 7);
        ASSERT_EQ(IPWriteFile((root_.Dir() + "/c.ppm").c_str(), img.data()), 0);
        ASSERT_EQ(IPWriteFileGray((root_.Dir() + "/g.pgm").c_str(), img.data()), 0);
        EXPECT_EQ(Run("pamfile c.ppm g.pgm"), "c.ppm:\tPPM raw, " + w + " by " + h + "  maxval 255\n" +
                                                  "g.pgm:\tPGM raw, " + w + " by " + h + "  maxval 255\n");
        EXPECT_EQ(Run("identify -format '%m %w %h %z\\n' c.ppm g.pgm"),
                  "PPM " + w + " " + h + " 8\nPGM " + w + " " + h + " 8\n");
        const Samples colour = AsNetpbmReadsIt("c.ppm");
        EXPECT_TRUE(std::equal(img.begin(), img.end(), colour.values.begin(), colour.values.end()));
        const Samples grey = AsNetpbmReadsIt("g.pgm");
        EXPECT_TRUE(std::equal(img.begin(), img.begin() + IP_PIXELS, grey.values.begin(), grey.values.end()));
        EXPECT_EQ(Run("convert c.ppm rgb:-"), std::string(img.begin(), img.end()));
        EXPECT_EQ(Run("convert g.pgm gray:-"), std::string(img.begin(), img.begin() + IP_PIXELS));
    }
}
