// camera_board.cpp - joins the simulated camera to the board: the options
// that set it up, the scene taken from the room and the robot's true pose,
// the snapshot of its picture and its control answer.
// Depends on: board.h (the world and its furniture), camera_stream.h.
#include "camera_board.h"

#include "board.h"
#include "camera_stream.h"
#include "clock.h"

#include <cerrno>   // Required for: errno
#include <cmath>    // Required for: floor
#include <cstdio>   // Required for: fopen, fprintf, rename
#include <cstdlib>  // Required for: strtod
#include <cstring>  // Required for: strerror
#include <vector>   // Required for: std::vector

namespace boardsim {

namespace {

// Succeeds only when the number takes up the entire text, so "30fps" and an empty value are
// refused. Fractions pass: callers that need an integer test for that themselves.
bool Whole(const char* text, double lo, double hi, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // Written as a negated in-range test so that NaN, for which each comparison is false, is
    // refused too.
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

}  // namespace

// Returns 1 when the option and its value were used, 0 when the argument is left to the caller,
// and -1 after printing a complaint about a bad value. A refused value changes neither the
// settings nor *i.
int CameraOption(int argc, char** argv, int* i, Camera* o)
{
    const std::string a = argv[*i];
    if (a.rfind("--camera", 0) != 0) return 0;
    if (*i + 1 >= argc) return 0;
    const char* value = argv[*i + 1];
    double v = 0;
    bool ok = true;
    if (a == "--camera") {
        double h = 0;
        char* end = nullptr;
        v = std::strtod(value, &end);
        // For "640x480" the first strtod stops at the x with 640, and the second must then read
        // 480 up to the end of the text.
        ok = (*end == 'x' || *end == 'X') && v >= 16 && v <= 4096 && v == std::floor(v);
        if (ok) {
            const char* hs = end + 1;
            h = std::strtod(hs, &end);
            ok = end != hs && *end == '\0' && h >= 16 && h <= 4096 && h == std::floor(h);
        }
        if (ok) {
            // Stored only once both numbers have passed, so a bad height can't leave a new width
            // beside the old height.
            o->settings.width = static_cast<int>(v);
            o->settings.height = static_cast<int>(h);
        }
    } else if (a == "--camera-port") {
        ok = Whole(value, 0, 65535, &v) && v == std::floor(v);
        if (ok) o->port = static_cast<int>(v);
    } else if (a == "--camera-fps") {
        ok = Whole(value, 1, 120, &v) && v == std::floor(v);
        if (ok) o->settings.fps = static_cast<int>(v);
    } else if (a == "--camera-fov") {
        ok = Whole(value, 10, 170, &v);
        if (ok) o->settings.fov = v;
    } else if (a == "--camera-height") {
        ok = Whole(value, 1, 2000, &v);
        if (ok) o->settings.mountHeight = v;
    } else if (a == "--camera-forward") {
        ok = Whole(value, 0, 500, &v);
        if (ok) o->settings.forward = v;
    } else {
        return 0;
    }
    if (!ok) {
        std::fprintf(stderr,
                     "boardsim: bad %s %s (--camera WxH 16 to 4096 each, --camera-port 0 to 65535, --camera-fps 1 "
                     "to 120, --camera-fov 10 to 170 degrees, --camera-height 1 to 2000 mm, --camera-forward 0 to "
                     "500 mm)\n",
                     a.c_str(), value);
        return -1;
    }
    // Any accepted camera option asks for the camera, so --camera-fps alone is enough to have
    // CameraBegin start it.
    o->asked = true;
    // Steps onto the value; the caller's own increment then moves past it.
    ++*i;
    return 1;
}

// A camera nobody asked for counts as success and stays off. When the start fails, `on` stays
// false too, so the other functions here treat the camera as off.
bool CameraBegin(Board& b, std::string* error)
{
    if (!b.camera.asked) return true;
    if (!CameraStart(b.camera.settings, b.camera.port, error)) return false;
    b.camera.on = true;
    // Replaces the requested port with the one CameraPort reports, which CameraSourceOf and
    // CameraInfo then give out.
    b.camera.port = CameraPort();
    // Has to follow `on = true`, since CameraTurn returns at once while the camera is off.
    CameraTurn(b, Now());  // the first frames show the robot where it starts
    return true;
}

std::string CameraSourceOf(const Board& b)
{
    // Empty until CameraBegin has succeeded, as the port is settled only there.
    if (!b.camera.on) return "";
    const CamSettings& c = b.camera.settings;
    return "tcpclientsrc host=127.0.0.1 port=" + std::to_string(b.camera.port) +
           " ! rawvideoparse format=rgb width=" + std::to_string(c.width) + " height=" + std::to_string(c.height) +
           " framerate=" + std::to_string(c.fps) + "/1";
}

CamScene CameraSceneNow(const Board& b)
{
    CamScene s;
    s.width = b.world.width;
    s.height = b.world.height;
    s.boxes.reserve(b.furniture.boxes.size());
    for (const Box& x : b.furniture.boxes) s.boxes.push_back(CamBox{x.x1, x.y1, x.x2, x.y2, x.rgb, x.tall});
    s.walls.reserve(b.furniture.walls.size());
    for (const Segment& w : b.furniture.walls) s.walls.push_back(CamWall{w.a.x, w.a.y, w.b.x, w.b.y});
    return s;
}

void CameraTurn(const Board& b, double now)
{
    // Asking CameraWants first saves copying all the furniture when no frame is wanted.
    if (!b.camera.on || !CameraWants(now)) return;
    CameraPublish(now, CameraSceneNow(b), b.world.pose.x, b.world.pose.y, b.world.pose.heading);
}

double CameraDeadline(const Board& b, double now)
{
    if (!b.camera.on) return -1;
    // Half a frame period ahead, in seconds: at 25 fps that is 0.02 s, two turns per frame.
    return now + 0.5 / b.camera.settings.fps;
}

bool CameraSnapshotWrite(const Board& b, const std::string& path, std::string* error)
{
    const CamSettings& cam = b.camera.settings;
    const Pose& p = b.world.pose;
    std::vector<unsigned char> rgb;
    CamRender(CameraSceneNow(b), cam, CamPoseOf(cam, p.x, p.y, p.heading), &rgb);
    const std::string head = "P6\n" + std::to_string(cam.width) + " " + std::to_string(cam.height) + "\n255\n";
    // Written beside its place and renamed, so a reader never sees half a picture.
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
              std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose stands first so that the file is closed even after a failed write, and so that an
    // error in flushing the last bytes counts.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string CameraInfo(const Board& b)
{
    if (!b.camera.on) return "off";
    const CamSettings& c = b.camera.settings;
    return std::to_string(b.camera.port) + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
           std::to_string(c.fps) + " " + std::to_string(CameraFramesSent()) + " " + std::to_string(CameraClients());
}

}  // namespace boardsim
