// improc_internal.h - internal: the camera's standard image sizes, one table
// for the image module's size codes (IPSetSize) and the display's size kinds
// (LCDImageSize), which use the same numbers for the same sizes. Not part of
// the public API.
#pragma once

#include <cstddef>   // Required for: size_t
#include <iterator>  // Required for: std::size

namespace improc {

struct ImageSize {
    int width;
    int height;
};

// Indexed by size code (= size kind).
inline constexpr ImageSize kImageSizes[] = {{160, 120},  {320, 240},   {640, 480},
                                            {1296, 730}, {1920, 1080}, {2592, 1944}};

// The size of a code, or null for any code outside the table.
constexpr const ImageSize* ImageSizeOf(int code)
{
    return (code >= 0 && code < static_cast<int>(std::size(kImageSizes))) ? &kImageSizes[code] : nullptr;
}

// The grey of IPCol2Gray for `pixels` pixels of any image size (the camera's frames).
void Col2Gray(const unsigned char* rgb, unsigned char* grey, size_t pixels);

}  // namespace improc
