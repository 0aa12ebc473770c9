// camera.cpp - the camera through GStreamer: the named source, then
// videoconvert ! videoscale ! RGB at the chosen size ! appsink, which keeps
// only the newest frame (max-buffers=1, drop=true). A live source (a camera, a
// live test pattern) or a stream (a network source) is taken as it comes
// (sync=false); a source that can seek (a video file) is played at its own
// rate (sync=true).
//
// Depends on: GStreamer's core library (the appsink and the conversion are
// plugins, reached through properties and signals), hdt.h (the CAM entry),
// hdt_reader_internal.h (the VIDEO line), improc_internal.h (the image sizes,
// the grey rule), paths_internal.h (the HDT file under TALVIK_ROOT).
#include "camera.h"

#include <gst/gst.h>

#include <algorithm>  // Required for: std::min
#include <cstdarg>    // Required for: va_list
#include <cstdio>     // Required for: vsnprintf
#include <cstdlib>    // Required for: getenv
#include <cstring>    // Required for: memcpy, strstr
#include <string>     // Required for: std::string
#include <utility>    // Required for: std::pair
#include <vector>     // Required for: std::vector

#include "hdt.h"
#include "hdt_reader_internal.h"
#include "improc_internal.h"
#include "message_internal.h"
#include "paths_internal.h"

int CAMWidth = 0;
int CAMHeight = 0;
int CAMTimeout = 1000;
long long CAMFrameTime = 0;

namespace {

constexpr const char* kDefaultSource = "libcamerasrc";
constexpr const char* kSourceVariable = "TALVIK_CAMERA_SOURCE";
constexpr int kOpenWaitMs = 5000;  // the first frame; a camera may take a second to start
constexpr int kSliceMs = 50;       // how often a wait looks at the pipeline's messages
constexpr int kMaxSide = 8192;

// The camera's state: one open pipeline at a time.
struct Camera {
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr;  // the bin made from the description
    GstElement* convert = nullptr;
    GstElement* entry = nullptr;  // what the source's output links to: the source's caps or videoconvert
    GstElement* sink = nullptr;   // the appsink, used through its properties and action signals
    std::string description;
    std::string failure;  // set once the stream has failed; every capture reports it
    std::string error;    // CAMError's text
    std::string named;    // CAMSource's text
};
Camera cam;

// The one failure line of a call.
int Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Fail(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cam.error = text;
    talvik::TalvikMessagef(talvik::kMessageError, "CAM: %s\n", text);
    return -1;
}

int Succeed()
{
    cam.error.clear();
    return 0;
}

bool InitGst(std::string& why)
{
    static bool done = false;
    static std::string reason;
    if (!done) {
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            reason = err ? err->message : "GStreamer cannot start";
            g_clear_error(&err);
        }
        done = true;
    }
    why = reason;
    return reason.empty();
}

// The description from the HDT file's last VIDEO line: the text after the keyword.
std::string HdtSource()
{
    std::string found;
    hdt::ReadModuleLines(talvik::TalvikPath(talvik::kHdtFilePath).c_str(), hdt::kCameraLines,
                         [&found](size_t, const hdt::Fields& fields) {
                             if (fields.size() < 2) return true;
                             // The fields point into the line: take it whole from the first field on.
                             const char* from = fields[1].data();
                             const char* to = fields.back().data() + fields.back().size();
                             found.assign(from, static_cast<size_t>(to - from));
                             return true;
                         });
    return found;
}

std::string NamedSource()
{
    const char* env = std::getenv(kSourceVariable);
    if (env != nullptr && *env != '\0') return env;
    std::string hdt = HdtSource();
    return hdt.empty() ? kDefaultSource : hdt;
}

