// lcd_image.cpp - colour, grey and binary images in the display window.
//
// Pixels become screen units through one table per channel, filled by the
// mask-scaling rule (byte x mask / 255, fraction dropped, masked); where
// every table comes out as a whole-byte shift (the usual 24-bit layouts) the
// rows are byte shuffles instead (SSSE3 where the processor has it, else
// shifts the compiler vectorises). Only the part of a frame that lies inside
// the window is converted and sent. On a local server with MIT-SHM frames go
// through one shared segment, attached once and kept until LCDRelease (a
// segment per frame costs more than the copy through the connection it
// saves); otherwise, or when the server refuses the segment, through the
// connection. The plain path keeps nothing between calls.
// Depends on: the display (record, initialisation guard, refresh; fills in
// the record's beforeClose hook while it holds a segment), improc
// (IPSetSize, the size table of improc_internal.h), Xlib, Xext (MIT-SHM)
// where its header is installed.
#include <X11/Xutil.h>  // Required for: XDestroyImage, XInitImage
#if __has_include(<X11/extensions/XShm.h>)
#include <X11/extensions/XShm.h>  // Required for: XShmCreateImage, XShmAttach, XShmPutImage
#include <sys/ipc.h>              // Required for: IPC_PRIVATE, IPC_RMID
#include <sys/shm.h>              // Required for: shmget, shmat, shmdt, shmctl
#define TALVIK_HAVE_XSHM 1
#endif
#if defined(__x86_64__)
#include <immintrin.h>  // Required for: the byte shuffle of RowByShuffle (SSSE3)
#define TALVIK_SHUFFLE 1
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "improc.h"
#include "improc_internal.h"
#include "lcd.h"
#include "lcd_internal.h"
#include "message_internal.h"

namespace {

constexpr const char* kShallowDisplay = "This program does not support displays with a depth less than 15.";
constexpr const char* kNoShmVariable = "TALVIK_NO_SHM";
constexpr int kMaxSide = 32767;
constexpr int kBandBytes = 128 * 1024;  // X request coordinates and sizes are 16-bit

size_t PixelCount(int width, int height)
{
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}

size_t ImagePixels()
{
    return PixelCount(IM_WIDTH, IM_LENGTH);
}

int HostByteOrder()
{
    const uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1 ? LSBFirst : MSBFirst;
}

using ChannelTable = std::array<uint32_t, 256>;

// How 8-bit channels become a screen unit on one visual.
struct PixelFormat {
    int depth = 0;
    int unitBytes = 0;  // 4 at depth 24 or more, 2 at 15 to 23
    ChannelTable red{};
    ChannelTable green{};
    ChannelTable blue{};
    int redShift = -1;  // all three >= 0: every table is byte << shift
    int greenShift = -1;
    int blueShift = -1;
    bool wholeBytes = false;  // the shifts put each channel in a byte of its own
    // With whole bytes: for each byte of four units, the rgb byte it takes
    // from 12 source bytes (-128: none, a 0 byte).
    std::array<signed char, 16> order{};
};

ChannelTable MakeTable(unsigned long mask, bool cutTo16)
{
    // Wider masks do not occur in units of at most 32 bits.
    const unsigned long m = mask & 0xFFFFFFFFUL;
    const double factor = static_cast<double>(m) / 255.0;
    ChannelTable t{};
    for (unsigned v = 0; v < 256; ++v) {
        auto part = static_cast<uint32_t>(static_cast<unsigned int>(v * factor) & m);
        t[v] = cutTo16 ? part & 0xFFFFU : part;
    }
    return t;
}

int ShiftOf(const ChannelTable& t)
{
    for (int s = 0; s <= 24; ++s) {
        bool plain = true;
        for (uint32_t v = 0; v < 256 && plain; ++v) plain = t[v] == v << s;
        if (plain) return s;
    }
    return -1;
}

PixelFormat MakeFormat(const Visual* visual, int depth)
{
    PixelFormat f;
    f.depth = depth;
    f.unitBytes = depth >= 24 ? 4 : 2;
    const bool cut = f.unitBytes == 2;
    f.red = MakeTable(visual->red_mask, cut);
    f.green = MakeTable(visual->green_mask, cut);
    f.blue = MakeTable(visual->blue_mask, cut);
    if (f.unitBytes == 4) {
        f.redShift = ShiftOf(f.red);
        f.greenShift = ShiftOf(f.green);
        f.blueShift = ShiftOf(f.blue);
        const int rs = f.redShift, gs = f.greenShift, bs = f.blueShift;
        f.wholeBytes = rs >= 0 && gs >= 0 && bs >= 0 && rs % 8 == 0 && gs % 8 == 0 && bs % 8 == 0 && rs != gs &&
                       gs != bs && rs != bs;
        // Units are stored in the host's byte order; on a little-endian host
        // byte k of a unit holds bits 8k to 8k + 7.
        f.wholeBytes = f.wholeBytes && HostByteOrder() == LSBFirst;
        for (size_t byte = 0; byte < 16; ++byte) {
            const int unit = static_cast<int>(byte / 4), bit = static_cast<int>(byte % 4) * 8;
            const int channel = bit == rs ? 0 : bit == gs ? 1 : bit == bs ? 2 : -1;
            f.order[byte] = static_cast<signed char>(channel < 0 ? -128 : unit * 3 + channel);
        }
    }
    return f;
}

// The format depends on the depth and the masks alone: the last one is kept.
const PixelFormat& FormatOf(const Visual* visual, int depth)
{
    static struct {
        int depth = -1;
        unsigned long masks[3] = {};
        PixelFormat format;
    } last;
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    if (last.depth != depth || !std::equal(masks, masks + 3, last.masks)) {
        last.format = MakeFormat(visual, depth);
        last.depth = depth;
        std::copy(masks, masks + 3, last.masks);
    }
    return last.format;
}

// One row each; in and out never overlap.
void RowByShifts(const unsigned char* __restrict in, uint32_t* __restrict out, size_t n, const PixelFormat& f)
{
    const int rs = f.redShift, gs = f.greenShift, bs = f.blueShift;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint32_t>(in[3 * i]) << rs | static_cast<uint32_t>(in[3 * i + 1]) << gs |
                 static_cast<uint32_t>(in[3 * i + 2]) << bs;
}

template <typename Unit>
void RowByTables(const unsigned char* __restrict in, Unit* __restrict out, size_t n, const PixelFormat& f)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<Unit>(f.red[in[3 * i]] | f.green[in[3 * i + 1]] | f.blue[in[3 * i + 2]]);
}

