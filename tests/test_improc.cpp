// Image size, edge filters, colour conversions, hue and overlays: exact
// results of small hand-computed cases, and the vectorised whole-image loops
// checked pixel for pixel against the one-pixel operations and plain
// transcriptions of the filters at every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "improc.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int SIZES[6][2] = {{160, 120}, {320, 240}, {640, 480}, {1296, 730}, {1920, 1080}, {2592, 1944}};

Bytes Random(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<unsigned char>(gen());
    return v;
}

// Straight transcriptions of the filter formulas; a neighbour outside the
// image reads the nearest pixel (the first or the last).
int At(const Bytes& in, long q)
{
    return in[static_cast<std::size_t>(std::clamp(q, 0L, static_cast<long>(in.size()) - 1))];
}

int Clamp(int v)
{
    return v > 255 ? 255 : v;
}

int LaplaceRef(const Bytes& in, long p, long w)
{
    int v = 4 * At(in, p) - At(in, p - 1) - At(in, p + 1) - At(in, p - w) - At(in, p + w);
    return Clamp(v < 0 ? -v : v);
}

int SobelRef(const Bytes& in, long p, long w)
{
    int gx = 2 * At(in, p + 1) + At(in, p - w + 1) + At(in, p + w + 1) - 2 * At(in, p - 1) - At(in, p - w - 1) -
             At(in, p + w - 1);
    int gy = At(in, p - w - 1) + 2 * At(in, p - w) + At(in, p - w + 1) - At(in, p + w - 1) - 2 * At(in, p + w) -
             At(in, p + w + 1);
    return Clamp(((gx < 0 ? -gx : gx) + (gy < 0 ? -gy : gy)) / 3);
}

}  // namespace

TEST(ImprocSize, StartsAtZeroAndOperationsTouchNothing)
{
    EXPECT_EQ(IP_WIDTH, 0);
    EXPECT_EQ(IP_HEIGHT, 0);
    EXPECT_EQ(IP_PIXELS, 0);
    EXPECT_EQ(IP_SIZE, 0);
    EXPECT_EQ(IPInitialised, 0);
    Bytes a(64, 7), b(64, 9), c(64, 11), out(64, 0xAA);
    IPLaplace(a.data(), out.data());
    IPSobel(a.data(), out.data());
    IPCol2Gray(a.data(), out.data());
    IPGray2Col(a.data(), out.data());
    IPRGB2Col(a.data(), b.data(), c.data(), out.data());
    IPCol2HSI(a.data(), out.data(), out.data() + 10, out.data() + 20);
    IPOverlay(a.data(), b.data(), out.data());
    IPOverlayGray(a.data(), b.data(), 0x123456, out.data());
    EXPECT_EQ(out, Bytes(64, 0xAA));
}

TEST(ImprocSize, CodesGiveTheTableAndOthersChangeNothing)
{
    for (int code = 0; code < 6; ++code) {
        SCOPED_TRACE(code);
        ASSERT_EQ(IPSetSize(code), 0);
        EXPECT_EQ(IP_WIDTH, SIZES[code][0]);
        EXPECT_EQ(IP_HEIGHT, SIZES[code][1]);
        EXPECT_EQ(IP_PIXELS, SIZES[code][0] * SIZES[code][1]);
        EXPECT_EQ(IP_SIZE, 3 * SIZES[code][0] * SIZES[code][1]);
        EXPECT_EQ(IPInitialised, 1);
    }
    ASSERT_EQ(IPSetSize(1), 0);
    EXPECT_EQ(IP_PIXELS, 76800);
    EXPECT_EQ(IP_SIZE, 230400);
    ASSERT_EQ(IPSetSize(3), 0);
    EXPECT_EQ(IP_PIXELS, 946080);
    EXPECT_EQ(IP_SIZE, 2838240);
    for (int bad : {6, -1, 100, -2147483647 - 1}) {
        EXPECT_EQ(IPSetSize(bad), 1);
        EXPECT_EQ(IP_WIDTH, 1296);
        EXPECT_EQ(IP_HEIGHT, 730);
        EXPECT_EQ(IP_SIZE, 2838240);
    }
}

