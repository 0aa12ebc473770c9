/* improc.cpp - image size, edge filters, colour conversions, hue and overlays.
 *
 * Every whole-image operation is one straight loop over the pixels with
 * restrict-qualified pointers, small integer arithmetic, selects instead of
 * branches and the clamp as a min, so that the compiler vectorises it (on
 * x86-64 a second copy of each loop is built for AVX2 and picked at load
 * time). The size globals are copied into locals first: image bytes may alias
 * them as far as the compiler knows. Depends on: the size table
 * (improc_internal.h), the C library.
 */
#include "improc.h"
#include "improc_internal.h"

#include <algorithm>  // Required for: std::min, std::max, std::clamp
#include <cstddef>    // Required for: ptrdiff_t, size_t
#include <cstdint>    // Required for: uint8_t, int16_t, uint16_t
#include <cstring>    // Required for: memset

int IP_WIDTH = 0;
int IP_HEIGHT = 0;
int IP_PIXELS = 0;
int IP_SIZE = 0;
int IPInitialised = 0;

// Sanitizer builds keep one plain copy: the load-time resolver of the
// clones runs before the sanitizer runtime is set up.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IP_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define IP_SANITIZED 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(IP_SANITIZED)
#define IP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define IP_VECTOR_CLONES
#endif

namespace {

using Byte = std::uint8_t;

// The pixel count of the current size; 0 for anything unusable.
std::size_t Pixels()
{
    return (IP_WIDTH > 0 && IP_HEIGHT > 0) ? static_cast<std::size_t>(IP_WIDTH) * IP_HEIGHT : 0;
}

int Abs(int v)
{
    return v < 0 ? -v : v;
}

int Intensity(int r, int g, int b)
{
    return ((r + b) >> 2) + (g >> 1);
}

// A product known to fit 16 bits, kept there so that the loop stays in 16-bit lanes.
std::int16_t Mul16(int x, int y)
{
    return static_cast<std::int16_t>(x * y);
}

IP_VECTOR_CLONES void LaplaceRun(const Byte* __restrict in, Byte* __restrict out, std::ptrdiff_t w, std::size_t begin,
                                 std::size_t end)
{
    for (std::size_t p = begin; p < end; ++p) {
        int v = 4 * in[p] - in[p - 1] - in[p + 1] - in[p - w] - in[p + w];
        out[p] = static_cast<Byte>(std::min(Abs(v), 255));
    }
}

// Sobel at p with the neighbours taken from the run of n pixels: a neighbour
// outside it reads the nearest pixel of the run (the first or the last), so
// that a uniform image gives 0 there too. Only for the two pixels at the ends
// of the run.
int SobelAt(const Byte* in, std::ptrdiff_t p, std::ptrdiff_t w, std::ptrdiff_t n)
{
    auto at = [&](std::ptrdiff_t q) { return int{in[std::clamp<std::ptrdiff_t>(q, 0, n - 1)]}; };
    int gx = 2 * at(p + 1) + at(p - w + 1) + at(p + w + 1) - 2 * at(p - 1) - at(p - w - 1) - at(p + w - 1);
    int gy = at(p - w - 1) + 2 * at(p - w) + at(p - w + 1) - at(p + w - 1) - 2 * at(p + w) - at(p + w + 1);
    return std::min((Abs(gx) + Abs(gy)) / 3, 255);
}

IP_VECTOR_CLONES void SobelRun(const Byte* __restrict in, Byte* __restrict out, std::ptrdiff_t w, std::size_t begin,
                               std::size_t end)
{
    for (std::size_t p = begin; p < end; ++p) {
        const Byte* up = in + p - w;
        const Byte* mid = in + p;
        const Byte* down = in + p + w;
        int gx = 2 * (mid[1] - mid[-1]) + (up[1] - up[-1]) + (down[1] - down[-1]);
        int gy = (up[-1] - down[-1]) + 2 * (up[0] - down[0]) + (up[1] - down[1]);
        // At most 2040: the division by 3 stays in 16-bit lanes.
        auto sum = static_cast<std::uint16_t>(Abs(gx) + Abs(gy));
        out[p] = static_cast<Byte>(std::min(sum / 3, 255));
    }
}

IP_VECTOR_CLONES void Col2GrayRun(const Byte* __restrict in, Byte* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<Byte>(Intensity(in[3 * i], in[3 * i + 1], in[3 * i + 2]));
}

IP_VECTOR_CLONES void Gray2ColRun(const Byte* __restrict in, Byte* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        Byte v = in[i];
        out[3 * i] = v;
        out[3 * i + 1] = v;
        out[3 * i + 2] = v;
    }
}