#ifdef TALVIK_SHUFFLE
// Four units from the 12 bytes at `in` (16 bytes are read).
__attribute__((target("ssse3"))) inline void ShuffleFour(const unsigned char* in, uint32_t* out, __m128i order)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, order));
}

// RowByShifts for whole-byte shifts as byte shuffles, 16 pixels (48 bytes)
// a step; it reads nothing beyond the row's 3 n bytes.
__attribute__((target("ssse3"))) void RowByShuffle(const unsigned char* __restrict in, uint32_t* __restrict out,
                                                   size_t n, const PixelFormat& f)
{
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f.order.data()));
    size_t i = 0;
    for (; i + 18 <= n; i += 16) {
        ShuffleFour(in + 3 * i, out + i, order);
        ShuffleFour(in + 3 * i + 12, out + i + 4, order);
        ShuffleFour(in + 3 * i + 24, out + i + 8, order);
        ShuffleFour(in + 3 * i + 36, out + i + 12, order);
    }
    for (; i + 6 <= n; i += 4) ShuffleFour(in + 3 * i, out + i, order);
    RowByShifts(in + 3 * i, out + i, n - i, f);
}
#endif

enum class Kernel { Tables16, Tables32, Shifts, Shuffle };

Kernel KernelFor(const PixelFormat& f)
{
    if (f.unitBytes == 2) return Kernel::Tables16;
    if (f.redShift < 0 || f.greenShift < 0 || f.blueShift < 0) return Kernel::Tables32;
#ifdef TALVIK_SHUFFLE
    static const bool ssse3 = __builtin_cpu_supports("ssse3") != 0;
    if (f.wholeBytes && ssse3) return Kernel::Shuffle;
#endif
    return Kernel::Shifts;
}