// What each operation writes: exactly its output image, and for the Laplace
// filter not the first and the last row.
TEST(ImprocSize, OperationsWriteExactlyTheirOutput)
{
    ASSERT_EQ(IPSetSize(0), 0);
    const std::size_t px = IP_PIXELS;
    const std::size_t sz = IP_SIZE;
    const std::size_t w = IP_WIDTH;
    const std::size_t guard = 64;
    Bytes in = Random(sz, 1), in2 = Random(sz, 2), in3 = Random(sz, 3);
    struct Case {
        const char* name;
        std::size_t from, to;  // bytes written: [from, to)
        void (*run)(const Bytes&, const Bytes&, const Bytes&, unsigned char*);
    };
    const Case cases[] = {
        {"Laplace", w, px - w, [](auto& a, auto&, auto&, unsigned char* o) { IPLaplace(a.data(), o); }},
        {"Sobel", 0, px, [](auto& a, auto&, auto&, unsigned char* o) { IPSobel(a.data(), o); }},
        {"Col2Gray", 0, px, [](auto& a, auto&, auto&, unsigned char* o) { IPCol2Gray(a.data(), o); }},
        {"Gray2Col", 0, sz, [](auto& a, auto&, auto&, unsigned char* o) { IPGray2Col(a.data(), o); }},
        {"RGB2Col", 0, sz,
         [](auto& a, auto& b, auto& c, unsigned char* o) { IPRGB2Col(a.data(), b.data(), c.data(), o); }},
        {"Overlay", 0, sz, [](auto& a, auto& b, auto&, unsigned char* o) { IPOverlay(a.data(), b.data(), o); }},
        {"OverlayGray", 0, sz,
         [](auto& a, auto& b, auto&, unsigned char* o) { IPOverlayGray(a.data(), b.data(), 0x10203, o); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 0x5A never results from these inputs at every position of the output.
        Bytes out(sz + guard, 0x5A);
        c.run(in, in2, in3, out.data());
        std::size_t first = out.size(), last = 0, changed = 0;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (out[k] != 0x5A) {
                first = std::min(first, k);
                last = k;
                ++changed;
            }
        }
        EXPECT_GE(first, c.from);
        EXPECT_LT(last, c.to);
        EXPECT_GT(changed, (c.to - c.from) * 9 / 10);
    }
}

TEST(ImprocFilter, UniformImage)
{
    ASSERT_EQ(IPSetSize(0), 0);
    Bytes in(IP_PIXELS, 77), lap(IP_PIXELS, 9), sob(IP_PIXELS, 9);
    IPLaplace(in.data(), lap.data());
    IPSobel(in.data(), sob.data());
    // The two pixels with a neighbour outside the image, which reads the
    // nearest pixel, give 0 like all others.
    for (int p = 0; p < IP_PIXELS; ++p) {
        bool edgeRow = p < IP_WIDTH || p >= IP_PIXELS - IP_WIDTH;
        ASSERT_EQ(lap[p], edgeRow ? 9 : 0) << p;  // the first and last rows keep their contents
        ASSERT_EQ(sob[p], 0) << p;
    }
}

// A vertical step 0 | 255 gives 255 beside the step and, through the
// neighbour rule, in the first and last columns; 0 elsewhere. At every size,
// so that every vector loop and its tail is crossed.
TEST(ImprocFilter, VerticalStepAtEverySize)
{
    for (int code = 0; code < 6; ++code) {
        SCOPED_TRACE(code);
        ASSERT_EQ(IPSetSize(code), 0);
        const int w = IP_WIDTH, h = IP_HEIGHT;
        Bytes in(IP_PIXELS), lap(IP_PIXELS, 9), sob(IP_PIXELS, 9);
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x) in[y * w + x] = 255;
        IPLaplace(in.data(), lap.data());
        IPSobel(in.data(), sob.data());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool edgeRow = y == 0 || y == h - 1;
                bool edgeCol = x == 0 || x == w - 1 || x == w / 2 - 1 || x == w / 2;
                int want = edgeCol ? 255 : 0;
                ASSERT_EQ(sob[y * w + x], edgeRow ? 0 : want) << x << "," << y;
                ASSERT_EQ(lap[y * w + x], edgeRow ? 9 : want) << x << "," << y;
            }
        }
    }
}