// The first error or end-of-stream message waiting on the bus, as a failure text
// (GStreamer's own after `prefix`).
bool BusFailure(std::string& why, const char* prefix = "the camera failed: ")
{
    GstBus* bus = gst_element_get_bus(cam.pipeline);
    bool failed = false;
    // Every other message is dropped: nothing else reads this bus, and it would only grow.
    while (GstMessage* m = gst_bus_pop(bus)) {
        const GstMessageType type = GST_MESSAGE_TYPE(m);
        if (type == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(m, &err, nullptr);
            why = std::string(prefix) + (err ? err->message : "unknown error");
            g_clear_error(&err);
        } else if (type == GST_MESSAGE_EOS) {
            why = "the camera's stream ended";
        }
        gst_message_unref(m);
        if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_EOS) {
            failed = true;
            break;
        }
    }
    gst_object_unref(bus);
    return failed;
}

// A source element is anything but a sink: the description may not write anywhere.
bool HoldsSink(GstElement* bin, std::string& which)
{
    bool sink = false;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (!sink && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        const char* klass = f ? gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_KLASS) : nullptr;
        if (GST_OBJECT_FLAG_IS_SET(e, GST_ELEMENT_FLAG_SINK) || (klass && std::strstr(klass, "Sink"))) {
            which = GST_OBJECT_NAME(e);
            sink = true;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return sink;
}

// The element of the bin whose output is still open: a sometimes pad (a decoder's, a
// demuxer's) is linked when it appears.
void OnPadAdded(GstElement*, GstPad* pad, gpointer)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    bool video = caps && gst_caps_get_size(caps) > 0 &&
                 g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
    if (caps) gst_caps_unref(caps);
    GstPad* into = gst_element_get_static_pad(cam.entry, "sink");
    // A pad that the description's own link took is not the output.
    if (video && !gst_pad_is_linked(pad) && !gst_pad_is_linked(into)) {
        GstPad* ghost = gst_ghost_pad_new(nullptr, pad);
        gst_pad_set_active(ghost, TRUE);
        gst_element_add_pad(cam.source, ghost);
        gst_pad_link(ghost, into);
    }
    gst_object_unref(into);
}

// The open ends of the bin's elements: pads that nothing links yet, and the
// elements that may still grow an output (a demuxer's or a decoder's sometimes
// pads, which the description's own links or OnPadAdded take when they appear).
struct OpenEnds {
    GstPad* output = nullptr;  // the first unlinked output pad (a reference)
    int outputs = 0;
    int inputs = 0;
    std::vector<GstElement*> growing;
};

OpenEnds FindOpenEnds(GstElement* bin)
{
    OpenEnds ends;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        for (const GList* p = e->pads; p; p = p->next) {
            auto* pad = static_cast<GstPad*>(p->data);
            if (gst_pad_is_linked(pad)) continue;
            if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK) {
                ++ends.inputs;
            } else if (ends.outputs++ == 0) {
                ends.output = GST_PAD(gst_object_ref(pad));
            }
        }
        for (const GList* t = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(e)); t; t = t->next) {
            auto* templ = static_cast<GstPadTemplate*>(t->data);
            if (GST_PAD_TEMPLATE_DIRECTION(templ) == GST_PAD_SRC &&
                GST_PAD_TEMPLATE_PRESENCE(templ) == GST_PAD_SOMETIMES) {
                ends.growing.push_back(e);
                break;
            }
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return ends;
}

void Teardown()
{
    if (cam.pipeline) {
        gst_element_set_state(cam.pipeline, GST_STATE_NULL);
        gst_object_unref(cam.pipeline);
    }
    cam.pipeline = nullptr;
    cam.source = nullptr;
    cam.convert = nullptr;
    cam.entry = nullptr;
    cam.sink = nullptr;
    cam.failure.clear();
    CAMWidth = 0;
    CAMHeight = 0;
}

int FailOpen(const std::string& why)
{
    Teardown();
    return Fail("cannot open \"%s\": %s", cam.description.c_str(), why.c_str());
}

GstElement* Make(const char* factory)
{
    GstElement* e = gst_element_factory_make(factory, nullptr);
    if (e) gst_bin_add(GST_BIN(cam.pipeline), e);
    return e;
}