// Converts width x height pixels, `srcStride` bytes from row to row, into units
// `dstStride` bytes from row to row.
void Convert(const PixelFormat& f, const unsigned char* src, size_t srcStride, int width, int height, char* dst,
             size_t dstStride)
{
    const Kernel kernel = KernelFor(f);
    const auto n = static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = src + static_cast<size_t>(y) * srcStride;
        char* row = dst + static_cast<size_t>(y) * dstStride;
        switch (kernel) {
        case Kernel::Tables16:
            RowByTables(in, reinterpret_cast<uint16_t*>(row), n, f);
            break;
        case Kernel::Tables32:
            RowByTables(in, reinterpret_cast<uint32_t*>(row), n, f);
            break;
        case Kernel::Shifts:
            RowByShifts(in, reinterpret_cast<uint32_t*>(row), n, f);
            break;
        case Kernel::Shuffle:
#ifdef TALVIK_SHUFFLE
            RowByShuffle(in, reinterpret_cast<uint32_t*>(row), n, f);
#endif
            break;
        }
    }
}

// The plain image of width x height pixels of rgb, rows `srcStride` bytes apart.
XImage* NewImage(Display* display, int screen, const unsigned char* rgb, size_t srcStride, int width, int height)
{
    if (display == nullptr || screen < 0 || screen >= ScreenCount(display)) return nullptr;
    const int depth = DefaultDepth(display, screen);
    if (depth < 15) {
        talvik::TalvikError(kShallowDisplay);
        return nullptr;
    }
    if (rgb == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    Visual* visual = DefaultVisual(display, screen);
    const PixelFormat& f = FormatOf(visual, depth);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(f.unitBytes);
    XImage* img = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), f.unitBytes * 8, 0);
    if (img == nullptr) return nullptr;
    // A server whose pixel layout differs from the units would read past the buffer.
    if (XInitImage(img) == 0 || img->bits_per_pixel != f.unitBytes * 8 ||
        static_cast<size_t>(img->bytes_per_line) != rowBytes ||
        (img->data = static_cast<char*>(std::malloc(rowBytes * static_cast<size_t>(height)))) == nullptr) {
        XDestroyImage(img);
        return nullptr;
    }
    img->byte_order = HostByteOrder();
    img->bitmap_bit_order = MSBFirst;
    Convert(f, rgb, srcStride, width, height, img->data, rowBytes);
    return img;
}

// The part of an image at x, y that lies inside the window.
struct Visible {
    int srcX;
    int srcY;
    int dstX;
    int dstY;
    int width;
    int height;
};