// One lit pixel and the outputs around it, by hand: |gx| + |gy| = 100 gives
// 33 (the division truncates); the run wraps across row ends; the two
// neighbours outside the image read the nearest pixel.
TEST(ImprocFilter, SinglePixelCases)
{
    ASSERT_EQ(IPSetSize(0), 0);
    const int W = IP_WIDTH, H = IP_HEIGHT, N = IP_PIXELS;
    struct Out {
        int p, laplace, sobel;
    };
    struct Case {
        const char* name;
        int lit, value;
        std::vector<Out> outs;  // every other output of rows 1 to H - 2 is 0
    };
    const int q = 3 * W + 7;   // an inner pixel
    const int c0 = 5 * W;      // first column
    const int cl = 6 * W - 1;  // last column
    const std::vector<Case> cases = {
        {"inner",
         q,
         50,
         {{q, 200, 0},
          {q - 1, 50, 33},
          {q + 1, 50, 33},
          {q - W, 50, 33},
          {q + W, 50, 33},
          {q - W - 1, 0, 33},
          {q - W + 1, 0, 33},
          {q + W - 1, 0, 33},
          {q + W + 1, 0, 33}}},
        {"clamped",
         q,
         100,
         {{q, 255, 0},
          {q - 1, 100, 66},
          {q + 1, 100, 66},
          {q - W, 100, 66},
          {q + W, 100, 66},
          {q - W - 1, 0, 66},
          {q - W + 1, 0, 66},
          {q + W - 1, 0, 66},
          {q + W + 1, 0, 66}}},
        // The left neighbour of the first column is the row above's last pixel.
        {"first column",
         c0,
         60,
         {{c0, 240, 0},
          {c0 - 1, 60, 40},
          {c0 + 1, 60, 40},
          {c0 - W, 60, 40},
          {c0 + W, 60, 40},
          {c0 - W - 1, 0, 40},
          {c0 - W + 1, 0, 40},
          {c0 + W - 1, 0, 40},
          {c0 + W + 1, 0, 40}}},
        {"last column",
         cl,
         60,
         {{cl, 240, 0},
          {cl - 1, 60, 40},
          {cl + 1, 60, 40},
          {cl - W, 60, 40},
          {cl + W, 60, 40},
          {cl - W - 1, 0, 40},
          {cl - W + 1, 0, 40},
          {cl + W - 1, 0, 40},
          {cl + W + 1, 0, 40}}},
        // In the first row: seen from below only; the upper-left neighbour of
        // pixel W (outside) reads pixel 0 as well: |gx| + |gy| = 90 + 270 (it
        // would be 60 if it read 0). Likewise the last pixel seen from above.
        {"pixel 0", 0, 90, {{W, 90, 120}, {W + 1, 0, 60}}},
        {"last pixel", N - 1, 90, {{N - 1 - W, 90, 120}, {N - 2 - W, 0, 60}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in(N), lap(N, 0), sob(N, 0);
        in[c.lit] = static_cast<unsigned char>(c.value);
        IPLaplace(in.data(), lap.data());
        IPSobel(in.data(), sob.data());
        Bytes wantLap(N, 0), wantSob(N, 0);
        for (const auto& o : c.outs) {
            wantLap[o.p] = static_cast<unsigned char>(o.laplace);
            wantSob[o.p] = static_cast<unsigned char>(o.sobel);
        }
        for (int p = W; p < (H - 1) * W; ++p) {
            ASSERT_EQ(lap[p], wantLap[p]) << p;
            ASSERT_EQ(sob[p], wantSob[p]) << p;
        }
    }
}

TEST(ImprocFilter, RandomImagesMatchTheFormulasAtEverySize)
{
    for (int code = 0; code < 6; ++code) {
        SCOPED_TRACE(code);
        ASSERT_EQ(IPSetSize(code), 0);
        const long w = IP_WIDTH, n = IP_PIXELS;
        Bytes in = Random(n, static_cast<unsigned>(code));
        // Dark images too, where the clamp rarely applies.
        if (code % 2 == 1)
            for (auto& b : in) b >>= 3;
        Bytes lap(n), sob(n);
        IPLaplace(in.data(), lap.data());
        IPSobel(in.data(), sob.data());
        for (long p = w; p < n - w; ++p) {
            ASSERT_EQ(lap[p], LaplaceRef(in, p, w)) << p;
            ASSERT_EQ(sob[p], SobelRef(in, p, w)) << p;
        }
    }
}

struct Rgb {
    int r, g, b;
};

TEST(ImprocColour, GreyFromColour)
{
    struct Case {
        Rgb in;
        int grey;
    };
    const Case cases[] = {
        {{255, 255, 255}, 254}, {{255, 0, 0}, 63},    {{0, 255, 0}, 127}, {{0, 0, 255}, 63},
        {{0, 0, 0}, 0},         {{3, 1, 3}, 1},  // each quotient truncated on its own: not (3 + 2 + 3) / 4
        {{1, 3, 1}, 1},         {{255, 1, 254}, 127}, {{2, 2, 1}, 1},
    };
    ASSERT_EQ(IPSetSize(0), 0);
    Bytes img(IP_SIZE), grey(IP_PIXELS);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        img[3 * k] = static_cast<unsigned char>(cases[k].in.r);
        img[3 * k + 1] = static_cast<unsigned char>(cases[k].in.g);
        img[3 * k + 2] = static_cast<unsigned char>(cases[k].in.b);
    }
    IPCol2Gray(img.data(), grey.data());
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(grey[k], cases[k].grey) << k;
}

TEST(ImprocColour, HsiOfOnePixel)
{
    struct Case {
        Rgb in;
        int h, s, i;
    };
    const Case cases[] = {
        {{255, 0, 0}, 42, 1, 63},                             // red
        {{0, 255, 0}, 126, 1, 127},                           // green
        {{0, 0, 255}, 210, 1, 63},                            // blue
        {{255, 255, 0}, 84, 1, 190},                          // yellow: the green test overwrites the red one
        {{0, 255, 255}, 168, 1, 190},                         // cyan: the blue test wins
        {{255, 0, 255}, 252, 1, 127},                         // magenta: the blue test wins over red
        {{128, 128, 128}, 0, 0, 128},                         // grey
        {{255, 255, 255}, 0, 0, 254},                         // white
        {{40, 0, 0}, 0, 1, 10},                               // too dark
        {{100, 0, 0}, 0, 1, 25},                              // intensity 25: still no hue
        {{104, 0, 0}, 42, 1, 26},                             // intensity 26
        {{200, 100, 150}, 0, 1, 137},                         // 2 delta = max: too little colour
        {{200, 50, 120}, 23, 1, 105},                         // 42 - 19.6 truncated toward zero, not 22
        {{130, 200, 50}, 104, 1, 145},                        // 126 - 22.4 truncated toward zero
        {{60, 90, 200}, 201, 1, 110},                         // 210 - 9
        {{1, 0, 0}, 0, 0, 0},                                 // intensity 0: saturation stays 0
        {{0, 0, 0}, 0, 0, 0},          {{3, 3, 3}, 0, 0, 2},  // min above the intensity: 1 - 1
    };
    ASSERT_EQ(IPSetSize(0), 0);
    Bytes img(IP_SIZE), h(IP_PIXELS, 9), s(IP_PIXELS, 9), in(IP_PIXELS, 9);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(k);
        unsigned char ph = 9, ps = 9, pi = 9;
        auto r = static_cast<unsigned char>(c.in.r), g = static_cast<unsigned char>(c.in.g),
             b = static_cast<unsigned char>(c.in.b);
        IPPRGB2HSI(r, g, b, &ph, &ps, &pi);
        EXPECT_EQ(ph, c.h);
        EXPECT_EQ(ps, c.s);
        EXPECT_EQ(pi, c.i);
        EXPECT_EQ(IPPRGB2Hue(r, g, b), c.h);
        ph = ps = pi = 9;
        IPPCol2HSI(IPPRGB2Col(r, g, b), &ph, &ps, &pi);
        EXPECT_EQ(ph, c.h);
        EXPECT_EQ(ps, c.s);
        EXPECT_EQ(pi, c.i);
        img[3 * k] = r;
        img[3 * k + 1] = g;
        img[3 * k + 2] = b;
    }
    IPCol2HSI(img.data(), h.data(), s.data(), in.data());
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(h[k], cases[k].h) << k;
        EXPECT_EQ(s[k], cases[k].s) << k;
        EXPECT_EQ(in[k], cases[k].i) << k;
    }
}