// Builds the pipeline; false with the reason.
// A description may end in caps ("v4l2src ! video/x-raw,width=640"), which
// GStreamer's parser takes only between two elements: they are split off for
// a capsfilter of the module's. Caps begin with a media type ("video/x-raw"),
// an element with its factory's name, which holds no slash.
std::pair<std::string, std::string> SplitTrailingCaps(const std::string& d)
{
    bool quoted = false;
    size_t bang = std::string::npos;
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i] == '"') quoted = !quoted;
        if (d[i] == '!' && !quoted) bang = i;
    }
    if (bang == std::string::npos) return {d, ""};
    const size_t from = d.find_first_not_of(' ', bang + 1);
    if (from == std::string::npos) return {d, ""};
    const std::string tail = d.substr(from);
    const std::string first = tail.substr(0, tail.find_first_of(", "));
    if (first.find('/') == std::string::npos || first.find('=') != std::string::npos) return {d, ""};
    return {d.substr(0, bang), tail};
}

bool Build(int width, int height, std::string& why)
{
    GError* err = nullptr;
    const auto [elements, sourceCaps] = SplitTrailingCaps(cam.description);
    GstElement* src =
        gst_parse_bin_from_description_full(elements.c_str(), FALSE, nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (src == nullptr) {
        why = err ? err->message : "the description cannot be read";
        g_clear_error(&err);
        return false;
    }
    g_clear_error(&err);  // a warning beside a result
    cam.pipeline = gst_pipeline_new("camera");
    gst_bin_add(GST_BIN(cam.pipeline), src);
    cam.source = src;
    std::string sink;
    if (HoldsSink(src, sink)) {
        why = "the source holds a sink element (" + sink + "); name only the camera's source";
        return false;
    }
    OpenEnds ends = FindOpenEnds(src);
    // An input that no element of the description can still feed (through a sometimes pad).
    if (ends.inputs > 0 && ends.growing.empty()) {
        if (ends.output) gst_object_unref(ends.output);
        why = "the source has an open input; name only the camera's source";
        return false;
    }
    if (ends.outputs > 1) {
        gst_object_unref(ends.output);
        why = "the source has more than one output";
        return false;
    }
    cam.convert = Make("videoconvert");
    GstElement* scale = Make("videoscale");
    GstElement* filter = Make("capsfilter");
    GstElement* appsink = Make("appsink");
    if (!cam.convert || !scale || !filter || !appsink) {
        why = "GStreamer's videoconvert, videoscale or appsink element is missing";
        return false;
    }
    cam.entry = cam.convert;
    if (!sourceCaps.empty()) {
        GstCaps* wanted = gst_caps_from_string(sourceCaps.c_str());
        if (wanted == nullptr) {
            why = "the caps \"" + sourceCaps + "\" cannot be read";
            return false;
        }
        cam.entry = Make("capsfilter");
        g_object_set(cam.entry, "caps", wanted, nullptr);
        gst_caps_unref(wanted);
        if (!gst_element_link(cam.entry, cam.convert)) {
            why = "the source's caps cannot be linked to videoconvert";
            return false;
        }
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    cam.sink = appsink;
    g_object_set(appsink, "max-buffers", 1u, "drop", TRUE, "sync", FALSE, "emit-signals", FALSE, "enable-last-sample",
                 FALSE, nullptr);
    if (!gst_element_link_many(cam.convert, scale, filter, appsink, nullptr)) {
        why = "the conversion elements cannot be linked";
        return false;
    }
    if (ends.output) {
        GstPad* ghost = gst_ghost_pad_new("src", ends.output);
        gst_object_unref(ends.output);
        gst_element_add_pad(src, ghost);
        if (!gst_element_link(src, cam.entry)) {
            why = "the source's output cannot be linked to videoconvert";
            return false;
        }
    } else if (ends.growing.empty()) {
        why = "the source has no video output";
        return false;
    } else {
        for (GstElement* e : ends.growing) g_signal_connect(e, "pad-added", G_CALLBACK(OnPadAdded), nullptr);
    }
    return true;
}

// Waits for a new frame up to `ms` milliseconds, watching the bus; null with the reason.
GstSample* NextSample(int ms, std::string& why, const char* prefix = "the camera failed: ")
{
    int left = std::max(ms, 0);
    for (;;) {
        if (BusFailure(why, prefix)) return nullptr;
        int slice = std::min(left, kSliceMs);
        GstSample* s = nullptr;
        g_signal_emit_by_name(cam.sink, "try-pull-sample", static_cast<GstClockTime>(slice) * GST_MSECOND, &s);
        if (s) return s;
        gboolean eos = FALSE;
        g_object_get(cam.sink, "eos", &eos, nullptr);
        if (eos) {
            if (!BusFailure(why, prefix)) why = "the camera's stream ended";
            return nullptr;
        }
        left -= slice;
        if (left <= 0) break;
    }
    if (BusFailure(why, prefix)) return nullptr;
    why = "no frame from the camera within " + std::to_string(std::max(ms, 0)) + " ms";
    return nullptr;
}

// The frame's timestamp as a time of the pipeline's clock (the system's monotonic clock).
long long FrameTime(GstSample* s)
{
    GstBuffer* b = gst_sample_get_buffer(s);
    const GstSegment* seg = gst_sample_get_segment(s);
    if (!b || !seg || !GST_BUFFER_PTS_IS_VALID(b)) return 0;
    guint64 running = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(b));
    if (!GST_CLOCK_TIME_IS_VALID(running)) return 0;
    GstClockTime base = gst_element_get_base_time(cam.pipeline);
    return static_cast<long long>((base + running) / GST_USECOND);
}

// Copies the sample's rows into the caller's packed image. The appsink takes
// no video metadata, so frames come in GStreamer's default layout: RGB rows
// padded to a multiple of 4 bytes.
bool CopyFrame(GstSample* s, unsigned char* image, bool grey, std::string& why)
{
    GstBuffer* buf = gst_sample_get_buffer(s);
    GstMapInfo map;
    if (!buf || !gst_buffer_map(buf, &map, GST_MAP_READ)) {
        why = "the frame cannot be read";
        return false;
    }
    const size_t row = static_cast<size_t>(CAMWidth) * 3;
    const size_t stride = (row + 3) & ~static_cast<size_t>(3);
    if (map.size < stride * static_cast<size_t>(CAMHeight - 1) + row) {
        gst_buffer_unmap(buf, &map);
        why = "the frame is smaller than its format";
        return false;
    }
    const unsigned char* from = map.data;
    for (int y = 0; y < CAMHeight; ++y, from += stride) {
        if (grey)
            improc::Col2Gray(from, image + static_cast<size_t>(y) * CAMWidth, static_cast<size_t>(CAMWidth));
        else
            std::memcpy(image + static_cast<size_t>(y) * row, from, row);
    }
    gst_buffer_unmap(buf, &map);
    return true;
}

// Whether the frames are shown at the stream's own pace (sync on the clock):
// only for a source that can seek, such as a video file, which would
// otherwise be read to its end at once. A live source (a camera) does not
// preroll, and one that streams without being live (a network stream) cannot
// seek: both are taken as they come. Waits for the preroll (5 s at most);
// false with the reason when it did not come.
bool PlayedAtItsPace(GstStateChangeReturn paused, bool& paced, std::string& why)
{
    paced = false;
    if (paused == GST_STATE_CHANGE_NO_PREROLL) return true;
    const GstStateChangeReturn r =
        gst_element_get_state(cam.pipeline, nullptr, nullptr, static_cast<GstClockTime>(kOpenWaitMs) * GST_MSECOND);
    if (BusFailure(why, "")) return false;
    if (r == GST_STATE_CHANGE_FAILURE) {
        why = "the pipeline cannot start";
        return false;
    }
    if (r == GST_STATE_CHANGE_ASYNC) {
        why = "no frame from the source within " + std::to_string(kOpenWaitMs) + " ms";
        return false;
    }
    GstQuery* q = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    if (gst_element_query(cam.pipeline, q)) gst_query_parse_seeking(q, nullptr, &seekable, nullptr, nullptr);
    gst_query_unref(q);
    paced = seekable != FALSE;
    return true;
}

constexpr hdt::LineLayout kCameraKeywords[] = {
    {"VIDEO", "the rest of the line: the camera's GStreamer source"},
};

}  // namespace