std::optional<Visible> Clip(const LCDHandle* h, int x, int y, int width, int height)
{
    if (width < 1 || height < 1) return std::nullopt;
    const long long left = std::max(x, 0);
    const long long top = std::max(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, std::min(h->width, kMaxSide));
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, std::min(h->height, kMaxSide));
    if (right <= left || bottom <= top) return std::nullopt;
    return Visible{static_cast<int>(left - x), static_cast<int>(top - y),      static_cast<int>(left),
                   static_cast<int>(top),      static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

#ifdef TALVIK_HAVE_XSHM

// The one shared segment, attached by the server while the display is open,
// grown when a larger frame comes. A put leaves its frame in flight: the
// server reads the segment while the program goes on, and the next write
// into it waits for the server first.
struct SharedFrame {
    Display* display = nullptr;
    XShmSegmentInfo info{};
    size_t bytes = 0;
    unsigned long putSerial = 0;  // request number of the last put; 0: none
};
// The images' state: the segment, the connection that refused one, the
// attach's error and the path of the last put.
struct ImageState {
    SharedFrame shared;
    Display* refusedBy = nullptr;  // the connection whose server would not attach a segment
    bool shmError = false;
    bool lastShared = false;
};
ImageState gImage;

// The display's release lets go of what the server holds for this connection,
// while it is still open; the record's hook is filled in while there is any.
void ReleaseForDisplay(Display* display);
void HoldForDisplay()
{
    talvik::LCDStateRecord().beforeClose = ReleaseForDisplay;
}

int NoteShmError(Display* display, XErrorEvent* event)
{
    // The drawing before the attach may have gone to a window that is gone:
    // that error is the window's, not the segment's.
    if (talvik::LCDNoteWindowGone(display, *event)) return 0;
    gImage.shmError = true;
    return 0;
}

void DropSegment()
{
    if (gImage.shared.display == nullptr) return;
    XShmDetach(gImage.shared.display, &gImage.shared.info);
    XSync(gImage.shared.display, False);
    shmdt(gImage.shared.info.shmaddr);
    gImage.shared = SharedFrame{};
}

void ReleaseForDisplay(Display* display)
{
    if (display == gImage.shared.display) DropSegment();
    if (display == gImage.refusedBy) gImage.refusedBy = nullptr;
}

bool SharedMemoryWanted(Display* display)
{
    const char* off = std::getenv(kNoShmVariable);
    if (off != nullptr && *off != '\0') return false;
    if (display == gImage.refusedBy) return false;
    if (display == gImage.shared.display) return true;
    return talvik::LCDImageDisplayIsLocal(DisplayString(display)) && XShmQueryExtension(display) != 0;
}

// A segment of at least `bytes` attached by the server of `d`; false when
// none could be made or the server refused it.
bool HaveSegment(Display* d, size_t bytes)
{
    if (gImage.shared.display == d && gImage.shared.bytes >= bytes) return true;
    DropSegment();
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    void* addr = shmat(info.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes with the last detach,
    // however this process ends.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (reinterpret_cast<intptr_t>(addr) == -1) return false;
    info.shmaddr = static_cast<char*>(addr);
    info.readOnly = True;
    gImage.shmError = false;
    XErrorHandler old = XSetErrorHandler(NoteShmError);
    const bool sent = XShmAttach(d, &info) != 0;
    XSync(d, False);
    XSetErrorHandler(old);
    if (!sent || gImage.shmError) {
        // e.g. a server in another IPC namespace: the plain path from now on
        shmdt(addr);
        gImage.refusedBy = d;
        HoldForDisplay();
        return false;
    }
    gImage.shared.display = d;
    HoldForDisplay();
    gImage.shared.info = info;
    gImage.shared.bytes = bytes;
    return true;
}

// Puts the visible part through the shared segment. False when that could
// not be done; nothing is drawn then.
bool PutShared(LCDHandle* h, const unsigned char* rgb, size_t srcStride, const Visible& v)
{
    Display* d = h->display;
    const int screen = DefaultScreen(d);
    const int depth = DefaultDepth(d, screen);
    if (depth < 15) return false;
    Visual* visual = DefaultVisual(d, screen);
    const PixelFormat& f = FormatOf(visual, depth);
    XShmSegmentInfo none{};
    XImage* img = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &none,
                                  static_cast<unsigned>(v.width), static_cast<unsigned>(v.height));
    if (img == nullptr) return false;
    auto release = [&img] {
        img->data = nullptr;
        img->obdata = nullptr;  // not the heap's
        XDestroyImage(img);
    };
    // The server reads the segment as it is: the units must match its layout.
    if (img->bits_per_pixel != f.unitBytes * 8 || img->byte_order != HostByteOrder() ||
        img->bytes_per_line < v.width * f.unitBytes ||
        !HaveSegment(d, static_cast<size_t>(img->bytes_per_line) * static_cast<size_t>(v.height))) {
        release();
        return false;
    }
    if (gImage.shared.putSerial != 0 && LastKnownRequestProcessed(d) < gImage.shared.putSerial) XSync(d, False);
    img->data = gImage.shared.info.shmaddr;
    img->obdata = reinterpret_cast<char*>(&gImage.shared.info);
    Convert(f, rgb, srcStride, v.width, v.height, img->data, static_cast<size_t>(img->bytes_per_line));
    gImage.shared.putSerial = NextRequest(d);
    XShmPutImage(d, h->window, h->gc, img, 0, 0, v.dstX, v.dstY, static_cast<unsigned>(v.width),
                 static_cast<unsigned>(v.height), False);
    XFlush(d);
    release();
    return true;
}

#else

struct ImageState {
    bool lastShared = false;
};
ImageState gImage;

bool SharedMemoryWanted(Display*)
{
    return false;
}
bool PutShared(LCDHandle*, const unsigned char*, size_t, const Visible&)
{
    return false;
}

#endif

}  // namespace

bool talvik::LCDImageDisplayIsLocal(const char* name)
{
    if (name == nullptr) return false;
    std::string_view n(name);
    const size_t colon = n.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string_view host = n.substr(0, colon);
    // A host name, even "localhost", may be a tunnel to another machine.
    return host.empty() || host == "unix" || host.front() == '/';
}

