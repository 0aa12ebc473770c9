// The camera through real GStreamer pipelines: test patterns whose pixels are
// known, at every image size, in colour and grey; a video file that
// GStreamer's own encoder writes in the test; a raw stream over TCP from the
// test (the way a simulated camera is reached) that stalls, goes away and
// comes back; where the source is named; and the faults: a source that cannot
// start, one that ends, a camera opened twice, captures with no display.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "improc.h"
#include "testkit.h"

using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

namespace {

long long NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

Bytes Colour()
{
    return Bytes(static_cast<size_t>(CAMWidth) * CAMHeight * 3, 0xA5);
}

// Every pixel of a colour frame is (r, g, b).
bool Uniform(const Bytes& img, int r, int g, int b, int tolerance = 0)
{
    for (size_t i = 0; i + 2 < img.size(); i += 3)
        if (std::abs(img[i] - r) > tolerance || std::abs(img[i + 1] - g) > tolerance ||
            std::abs(img[i + 2] - b) > tolerance)
            return false;
    return true;
}

class Camera : public testing::Test {
  protected:
    void SetUp() override { unsetenv("TALVIK_CAMERA_SOURCE"); }
    void TearDown() override { CAMRelease(); }
    testkit::TempRoot root_;
};

// A TCP server that sends 160 x 120 RGB frames of one colour at 30 a second
// while `sending` holds, keeps the connection open while it does not, and
// closes it when `closing` is set.
class FrameServer {
  public:
    FrameServer()
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listen_, 1);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FrameServer()
    {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
    }
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;
    std::string Source() const
    {
        return "tcpclientsrc host=127.0.0.1 port=" + std::to_string(port_) +
               " ! rawvideoparse format=rgb width=160 height=120 framerate=30/1";
    }
    std::atomic<bool> sending{true};
    std::atomic<bool> closing{false};