IP_VECTOR_CLONES void RGB2ColRun(const Byte* __restrict r, const Byte* __restrict g, const Byte* __restrict b,
                                 Byte* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        out[3 * i] = r[i];
        out[3 * i + 1] = g[i];
        out[3 * i + 2] = b[i];
    }
}

// The same results as IPPRGB2HSI without its division and its branches: the
// quotient |num| * 42 / delta (at most 42) is found bit by bit, six steps of a
// multiply and a compare. Every value fits 16 bits (the largest, 63 * 255),
// so the loop runs in 16-bit lanes.
IP_VECTOR_CLONES void Col2HSIRun(const Byte* __restrict in, Byte* __restrict hue, Byte* __restrict sat,
                                 Byte* __restrict inten, std::size_t n)
{
    using I16 = std::int16_t;
    for (std::size_t k = 0; k < n; ++k) {
        I16 r = in[3 * k];
        I16 g = in[3 * k + 1];
        I16 b = in[3 * k + 2];
        I16 mx = std::max(r, std::max(g, b));
        I16 mn = std::min(r, std::min(g, b));
        auto delta = static_cast<I16>(mx - mn);
        auto i = static_cast<I16>(((r + b) >> 2) + (g >> 1));
        // The blue test comes last and wins, then green, then red.
        auto num = static_cast<I16>((b == mx) ? r - g : (g == mx) ? b - r : g - b);
        auto base = static_cast<I16>((b == mx) ? 210 : (g == mx) ? 126 : 42);
        auto a = static_cast<I16>((num < 0 ? -num : num) * 42);
        I16 q = 0;
        q = static_cast<I16>((Mul16(q + 32, delta) <= a) ? q + 32 : q);
        q = static_cast<I16>((Mul16(q + 16, delta) <= a) ? q + 16 : q);
        q = static_cast<I16>((Mul16(q + 8, delta) <= a) ? q + 8 : q);
        q = static_cast<I16>((Mul16(q + 4, delta) <= a) ? q + 4 : q);
        q = static_cast<I16>((Mul16(q + 2, delta) <= a) ? q + 2 : q);
        q = static_cast<I16>((Mul16(q + 1, delta) <= a) ? q + 1 : q);
        auto h = static_cast<I16>(base + (num < 0 ? -q : q));
        bool coloured = static_cast<I16>(2 * delta) > mx && i > 25;
        hue[k] = static_cast<Byte>(coloured ? h : 0);
        // 1 - min / i is 1 or 0: min never reaches twice the intensity.
        sat[k] = static_cast<Byte>(mn < i ? 1 : 0);
        inten[k] = static_cast<Byte>(i);
    }
}

// The selects are masks, so that both sides are loaded and nothing branches.
IP_VECTOR_CLONES void OverlayRun(const Byte* __restrict base, const Byte* __restrict over, Byte* __restrict out,
                                 std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        Byte r = over[3 * i];
        Byte g = over[3 * i + 1];
        Byte b = over[3 * i + 2];
        auto keep = static_cast<Byte>(((r | g | b) == 0) ? 0xFF : 0);  // black: the base shows
        out[3 * i] = static_cast<Byte>((base[3 * i] & keep) | (r & ~keep));
        out[3 * i + 1] = static_cast<Byte>((base[3 * i + 1] & keep) | (g & ~keep));
        out[3 * i + 2] = static_cast<Byte>((base[3 * i + 2] & keep) | (b & ~keep));
    }
}

IP_VECTOR_CLONES void OverlayGrayRun(const Byte* __restrict gray, const Byte* __restrict mask, Byte r, Byte g, Byte b,
                                     Byte* __restrict out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        Byte v = gray[i];
        auto keep = static_cast<Byte>((mask[i] == 0) ? 0xFF : 0);  // no mask: the grey shows
        out[3 * i] = static_cast<Byte>((v & keep) | (r & ~keep));
        out[3 * i + 1] = static_cast<Byte>((v & keep) | (g & ~keep));
        out[3 * i + 2] = static_cast<Byte>((v & keep) | (b & ~keep));
    }
}

}  // namespace

int IPSetSize(int code)
{
    const improc::ImageSize* size = improc::ImageSizeOf(code);
    if (size == nullptr) return 1;
    IP_WIDTH = size->width;
    IP_HEIGHT = size->height;
    IPInitialised = 1;
    IP_PIXELS = IP_WIDTH * IP_HEIGHT;
    IP_SIZE = 3 * IP_PIXELS;
    return 0;
}