// The whole-image HSI loop (no division, no branches) against the one-pixel
// operation over every one of the 2^24 colours.
TEST(ImprocColour, HsiOfEveryColourMatchesThePixelOperation)
{
    ASSERT_EQ(IPSetSize(4), 0);
    const std::uint32_t px = IP_PIXELS;
    Bytes img(IP_SIZE), h(px), s(px), in(px);
    for (std::uint32_t start = 0; start < (1U << 24); start += px) {
        std::uint32_t count = std::min(px, (1U << 24) - start);
        for (std::uint32_t k = 0; k < px; ++k) {
            std::uint32_t c = (start + k) & 0xFFFFFF;
            img[3 * k] = static_cast<unsigned char>(c >> 16);
            img[3 * k + 1] = static_cast<unsigned char>(c >> 8);
            img[3 * k + 2] = static_cast<unsigned char>(c);
        }
        IPCol2HSI(img.data(), h.data(), s.data(), in.data());
        for (std::uint32_t k = 0; k < count; ++k) {
            unsigned char ph, ps, pi;
            IPPRGB2HSI(img[3 * k], img[3 * k + 1], img[3 * k + 2], &ph, &ps, &pi);
            ASSERT_TRUE(h[k] == ph && s[k] == ps && in[k] == pi)
                << std::hex << (start + k) << ": " << int{h[k]} << "/" << int{ph} << " " << int{s[k]} << "/" << int{ps}
                << " " << int{in[k]} << "/" << int{pi};
        }
    }
}