// The camera's record of its HDT lines, which the checking tool asks too.
const hdt::ModuleLines hdt::kCameraLines{"the camera", hdt::kSepModule, kCameraKeywords};

int CAMInit(int size)
{
    if (size == CAM_HDT) {
        std::string path = talvik::TalvikPath(talvik::kHdtFilePath);
        HDT_CAM* entry = HDTLoadCAM(path.c_str(), nullptr);
        if (entry == nullptr) return Fail("no CAM entry in the HDT file %s", path.c_str());
        int w = entry->width, h = entry->height;
        HDTClearCAM(entry);
        return CAMOpen(nullptr, w, h);
    }
    const improc::ImageSize* s = improc::ImageSizeOf(size);
    if (s == nullptr) return Fail("unknown image size %d (0 to 5, or CAM_HDT)", size);
    return CAMOpen(nullptr, s->width, s->height);
}

int CAMOpen(const char* source, int width, int height)
{
    if (cam.pipeline) return Fail("the camera is already open (\"%s\")", cam.description.c_str());
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return Fail("a frame of %d x %d pixels cannot be taken (1 to %d each)", width, height, kMaxSide);
    cam.description = source ? source : NamedSource();
    std::string why;
    if (!InitGst(why)) return FailOpen(why);
    CAMWidth = width;
    CAMHeight = height;
    if (!Build(width, height, why)) return FailOpen(why);

    GstStateChangeReturn r = gst_element_set_state(cam.pipeline, GST_STATE_PAUSED);
    if (r == GST_STATE_CHANGE_FAILURE) {
        if (!BusFailure(why, "")) why = "the pipeline cannot start";
        return FailOpen(why);
    }
    bool paced = false;
    if (!PlayedAtItsPace(r, paced, why)) return FailOpen(why);
    g_object_set(cam.sink, "sync", paced ? TRUE : FALSE, nullptr);
    if (gst_element_set_state(cam.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        if (!BusFailure(why, "")) why = "the pipeline cannot start";
        return FailOpen(why);
    }
    // The first frame proves the source and the conversion work; the first capture waits for a newer one.
    GstSample* first = NextSample(kOpenWaitMs, why, "");
    if (first == nullptr) return FailOpen(why);
    gst_sample_unref(first);
    CAMFrameTime = 0;
    return Succeed();
}

int CAMCapture(unsigned char* image, int grey, int timeoutMs)
{
    if (cam.pipeline == nullptr) return Fail("the camera is not open");
    if (image == nullptr) return Fail("no image buffer");
    if (!cam.failure.empty()) return Fail("%s", cam.failure.c_str());
    std::string why;
    GstSample* s = NextSample(timeoutMs, why);
    if (s == nullptr) {
        // A stream that failed or ended stays failed; a late frame may still come.
        if (why.rfind("no frame", 0) != 0) cam.failure = why;
        return Fail("%s", why.c_str());
    }
    bool ok = CopyFrame(s, image, grey != 0, why);
    if (ok) CAMFrameTime = FrameTime(s);
    gst_sample_unref(s);
    return ok ? Succeed() : Fail("%s", why.c_str());
}

int CAMGet(unsigned char* rgb)
{
    return CAMCapture(rgb, 0, CAMTimeout);
}

int CAMGetGray(unsigned char* grey)
{
    return CAMCapture(grey, 1, CAMTimeout);
}

int CAMRelease(void)
{
    Teardown();
    CAMFrameTime = 0;
    return Succeed();
}

const char* CAMError(void)
{
    return cam.error.c_str();
}

const char* CAMSource(void)
{
    cam.named = NamedSource();
    return cam.named.c_str();
}