bool talvik::LCDImageLastShared()
{
    return gImage.lastShared;
}

int LCDImageSize(int kind)
{
    talvik::LCDReady();
    IM_TYPE = kind;
    const improc::ImageSize* size = improc::ImageSizeOf(kind);
    if (size == nullptr) return 1;
    IM_WIDTH = size->width;
    IM_LENGTH = size->height;
    return 0;
}

int LCDImageStart(int x, int y, int width, int height)
{
    talvik::LCDReady();
    IM_TYPE = 10;
    IM_LEFT = x;
    IM_TOP = y;
    IM_WIDTH = width;
    IM_LENGTH = height;
    return 0;
}

int LCDImage(const unsigned char* rgb)
{
    if (talvik::LCDReady() == nullptr) return 0;
    LCDPutImageRGB(IM_LEFT, IM_TOP, IM_WIDTH, IM_LENGTH, rgb);
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDConvertGray(const unsigned char* grey, unsigned char* rgb)
{
    talvik::LCDReady();
    if (grey == nullptr || rgb == nullptr) return 0;
    const size_t n = ImagePixels();
    for (size_t i = 0; i < n; ++i) {
        rgb[3 * i] = grey[i];
        rgb[3 * i + 1] = grey[i];
        rgb[3 * i + 2] = grey[i];
    }
    return 0;
}

int LCDConvertGrey(const unsigned char* grey, unsigned char* rgb)
{
    return LCDConvertGray(grey, rgb);
}

int LCDImageGray(const unsigned char* grey)
{
    if (talvik::LCDReady() == nullptr || grey == nullptr) return 0;
    const size_t n = ImagePixels();
    std::unique_ptr<unsigned char[]> rgb(new (std::nothrow) unsigned char[n * 3 + 1]);
    if (rgb == nullptr) return 0;
    IPSetSize(IM_TYPE);
    LCDConvertGray(grey, rgb.get());
    LCDPutImageRGB(IM_LEFT, IM_TOP, IM_WIDTH, IM_LENGTH, rgb.get());
    talvik::LCDAutoRefresh();
    return 0;
}

int LCDImageBinary(const unsigned char* bin)
{
    if (talvik::LCDReady() == nullptr || bin == nullptr) return 0;
    const size_t n = ImagePixels();
    std::unique_ptr<unsigned char[]> grey(new (std::nothrow) unsigned char[n + 1]);
    if (grey == nullptr) return 0;
    // 1 (set) becomes 0, black; 0 (clear) becomes 255, white.
    for (size_t i = 0; i < n; ++i) grey[i] = static_cast<unsigned char>(bin[i] - 1);
    return LCDImageGray(grey.get());
}

int LCDPutImageRGB(int x, int y, int width, int height, const unsigned char* rgb)
{
    LCDHandle* h = talvik::LCDReady();
    gImage.lastShared = false;
    if (h == nullptr || rgb == nullptr) return 0;
    const std::optional<Visible> v = Clip(h, x, y, width, height);
    if (!v) return 0;
    const size_t stride = static_cast<size_t>(width) * 3;
    const unsigned char* first = rgb + static_cast<size_t>(v->srcY) * stride + static_cast<size_t>(v->srcX) * 3;
    if (SharedMemoryWanted(h->display) && PutShared(h, first, stride, *v)) {
        gImage.lastShared = true;
        return 0;
    }
    // In bands of rows small enough to stay in the cache between the
    // conversion and the copy into the connection.
    const int bandRows = std::clamp(kBandBytes / (v->width * 4), 1, v->height);
    for (int top = 0; top < v->height; top += bandRows) {
        const int rows = std::min(bandRows, v->height - top);
        XImage* img = NewImage(h->display, DefaultScreen(h->display), first + static_cast<size_t>(top) * stride, stride,
                               v->width, rows);
        if (img == nullptr) return 0;
        XPutImage(h->display, h->window, h->gc, img, 0, 0, v->dstX, v->dstY + top, static_cast<unsigned>(v->width),
                  static_cast<unsigned>(rows));
        XDestroyImage(img);
    }
    return 0;
}

XImage* LCDCreateImage(Display* display, int screen, const unsigned char* rgb, int width, int height)
{
    return NewImage(display, screen, rgb, static_cast<size_t>(std::max(width, 0)) * 3, width, height);
}