TEST(ImprocColour, PackingAndUnpacking)
{
    EXPECT_EQ(IPPRGB2Col(255, 255, 0), 0xFFFF00);
    EXPECT_EQ(IPPRGB2Col(0x12, 0x34, 0x56), 0x123456);
    EXPECT_EQ(IPPRGB2Col(0, 0, 0), 0);
    struct Case {
        int col;
        Rgb want;
    };
    const Case cases[] = {{0xFF0000, {255, 0, 0}},
                          {0x123456, {0x12, 0x34, 0x56}},
                          {0x7F00FF01, {0, 0xFF, 0x01}},  // bits above 23 are not looked at
                          {-1, {255, 255, 255}}};
    for (const auto& c : cases) {
        unsigned char r = 1, g = 1, b = 1;
        IPPCol2RGB(c.col, &r, &g, &b);
        EXPECT_EQ(r, c.want.r) << c.col;
        EXPECT_EQ(g, c.want.g) << c.col;
        EXPECT_EQ(b, c.want.b) << c.col;
    }
}

TEST(ImprocColour, GreyAndPlanesToColour)
{
    ASSERT_EQ(IPSetSize(0), 0);
    const std::size_t n = IP_PIXELS;
    Bytes r = Random(n, 4), g = Random(n, 5), b = Random(n, 6), img(IP_SIZE);
    IPRGB2Col(r.data(), g.data(), b.data(), img.data());
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(img[3 * i], r[i]);
        ASSERT_EQ(img[3 * i + 1], g[i]);
        ASSERT_EQ(img[3 * i + 2], b[i]);
    }
    IPGray2Col(r.data(), img.data());
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(img[3 * i], r[i]);
        ASSERT_EQ(img[3 * i + 1], r[i]);
        ASSERT_EQ(img[3 * i + 2], r[i]);
    }
}

TEST(ImprocOverlay, BlackIsTransparent)
{
    ASSERT_EQ(IPSetSize(0), 0);
    Bytes base(IP_SIZE), over(IP_SIZE), out(IP_SIZE);
    for (std::size_t k = 0; k < base.size(); ++k) base[k] = static_cast<unsigned char>(k % 251 + 1);
    struct Case {
        Rgb over;
        bool shown;
    };
    const Case cases[] = {
        {{0, 0, 1}, true}, {{0, 0, 0}, false}, {{1, 0, 0}, true}, {{0, 128, 0}, true}, {{255, 255, 255}, true}};
    // Every other pixel black, the cases in between, repeated across the image.
    for (int p = 0; p < IP_PIXELS; ++p) {
        const auto& c = cases[(p / 2) % std::size(cases)];
        Rgb v = (p % 2) ? c.over : Rgb{0, 0, 0};
        over[3 * p] = static_cast<unsigned char>(v.r);
        over[3 * p + 1] = static_cast<unsigned char>(v.g);
        over[3 * p + 2] = static_cast<unsigned char>(v.b);
    }
    IPOverlay(base.data(), over.data(), out.data());
    for (int p = 0; p < IP_PIXELS; ++p) {
        bool shown = (p % 2) && cases[(p / 2) % std::size(cases)].shown;
        const Bytes& from = shown ? over : base;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(out[3 * p + k], from[3 * p + k]) << p;
    }
}

TEST(ImprocOverlay, MaskPutsTheColourOverTheGrey)
{
    ASSERT_EQ(IPSetSize(0), 0);
    Bytes grey = Random(IP_PIXELS, 7), mask(IP_PIXELS), out(IP_SIZE);
    const unsigned char masks[] = {0, 1, 255, 0, 0, 128};
    for (int p = 0; p < IP_PIXELS; ++p) mask[p] = masks[p % std::size(masks)];
    IPOverlayGray(grey.data(), mask.data(), 0xFF8001, out.data());
    for (int p = 0; p < IP_PIXELS; ++p) {
        bool colour = mask[p] != 0;
        ASSERT_EQ(out[3 * p], colour ? 0xFF : grey[p]) << p;
        ASSERT_EQ(out[3 * p + 1], colour ? 0x80 : grey[p]) << p;
        ASSERT_EQ(out[3 * p + 2], colour ? 0x01 : grey[p]) << p;
    }
}