  private:
    void Serve()
    {
        const Bytes frame = [] {
            Bytes f(160 * 120 * 3);
            for (size_t i = 0; i < f.size(); i += 3) f[i] = 200, f[i + 1] = 30, f[i + 2] = 60;
            return f;
        }();
        while (!stop_) {
            int c = accept(listen_, nullptr, nullptr);
            if (c < 0) return;
            while (!stop_ && !closing) {
                if (sending && send(c, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
                    break;
                std::this_thread::sleep_for(33ms);
            }
            close(c);
            closing = false;
        }
    }
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(Camera, TestPatternsGiveTheirColourAtEveryImageSize)
{
    struct Case {
        const char* pattern;
        int r, g, b;
    };
    const Case cases[] = {
        {"pattern=red", 255, 0, 0},  {"pattern=green", 0, 255, 0},
        {"pattern=blue", 0, 0, 255}, {"pattern=white", 255, 255, 255},
        {"pattern=black", 0, 0, 0},  {"pattern=solid-color foreground-color=0xff204080", 0x20, 0x40, 0x80},
    };
    for (int size = 0; size <= 5; ++size) {
        const Case& c = cases[static_cast<size_t>(size)];
        SCOPED_TRACE(std::string(c.pattern) + " at size " + std::to_string(size));
        setenv("TALVIK_CAMERA_SOURCE", (std::string("videotestsrc is-live=true ") + c.pattern).c_str(), 1);
        ASSERT_EQ(CAMInit(size), 0) << CAMError();
        ASSERT_EQ(IPSetSize(size), 0);
        EXPECT_EQ(CAMWidth, IP_WIDTH);
        EXPECT_EQ(CAMHeight, IP_HEIGHT);
        Bytes rgb = Colour();
        ASSERT_EQ(CAMGet(rgb.data()), 0) << CAMError();
        EXPECT_TRUE(Uniform(rgb, c.r, c.g, c.b));
        // Grey is IPCol2Gray's grey of the frame.
        Bytes grey(static_cast<size_t>(IP_PIXELS), 0xA5), expect(grey.size());
        ASSERT_EQ(CAMGetGray(grey.data()), 0) << CAMError();
        IPCol2Gray(rgb.data(), expect.data());
        EXPECT_EQ(grey, expect);
        EXPECT_STREQ(CAMError(), "");
        CAMRelease();
        EXPECT_EQ(CAMWidth, 0);
    }
}

TEST_F(Camera, AStillPatternInGreyIsTheGreyOfItsColourFrame)
{
    ASSERT_EQ(CAMOpen("videotestsrc is-live=true pattern=smpte100", 320, 240), 0) << CAMError();
    IPSetSize(1);
    Bytes rgb = Colour(), grey(static_cast<size_t>(IP_PIXELS)), expect(grey.size());
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    ASSERT_EQ(CAMGetGray(grey.data()), 0);
    IPCol2Gray(rgb.data(), expect.data());
    size_t differ = 0;
    while (differ < grey.size() && grey[differ] == expect[differ]) ++differ;
    EXPECT_EQ(differ, grey.size()) << int(grey[differ]) << " " << int(expect[differ]);
    // The bars: white at the left, blue at the right of the top row.
    EXPECT_GT(rgb[3 * 10], 180);
    EXPECT_GT(rgb[3 * 315 + 2], 180);
    EXPECT_LT(rgb[3 * 315], 40);
}

TEST_F(Camera, ACaptureReturnsTheNewestFrameNotAQueuedOne)
{
    ASSERT_EQ(CAMOpen("videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=30/1", 160, 120), 0)
        << CAMError();
    Bytes rgb = Colour();
    long long previous = 0;
    for (int i = 0; i < 3; ++i) {
        // The program computes for a while; frames meanwhile are dropped, not queued.
        std::this_thread::sleep_for(400ms);
        ASSERT_EQ(CAMGet(rgb.data()), 0) << CAMError();
        const long long age = NowUs() - CAMFrameTime;
        EXPECT_GE(age, 0);
        EXPECT_LT(age, 100000) << "a frame of " << age << " us";  // one period is 33 ms; a queued one 400 ms
        EXPECT_GT(CAMFrameTime, previous);
        previous = CAMFrameTime;
    }
    // Back to back, each capture is a new frame.
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    const long long t = CAMFrameTime;
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_GT(CAMFrameTime, t);
}

TEST_F(Camera, AVideoFileMadeByGStreamerPlaysAndEnds)
{
    const std::string file = root_.Dir() + "/clip.avi";
    testkit::Child enc({"/usr/bin/env", "gst-launch-1.0", "-q", "videotestsrc", "num-buffers=15", "pattern=blue", "!",
                        "video/x-raw,width=320,height=240,framerate=30/1", "!", "jpegenc", "!", "avimux", "!",
                        "filesink", "location=" + file});
    ASSERT_EQ(enc.Wait(20s), 0) << enc.Stderr();
    for (const std::string& source : {"filesrc location=" + file + " ! decodebin", "uridecodebin uri=file://" + file}) {
        SCOPED_TRACE(source);
        ASSERT_EQ(CAMOpen(source.c_str(), 160, 120), 0) << CAMError();
        Bytes rgb = Colour();
        ASSERT_EQ(CAMGet(rgb.data()), 0) << CAMError();
        EXPECT_TRUE(Uniform(rgb, 0, 0, 255, 24));  // JPEG's loss
        // Half a second of frames at the file's own pace, then its end, reported on every capture.
        int frames = 1, result = 0;
        auto end = std::chrono::steady_clock::now() + 5s;
        while ((result = CAMGet(rgb.data())) == 0 && std::chrono::steady_clock::now() < end) ++frames;
        EXPECT_EQ(result, -1);
        EXPECT_LE(frames, 15);
        EXPECT_GE(frames, 5);  // played at its rate, not skipped to the end
        EXPECT_STREQ(CAMError(), "the camera's stream ended");
        EXPECT_EQ(CAMGet(rgb.data()), -1);
        CAMRelease();
    }
}

TEST_F(Camera, AStreamThatStallsFailsWithinTheTimeoutAndOneThatGoesCanBeOpenedAgain)
{
    FrameServer server;
    ASSERT_EQ(CAMOpen(server.Source().c_str(), 160, 120), 0) << CAMError();
    Bytes rgb = Colour();
    ASSERT_EQ(CAMGet(rgb.data()), 0) << CAMError();
    EXPECT_TRUE(Uniform(rgb, 200, 30, 60));

    // No frames: once those on their way are taken, a capture ends after CAMTimeout with its reason.
    server.sending = false;
    int result = 0;
    auto waited = 0ms;
    for (int i = 0; i < 100 && result == 0; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        result = CAMGet(rgb.data());
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    }
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(CAMError(), "no frame from the camera within 1000 ms");
    EXPECT_LT(waited, 1500ms * testkit::Slowdown());
    EXPECT_GE(waited, 900ms);
    // Frames again: the next capture has one.
    server.sending = true;
    EXPECT_EQ(CAMGet(rgb.data()), 0) << CAMError();

    // The stream goes away: the next capture fails within a second, and so does every later one.
    server.closing = true;
    result = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 40 && (result = CAMGet(rgb.data())) == 0; ++i) {
    }
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms * testkit::Slowdown());
    EXPECT_EQ(CAMGet(rgb.data()), -1);
    EXPECT_NE(std::string(CAMError()).find("stream ended"), std::string::npos) << CAMError();

    // Back: closing and opening again gives frames.
    EXPECT_EQ(CAMRelease(), 0);
    ASSERT_TRUE(testkit::WaitFor([&] { return !server.closing; }, 2s));
    ASSERT_EQ(CAMOpen(server.Source().c_str(), 160, 120), 0) << CAMError();
    EXPECT_EQ(CAMGet(rgb.data()), 0) << CAMError();
    EXPECT_TRUE(Uniform(rgb, 200, 30, 60));
}

TEST_F(Camera, ALiveSourceThatEndsFailsTheNextCaptureAndReopens)
{
    const char* source = "videotestsrc is-live=true num-buffers=8 pattern=green";
    ASSERT_EQ(CAMOpen(source, 160, 120), 0) << CAMError();
    Bytes rgb = Colour();
    int result = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20 && (result = CAMGet(rgb.data())) == 0; ++i) {
    }
    EXPECT_EQ(result, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
    EXPECT_STREQ(CAMError(), "the camera's stream ended");
    EXPECT_EQ(CAMCapture(rgb.data(), 1, 0), -1);
    CAMRelease();
    ASSERT_EQ(CAMOpen(source, 160, 120), 0) << CAMError();
    EXPECT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_TRUE(Uniform(rgb, 0, 255, 0));
}

TEST_F(Camera, ASourceThatCannotStartFailsQuicklyWithOneMessage)
{
    struct Case {
        const char* source;
        const char* reason;  // part of the message
    };
    const Case cases[] = {
        {"nosuchcamerasrc", "no element \"nosuchcamerasrc\""},
        {"videotestsrc !", "cannot open \"videotestsrc !\": "},
        {"v4l2src device=/nonexistent/video0", "Cannot identify device '/nonexistent/video0'"},
        {"audiotestsrc", "cannot be linked"},
        {"videotestsrc ! video/x-raw,width=", "cannot be read"},
        {"videotestsrc ! audio/x-raw", "the source's caps cannot be linked"},
        {"videotestsrc ! video/x-raw,format=I420 ! audioconvert", "audioconvert0 can't handle caps"},
        {"videotestsrc ! filesink location=/tmp/talvik-camera-must-not-exist", "holds a sink element"},
        {"videotestsrc ! fakesink", "holds a sink element"},
        {"identity", "has an open input"},
        {"filesrc location=/nonexistent.avi ! decodebin", "/nonexistent.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        testing::internal::CaptureStderr();
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(CAMOpen(c.source, 160, 120), -1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_EQ(err.rfind("CAM: cannot open \"", 0), 0U) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
        EXPECT_EQ("CAM: " + std::string(CAMError()) + "\n", err);
        EXPECT_EQ(CAMWidth, 0);
    }
    EXPECT_FALSE(testkit::FileExists("/tmp/talvik-camera-must-not-exist"));
    // After all of them, a camera opens.
    EXPECT_EQ(CAMOpen("videotestsrc is-live=true", 160, 120), 0) << CAMError();
}

TEST_F(Camera, BadSizesAndCallsWithoutACameraFail)
{
    Bytes rgb(160 * 120 * 3);
    EXPECT_EQ(CAMGet(rgb.data()), -1);
    EXPECT_STREQ(CAMError(), "the camera is not open");
    EXPECT_EQ(CAMInit(6), -1);
    EXPECT_STREQ(CAMError(), "unknown image size 6 (0 to 5, or CAM_HDT)");
    EXPECT_EQ(CAMOpen("videotestsrc", 0, 120), -1);
    EXPECT_EQ(CAMOpen("videotestsrc", 160, 8193), -1);
    EXPECT_EQ(CAMRelease(), 0);
    ASSERT_EQ(CAMOpen("videotestsrc is-live=true", 160, 120), 0);
    EXPECT_EQ(CAMCapture(nullptr, 0, 100), -1);
}

TEST_F(Camera, ACameraOpenedTwiceKeepsTheFirst)
{
    ASSERT_EQ(CAMOpen("videotestsrc is-live=true pattern=red", 160, 120), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CAMOpen("videotestsrc is-live=true pattern=blue", 320, 240), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CAM: the camera is already open (\"videotestsrc is-live=true pattern=red\")\n");
    EXPECT_EQ(CAMWidth, 160);
    Bytes rgb = Colour();
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_TRUE(Uniform(rgb, 255, 0, 0));
}

TEST_F(Camera, CapturesNeedNoDisplay)
{
    unsetenv("DISPLAY");
    ASSERT_EQ(CAMOpen("videotestsrc is-live=true pattern=white", 320, 240), 0) << CAMError();
    Bytes rgb = Colour();
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_TRUE(Uniform(rgb, 255, 255, 255));
}

TEST_F(Camera, TheSourceIsNamedByTheEnvironmentThenTheHdtFileThenTheRobotsCamera)
{
    EXPECT_STREQ(CAMSource(), "libcamerasrc");  // no HDT file
    root_.WriteHdt("CAM \"front\" 30 0 160 120\nVIDEO videotestsrc is-live=true pattern=blue\n"
                   "VIDEO videotestsrc  is-live=true  pattern=green\n");
    EXPECT_STREQ(CAMSource(), "videotestsrc  is-live=true  pattern=green");  // the last line, as written
    ASSERT_EQ(CAMInit(CAM_HDT), 0) << CAMError();
    EXPECT_EQ(CAMWidth, 160);
    EXPECT_EQ(CAMHeight, 120);
    Bytes rgb = Colour();
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_TRUE(Uniform(rgb, 0, 255, 0));
    CAMRelease();

    setenv("TALVIK_CAMERA_SOURCE", "videotestsrc is-live=true pattern=red", 1);
    EXPECT_STREQ(CAMSource(), "videotestsrc is-live=true pattern=red");
    ASSERT_EQ(CAMInit(1), 0);
    EXPECT_EQ(CAMWidth, 320);
    rgb = Colour();
    ASSERT_EQ(CAMGet(rgb.data()), 0);
    EXPECT_TRUE(Uniform(rgb, 255, 0, 0));
    CAMRelease();
    setenv("TALVIK_CAMERA_SOURCE", "", 1);  // empty: not set
    EXPECT_STREQ(CAMSource(), "videotestsrc  is-live=true  pattern=green");

    // No CAM entry: CAM_HDT fails with its reason; the robot's camera is not here.
    root_.WriteHdt("LCD x 0 x 1\n");
    EXPECT_EQ(CAMInit(CAM_HDT), -1);
    EXPECT_NE(std::string(CAMError()).find("no CAM entry"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CAMInit(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CAM: cannot open \"libcamerasrc\": no element \"libcamerasrc\"\n");
}
