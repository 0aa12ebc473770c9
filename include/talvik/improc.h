/* improc.h - image processing on fixed-size image buffers, and Netpbm image files.
 *
 * Images are caller-owned byte arrays in row order, top row first, each row
 * from left to right, IP_WIDTH pixels to a row and IP_HEIGHT rows:
 *   colour image: IP_SIZE bytes, red, green, blue for each pixel;
 *   grey image and every plane (red, green, blue, hue, saturation,
 *   intensity, mask): IP_PIXELS bytes, one per pixel.
 * The size is chosen with IPSetSize; every operation works on whole images
 * of that size, in integer arithmetic, single-threaded and without
 * allocating. Until IPSetSize succeeds the sizes are 0 and the operations
 * touch nothing. Input and output images must not overlap.
 *
 * Size codes (shared with the display's image size kinds):
 *   0 160 x 120   1 320 x 240   2 640 x 480
 *   3 1296 x 730  4 1920 x 1080 5 2592 x 1944
 *
 * Edge filters: positions p from IP_WIDTH up to (IP_HEIGHT - 1) * IP_WIDTH
 * (all rows but the first and the last), the image taken as one run of
 * pixels: the left neighbour of a first-column pixel is the last pixel of
 * the row above, the right neighbour of a last-column pixel the first pixel
 * of the row below.
 *   IPLaplace: out = min(255, |4 c - left - right - up - down|); the first and
 *     last output rows are left as they were.
 *   IPSobel: out = min(255, (|gx| + |gy|) / 3); the first and last output
 *     rows are set to 0. The two 3 x 3 neighbours that lie outside the image
 *     (upper-left of the first pixel of the second row, lower-right of the
 *     last pixel of the second-to-last row) read the nearest pixel (the
 *     first, the last pixel of the image), so that a uniform image gives 0
 *     everywhere; nothing outside the image is read.
 * Grey = (red + blue) / 4 + green / 2, each quotient truncated (white: 254).
 * Hue is a byte on a circle of 252 steps: red 42, yellow 84, green 126,
 * cyan 168, blue 210, magenta 252; 0 means no hue (grey, dark, pale). It is
 * set only when 2 (max - min) > max and the intensity is above 25; of the
 * channels equal to max, blue wins over green, green over red. Saturation is
 * 1 when min < intensity, else 0.
 * Colour values are packed 0xRRGGBB.
 *
 * Image files (IPReadFile, IPWriteFile, IPWriteFileGray): the Netpbm family.
 * The second character of the first word picks the kind: 1 plain bitmap,
 * 2 plain grey, 3 plain colour, 4 raw bitmap, 5 raw grey, 6 raw colour.
 * IPReadFile returns 1 (bitmap, read as a grey image of 0 and 255), 2 (grey)
 * or 3 (colour), or -1 when the file cannot be opened ("!error: read file")
 * or the kind is unknown ("bad image code"). It prints "image code %d" and
 * "Read %s file %s: W%d H%d" and echoes the header's comment lines on
 * standard output. The file's image is placed at the top-left corner of the
 * buffer: columns and rows beyond the buffer are dropped, buffer pixels the
 * file does not cover are 0. Kinds 1 and 2 fill IP_PIXELS bytes, kind 3
 * IP_SIZE bytes; nothing else is written. Samples are stored unscaled: the
 * low 8 bits of a plain sample, and of a raw sample of a file whose maximum
 * value is above 255, which has two bytes per sample, most significant
 * first (a maximum of 255 or less: one byte per sample).
 *   - Comments: a "#" wherever the header allows white space (after the
 *     magic word, even straight after it as in "P5#...", between the
 *     numbers, after the maximum value) starts a comment that runs to the
 *     line end; each is echoed with its "#", up to its line feed, and a
 *     line feed ("#a\r\n" echoes "#a\r\n"; a lone carriage return ends a
 *     comment too). In a raw file a comment right after the last number
 *     stands for the white-space character before the raster.
 *   - A plain bitmap's bits may stand together ("0110" is four pixels):
 *     every digit is one pixel, 0 white (255), any other digit black (0).
 *
 * Malformed files: nothing is ever stored outside the buffer, and the reader
 * never reads past the end of the file, whatever the header claims.
 *   - The magic word is the first word after any leading white space, and
 *     it is two characters long. A word of fewer than two characters has
 *     the code 0 (a bad code); a longer one (its third character is not
 *     white space or a "#") is refused as a bad code as soon as that third
 *     character is read, so a file that never ends its first word (such as
 *     /dev/zero) is refused at once.
 *   - A header number (width, height, maximum value) that is missing or not
 *     a number (after optional white space and sign, no digit) makes the
 *     header incomplete: it and the numbers after it read as 0, no raster is
 *     read and the whole buffer is 0. Numbers beyond the int range read as
 *     the largest (smallest) int. The message shows the numbers as read.
 *   - A negative or zero width or height gives no pixels: the whole buffer
 *     is 0.
 *   - The raster ends at the end of the file, and in a plain file at the
 *     first sample that is not a number (in a plain bitmap: the first
 *     character that is neither white space nor a digit); the pixels it did
 *     not give are 0. In all these cases the kind is returned.
 * IPWriteFile writes "P6\n%d %d\n255\n", the IP_SIZE image bytes and one
 * line feed; IPWriteFileGray "P5..." and the IP_PIXELS bytes. Both return 0,
 * or -1 with the line "error: write file" on standard output when the file
 * cannot be created, written or closed (a full disk is not a success).
 * Before a size is set (a 0 x 0 image, which other tools refuse) both write
 * nothing, leave an existing file as it is and return -1 with the line
 * "error: write file: no image size (IPSetSize first)".
 */
