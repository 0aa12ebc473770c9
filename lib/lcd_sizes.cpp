// lcd_sizes.cpp - what the size commands' output says: the frame buffer's mode
// line (fbset) and the X screen's dimensions line (xdpyinfo). Pure: the text
// in, the numbers out, so that it can be fed anything in-process.
// Depends on: hdt_reader_internal.h (the field splitter), numbers_internal.h.
#include <cctype>  // Required for: std::isspace
#include <string_view>

#include "hdt_reader_internal.h"
#include "lcd_internal.h"
#include "numbers_internal.h"

namespace {

// The part of a command's output that the parsers look at: a working buffer
// of 100 characters with its terminating NUL.
constexpr size_t kWorkBuffer = 100;

std::string_view WorkBuffer(std::string_view text)
{
    return text.substr(0, kWorkBuffer - 1);
}

// The commands' numbers: white space, then the decimal rule of the HDT fields
// (sign and digits, 0 without digits, saturated at the int range).
int TextToInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    return talvik::ReadDecimal(text.substr(i)).value;
}

}  // namespace

bool talvik::LCDSaneSize(int width, int height)
{
    return width > 0 && height > 0 && width <= 32767 && height <= 32767;
}

// `    mode "480x320"`: the second piece between line ends and quotes is the
// mode, its width before the first x and its height after it.
talvik::LCDFrameSize talvik::LCDParseFrameBufferMode(std::string_view fbsetOutput)
{
    LCDFrameSize size;
    hdt::Tokenizer t(WorkBuffer(fbsetOutput));
    t.Next("\n\r\"");
    if (auto mode = t.Next("\n\r\"")) {
        size_t x = mode->find('x');
        if (x != std::string_view::npos) {
            size.width = TextToInt(mode->substr(0, x));
            hdt::Tokenizer rest(mode->substr(x + 1));
            if (auto ht = rest.Next("\n\r ")) size.height = TextToInt(*ht);
        }
    }
    return size;
}

// `  dimensions:    800x480 pixels (154x86 millimeters)`.
talvik::LCDScreenDimensions talvik::LCDParseDimensions(std::string_view xdpyinfoOutput)
{
    hdt::Tokenizer t(WorkBuffer(xdpyinfoOutput));
    auto number = [&t](const char* seps) {
        auto tok = t.Next(seps);
        return tok ? TextToInt(*tok) : 0;
    };
    LCDScreenDimensions d;
    t.Next(" \n\r");
    d.width = number(" x\n\r");
    d.height = number(" x\n\r");
    t.Next(" \n\r");
    d.widthMm = number(" (x)\n\r");
    d.heightMm = number(" (x)\n\r");
    return d;
}
