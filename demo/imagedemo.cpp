// imagedemo.cpp - an image and three views of it in the LCD window: the
// colour picture, its grey image, its Sobel edges and its hue.
//
//   imagedemo [FILE.ppm | FILE.pgm]
//
// Without a file it shows a test pattern (colour bars over a hue sweep).
// Images are 320 x 240 (size code 1): a larger file is cut to its top-left
// part, a smaller one is padded with black. The soft keys Grey, Edges and Hue
// switch to that view; the key of the view on show reads Colour and goes
// back to the picture; EXIT ends the program.
//
// Depends on: lcd.h (images, text, soft keys), key.h (KEYGet), improc.h
// (IPSetSize, IPReadFile, IPCol2Gray, IPGray2Col, IPSobel, IPCol2HSI).
#include <cstdio>   // Required for: fprintf
#include <cstring>  // Required for: strrchr
#include <string>   // Required for: std::string
#include <vector>   // Required for: the image buffers

#include "talvik.h"

namespace {

constexpr int kSizeCode = 1;  // 320 x 240
constexpr int kImageX = 160;  // centred in a 640-pixel window
constexpr int kImageY = 52;
constexpr int kCaptionRow = 16;  // the first text row below the image

constexpr const char* kUsage = "usage: imagedemo [FILE.ppm | FILE.pgm]\n";
constexpr const char* kCannotRead = "imagedemo: cannot read %s\n";
constexpr const char* kLabelColour = "Colour";
constexpr const char* kLabelExit = "EXIT";

enum View { COLOUR, GREY, EDGES, HUE };

struct ViewInfo {
    const char* label;    // its soft key's label
    const char* caption;  // the line under the image
};
constexpr ViewInfo kViews[] = {
    {kLabelColour, "The picture"},
    {"Grey", "Grey image: (red + blue) / 4 + green / 2"},
    {"Edges", "Sobel edges of the grey image"},
    {"Hue", "Hue at full colour; black: no hue"},
};
// Soft keys 1 to 3 switch to these views.
constexpr View kKeyViews[] = {GREY, EDGES, HUE};

struct Images {
    std::vector<unsigned char> colour, grey, edges, hue;
};

// A full colour of hue h on the circle of 252 steps (red 42, yellow 84, green
// 126, cyan 168, blue 210, magenta 252); black for 0, no hue.
void HueColour(unsigned char h, unsigned char* rgb)
{
    if (h == 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const int t = (h - 42 + 252) % 252;  // red at 0
    const int sextant = t / 42;
    const auto up = static_cast<unsigned char>((t % 42) * 255 / 42);
    const auto down = static_cast<unsigned char>(255 - up);
    const unsigned char table[6][3] = {{255, up, 0},   {down, 255, 0}, {0, 255, up},
                                       {0, down, 255}, {up, 0, 255},   {255, 0, down}};
    for (int c = 0; c < 3; ++c) rgb[c] = table[sextant][c];
}

// Colour bars over a hue sweep that darkens downwards.
void TestPattern(unsigned char* rgb)
{
    constexpr unsigned char bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int y = 0; y < IP_HEIGHT; ++y)
        for (int x = 0; x < IP_WIDTH; ++x) {
            unsigned char* p = rgb + 3 * static_cast<size_t>(y * IP_WIDTH + x);
            if (y < IP_HEIGHT / 2) {
                for (int c = 0; c < 3; ++c) p[c] = bars[x * 8 / IP_WIDTH][c];
                continue;
            }
            HueColour(static_cast<unsigned char>(1 + x * 251 / IP_WIDTH), p);
            const int level = 255 - (y - IP_HEIGHT / 2) * 200 / (IP_HEIGHT / 2);
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(p[c] * level / 255);
        }
}

// The picture from the file (grey files as colour) or the test pattern;
// false when the file cannot be read.
bool LoadPicture(const char* file, std::vector<unsigned char>& colour)
{
    if (file == nullptr) {
        TestPattern(colour.data());
        return true;
    }
    std::vector<unsigned char> read(static_cast<size_t>(IP_SIZE), 0);
    const int kind = IPReadFile(file, read.data());
    if (kind == 3) {
        colour = read;
    } else if (kind == 1 || kind == 2) {
        IPGray2Col(read.data(), colour.data());
    } else {
        return false;
    }
    return true;
}

void MakeViews(Images& im)
{
    IPCol2Gray(im.colour.data(), im.grey.data());
    IPSobel(im.grey.data(), im.edges.data());
    std::vector<unsigned char> h(static_cast<size_t>(IP_PIXELS)), s(h.size()), i(h.size());
    IPCol2HSI(im.colour.data(), h.data(), s.data(), i.data());
    for (size_t p = 0; p < h.size(); ++p) HueColour(h[p], &im.hue[3 * p]);
}

void Show(const Images& im, View view, const std::string& name)
{
    // Fixed-width lines overwrite what the previous view wrote.
    LCDSetPrintf(0, 0, "%-50.50s", ("imagedemo: " + name).c_str());
    LCDSetPrintf(kCaptionRow, 0, "%-50.50s", kViews[view].caption);
    switch (view) {
    case COLOUR:
        LCDImage(im.colour.data());
        break;
    case GREY:
        LCDImageGray(im.grey.data());
        break;
    case EDGES:
        LCDImageGray(im.edges.data());
        break;
    case HUE:
        LCDImage(im.hue.data());
        break;
    }
    const char* labels[3];
    for (int k = 0; k < 3; ++k) labels[k] = kKeyViews[k] == view ? kLabelColour : kViews[kKeyViews[k]].label;
    LCDMenu(labels[0], labels[1], labels[2], kLabelExit);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* file = argc == 2 ? argv[1] : nullptr;
    IPSetSize(kSizeCode);
    Images im;
    im.colour.assign(static_cast<size_t>(IP_SIZE), 0);
    im.hue.assign(static_cast<size_t>(IP_SIZE), 0);
    im.grey.assign(static_cast<size_t>(IP_PIXELS), 0);
    im.edges.assign(static_cast<size_t>(IP_PIXELS), 0);
    if (!LoadPicture(file, im.colour)) {
        std::fprintf(stderr, kCannotRead, file);
        return 1;
    }
    MakeViews(im);
    std::string name = "test pattern";
    if (file != nullptr) {
        const char* slash = std::strrchr(file, '/');
        name = slash != nullptr ? slash + 1 : file;
    }

    LCDClear();
    LCDImageStart(kImageX, kImageY, IP_WIDTH, IP_HEIGHT);
    View view = COLOUR;
    Show(im, view, name);
    for (;;) {
        const int key = KEYGet();
        if (key == 8) break;
        for (int k = 0; k < 3; ++k)
            if (key == 1 << k) view = view == kKeyViews[k] ? COLOUR : kKeyViews[k];
        Show(im, view, name);
    }
    return 0;
}