#ifndef TALVIK_IMPROC_H
#define TALVIK_IMPROC_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* Image size: 0 until the first successful IPSetSize. */
extern int IP_WIDTH;      /* pixels per row */
extern int IP_HEIGHT;     /* rows */
extern int IP_PIXELS;     /* IP_WIDTH * IP_HEIGHT: bytes of a grey image or plane */
extern int IP_SIZE;       /* 3 * IP_PIXELS: bytes of a colour image */
extern int IPInitialised; /* 1 after the first successful IPSetSize */

/* Sets the size from a code 0 to 5: 0; any other code changes nothing: 1. */
int IPSetSize(int code);

/* Edge filters, grey in, grey out. */
void IPLaplace(const unsigned char* grayIn, unsigned char* grayOut);
void IPSobel(const unsigned char* grayIn, unsigned char* grayOut);

/* Conversions between colour, grey and planes. */
void IPCol2Gray(const unsigned char* imgIn, unsigned char* grayOut);
void IPGray2Col(const unsigned char* grayIn, unsigned char* imgOut);
void IPRGB2Col(const unsigned char* r, const unsigned char* g, const unsigned char* b, unsigned char* imgOut);
void IPCol2HSI(const unsigned char* img, unsigned char* h, unsigned char* s, unsigned char* i);

/* Overlays: a black overlay pixel shows the base; a 0 mask byte shows the grey base. */
void IPOverlay(const unsigned char* base, const unsigned char* overlay, unsigned char* imgOut);
void IPOverlayGray(const unsigned char* grayBase, const unsigned char* mask, int rgb, unsigned char* imgOut);

/* One pixel. */
int IPPRGB2Col(unsigned char r, unsigned char g, unsigned char b);
void IPPCol2RGB(int col, unsigned char* r, unsigned char* g, unsigned char* b);
void IPPRGB2HSI(unsigned char r, unsigned char g, unsigned char b, unsigned char* h, unsigned char* s,
                unsigned char* i);
unsigned char IPPRGB2Hue(unsigned char r, unsigned char g, unsigned char b);
void IPPCol2HSI(int col, unsigned char* h, unsigned char* s, unsigned char* i);

/* Netpbm files. */
int IPReadFile(const char* filename, unsigned char* img);
int IPWriteFile(const char* filename, const unsigned char* img);
int IPWriteFileGray(const char* filename, const unsigned char* gray);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