void IPLaplace(const unsigned char* grayIn, unsigned char* grayOut)
{
    const std::size_t n = Pixels();
    const auto w = static_cast<std::size_t>(std::max(IP_WIDTH, 0));
    if (n == 0 || n < 2 * w) return;
    LaplaceRun(grayIn, grayOut, static_cast<std::ptrdiff_t>(w), w, n - w);
}

void IPSobel(const unsigned char* grayIn, unsigned char* grayOut)
{
    const std::size_t n = Pixels();
    if (n == 0) return;
    const auto w = static_cast<std::size_t>(IP_WIDTH);
    const std::size_t begin = w;
    const std::size_t end = n - w;  // the first position of the last row
    std::memset(grayOut, 0, w);
    if (begin < end) {
        auto sw = static_cast<std::ptrdiff_t>(w);
        auto sn = static_cast<std::ptrdiff_t>(n);
        // The ends of the run have a neighbour outside the image; the rest is inside.
        grayOut[begin] = static_cast<Byte>(SobelAt(grayIn, static_cast<std::ptrdiff_t>(begin), sw, sn));
        grayOut[end - 1] = static_cast<Byte>(SobelAt(grayIn, static_cast<std::ptrdiff_t>(end - 1), sw, sn));
        if (begin + 1 < end - 1) SobelRun(grayIn, grayOut, sw, begin + 1, end - 1);
    }
    std::memset(grayOut + end, 0, w);
}

void IPCol2Gray(const unsigned char* imgIn, unsigned char* grayOut)
{
    Col2GrayRun(imgIn, grayOut, Pixels());
}

void improc::Col2Gray(const unsigned char* rgb, unsigned char* grey, size_t pixels)
{
    Col2GrayRun(rgb, grey, pixels);
}

void IPGray2Col(const unsigned char* grayIn, unsigned char* imgOut)
{
    Gray2ColRun(grayIn, imgOut, Pixels());
}

void IPRGB2Col(const unsigned char* r, const unsigned char* g, const unsigned char* b, unsigned char* imgOut)
{
    RGB2ColRun(r, g, b, imgOut, Pixels());
}

void IPCol2HSI(const unsigned char* img, unsigned char* h, unsigned char* s, unsigned char* i)
{
    Col2HSIRun(img, h, s, i, Pixels());
}

void IPOverlay(const unsigned char* base, const unsigned char* overlay, unsigned char* imgOut)
{
    OverlayRun(base, overlay, imgOut, Pixels());
}

void IPOverlayGray(const unsigned char* grayBase, const unsigned char* mask, int rgb, unsigned char* imgOut)
{
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    IPPCol2RGB(rgb, &r, &g, &b);
    OverlayGrayRun(grayBase, mask, r, g, b, imgOut, Pixels());
}

int IPPRGB2Col(unsigned char r, unsigned char g, unsigned char b)
{
    return r * 65536 + g * 256 + b;
}

void IPPCol2RGB(int col, unsigned char* r, unsigned char* g, unsigned char* b)
{
    auto v = static_cast<unsigned>(col);
    *r = static_cast<unsigned char>(v >> 16);
    *g = static_cast<unsigned char>(v >> 8);
    *b = static_cast<unsigned char>(v);
}

void IPPRGB2HSI(unsigned char r, unsigned char g, unsigned char b, unsigned char* h, unsigned char* s, unsigned char* i)
{
    int hue = 0;
    int sat = 0;
    int mx = std::max({int{r}, int{g}, int{b}});
    int mn = std::min({int{r}, int{g}, int{b}});
    int delta = mx - mn;
    int in = Intensity(r, g, b);
    if (in != 0) sat = 1 - mn / in;
    if (2 * delta > mx && in > 25) {
        if (r == mx) hue = (42 + (g - b) * 42 / delta) % 256;
        if (g == mx) hue = (126 + (b - r) * 42 / delta) % 256;
        if (b == mx) hue = (210 + (r - g) * 42 / delta) % 256;
    }
    *h = static_cast<unsigned char>(hue);
    *s = static_cast<unsigned char>(sat);
    *i = static_cast<unsigned char>(in);
}

unsigned char IPPRGB2Hue(unsigned char r, unsigned char g, unsigned char b)
{
    unsigned char h = 0;
    unsigned char s = 0;
    unsigned char i = 0;
    IPPRGB2HSI(r, g, b, &h, &s, &i);
    return h;
}

void IPPCol2HSI(int col, unsigned char* h, unsigned char* s, unsigned char* i)
{
    unsigned char r = 0;
    unsigned char g = 0;
    unsigned char b = 0;
    IPPCol2RGB(col, &r, &g, &b);
    IPPRGB2HSI(r, g, b, h, s, i);
}
