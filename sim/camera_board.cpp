// camera_board.cpp - joins the simulated camera to the board: the options
// that set it up, the scene taken from the room and the robot's true pose,
// the snapshot of its picture and its control answer.
// Depends on: boardsim.h (the world and its furniture), camera_stream.h.
#include "camera_board.h"

#include "boardsim.h"
#include "camera_stream.h"

#include <cerrno>   // Required for: errno
#include <cmath>    // Required for: floor
#include <cstdio>   // Required for: fopen, fprintf, rename
#include <cstdlib>  // Required for: strtod
#include <cstring>  // Required for: strerror
#include <vector>   // Required for: std::vector

namespace boardsim {

namespace {

bool Whole(const char* text, double lo, double hi, double* out)
{
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = v;
    return true;
}

}  // namespace

int CameraOption(int argc, char** argv, int* i, CameraOptions* o)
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
        ok = (*end == 'x' || *end == 'X') && v >= 16 && v <= 4096 && v == std::floor(v);
        if (ok) {
            const char* hs = end + 1;
            h = std::strtod(hs, &end);
            ok = end != hs && *end == '\0' && h >= 16 && h <= 4096 && h == std::floor(h);
        }
        if (ok) {
            o->cam.width = static_cast<int>(v);
            o->cam.height = static_cast<int>(h);
        }
    } else if (a == "--camera-port") {
        ok = Whole(value, 0, 65535, &v) && v == std::floor(v);
        if (ok) o->port = static_cast<int>(v);
    } else if (a == "--camera-fps") {
        ok = Whole(value, 1, 120, &v) && v == std::floor(v);
        if (ok) o->cam.fps = static_cast<int>(v);
    } else if (a == "--camera-fov") {
        ok = Whole(value, 10, 170, &v);
        if (ok) o->cam.fov = v;
    } else if (a == "--camera-height") {
        ok = Whole(value, 1, 2000, &v);
        if (ok) o->cam.mountHeight = v;
    } else if (a == "--camera-forward") {
        ok = Whole(value, 0, 500, &v);
        if (ok) o->cam.forward = v;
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
    o->on = true;
    ++*i;
    return 1;
}

CamScene CameraSceneNow()
{
    CamScene s;
    s.width = gWorld.width;
    s.height = gWorld.height;
    s.boxes.reserve(gFurniture.boxes.size());
    for (const Box& b : gFurniture.boxes) s.boxes.push_back(CamBox{b.x1, b.y1, b.x2, b.y2, b.rgb, b.tall});
    s.walls.reserve(gFurniture.walls.size());
    for (const Segment& w : gFurniture.walls) s.walls.push_back(CamWall{w.a.x, w.a.y, w.b.x, w.b.y});
    return s;
}

void CameraTurn(double now)
{
    if (!CameraWants(now)) return;
    CameraPublish(now, CameraSceneNow(), gWorld.pose.x, gWorld.pose.y, gWorld.pose.heading);
}

double CameraDeadline()
{
    if (!CameraOn()) return -1;
    return Now() + 0.5 / CameraSettings().fps;
}

bool CameraSnapshotWrite(const std::string& path, std::string* error)
{
    const CamSettings& cam = CameraSettings();
    std::vector<unsigned char> rgb;
    CamRender(CameraSceneNow(), cam, CamPoseOf(cam, gWorld.pose.x, gWorld.pose.y, gWorld.pose.heading), &rgb);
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
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

std::string CameraInfo()
{
    if (!CameraOn()) return "off";
    const CamSettings& c = CameraSettings();
    return std::to_string(CameraPort()) + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
           std::to_string(c.fps) + " " + std::to_string(CameraFramesSent()) + " " + std::to_string(CameraClients());
}

}  // namespace boardsim
