// camera_render.cpp - the simulated camera's picture, one column at a time:
// each column's ray meets the room's walls, the free walls and the boxes;
// what it meets is painted from the farthest to the nearest, each surface
// from the floor up to its height as a pinhole camera projects it.
// Depends on: camera_render.h only (no board state).
#include "camera_render.h"

#include <algorithm>  // Required for: std::sort, std::clamp, std::min, std::max
#include <cmath>      // Required for: tan, atan, cos, sin, lround

namespace boardsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNear = 1.0;  // mm: nearer than this counts as touching the lens

// One surface a column's ray meets: from the floor to `tall` at distance t along
// the ray; a box's top shows between t and tFar when the camera looks down on it.
struct Hit {
    double t = 0;
    double tFar = 0;
    double tall = 0;
    unsigned side = 0;
    unsigned top = 0;
    bool hasTop = false;
};

unsigned Shade(unsigned rgb, double f)
{
    auto c = [&](int shift) {
        double v = static_cast<double>((rgb >> shift) & 0xff) * f;
        return static_cast<unsigned>(std::clamp(v, 0.0, 255.0)) << shift;
    };
    return c(16) | c(8) | c(0);
}

// Distance along the ray (ox, oy) + t (dx, dy) to the segment a-b; negative when it misses.
double SegmentHit(double ox, double oy, double dx, double dy, double ax, double ay, double bx, double by)
{
    double ex = bx - ax, ey = by - ay;
    double den = dx * ey - dy * ex;
    if (std::fabs(den) < 1e-12) return -1;
    double wx = ax - ox, wy = ay - oy;
    double t = (wx * ey - wy * ex) / den;
    double u = (wx * dy - wy * dx) / den;
    if (t <= 0 || u < 0 || u > 1) return -1;
    return t;
}

// Entry and exit of the ray through a box (slab method); false when it misses it.
// `xFace` tells whether it enters through a side facing along x.
bool BoxHit(double ox, double oy, double dx, double dy, const CamBox& b, double* t0, double* t1, bool* xFace)
{
    double lo = -1e30, hi = 1e30;
    bool enterX = false;
    for (int axis = 0; axis < 2; ++axis) {
        double o = axis == 0 ? ox : oy, d = axis == 0 ? dx : dy;
        double mn = axis == 0 ? b.x1 : b.y1, mx = axis == 0 ? b.x2 : b.y2;
        if (std::fabs(d) < 1e-12) {
            if (o < mn || o > mx) return false;
            continue;
        }
        double a = (mn - o) / d, c = (mx - o) / d;
        if (a > c) std::swap(a, c);
        if (a > lo) {
            lo = a;
            enterX = axis == 0;
        }
        hi = std::min(hi, c);
    }
    if (hi < lo || hi <= 0) return false;
    *t0 = lo;
    *t1 = hi;
    *xFace = enterX;
    return true;
}

void Paint(std::vector<unsigned char>* rgb, int w, int col, int rowFrom, int rowTo, unsigned colour, int h)
{
    rowFrom = std::max(rowFrom, 0);
    rowTo = std::min(rowTo, h - 1);
    for (int r = rowFrom; r <= rowTo; ++r) {
        unsigned char* p =
            rgb->data() + (static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(col)) * 3;
        p[0] = static_cast<unsigned char>(colour >> 16);
        p[1] = static_cast<unsigned char>(colour >> 8);
        p[2] = static_cast<unsigned char>(colour);
    }
}

}  // namespace

CamPose CamPoseOf(const CamSettings& cam, double robotX, double robotY, double robotHeading)
{
    return CamPose{robotX + cam.forward * std::cos(robotHeading), robotY + cam.forward * std::sin(robotHeading),
                   robotHeading};
}

void CamRender(const CamScene& scene, const CamSettings& cam, const CamPose& pose, std::vector<unsigned char>* rgb)
{
    const int w = cam.width, h = cam.height;
    rgb->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const double focal = (w / 2.0) / std::tan(cam.fov * kPi / 360.0);
    const double horizon = h / 2.0;
    // Row of the point at height z and depth d (along the optical axis).
    auto row = [&](double z, double depth) { return horizon - focal * (z - cam.mountHeight) / depth; };
    const CamWall room[4] = {{0, 0, scene.width, 0},
                             {scene.width, 0, scene.width, scene.height},
                             {scene.width, scene.height, 0, scene.height},
                             {0, scene.height, 0, 0}};
    std::vector<Hit> hits;
    for (int col = 0; col < w; ++col) {
        const double off = std::atan(((w / 2.0) - (col + 0.5)) / focal);  // left of the axis is positive
        const double dx = std::cos(pose.heading + off), dy = std::sin(pose.heading + off);
        const double depthPerT = std::cos(off);
        hits.clear();
        for (const CamWall& s : room) {
            double t = SegmentHit(pose.x, pose.y, dx, dy, s.ax, s.ay, s.bx, s.by);
            // The room's walls lit alike, those along y a little darker, so corners show.
            if (t > 0)
                hits.push_back(Hit{t, t, kCamRoomWallHeight, Shade(kCamRoomWall, s.ax == s.bx ? 0.88 : 1.0), 0, false});
        }
        for (const CamWall& s : scene.walls) {
            double t = SegmentHit(pose.x, pose.y, dx, dy, s.ax, s.ay, s.bx, s.by);
            if (t > 0) hits.push_back(Hit{t, t, kCamFreeWallHeight, kCamFreeWall, 0, false});
        }
        for (const CamBox& b : scene.boxes) {
            double t0 = 0, t1 = 0;
            bool xFace = false;
            if (!BoxHit(pose.x, pose.y, dx, dy, b, &t0, &t1, &xFace)) continue;
            hits.push_back(Hit{std::max(t0, kNear), t1, b.tall, Shade(b.rgb, xFace ? 0.85 : 1.0), Shade(b.rgb, 1.15),
                               cam.mountHeight > b.tall});
        }
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t > b.t; });
        Paint(rgb, w, col, 0, static_cast<int>(horizon) - 1, kCamBackground, h);
        Paint(rgb, w, col, static_cast<int>(horizon), h - 1, kCamFloor, h);
        for (const Hit& hit : hits) {
            double depth = std::max(hit.t * depthPerT, kNear);
            int top = static_cast<int>(std::lround(row(hit.tall, depth)));
            int bottom = static_cast<int>(std::lround(row(0, depth)));
            if (hit.hasTop) {
                double far = std::max(hit.tFar * depthPerT, kNear);
                Paint(rgb, w, col, static_cast<int>(std::lround(row(hit.tall, far))), top - 1, hit.top, h);
            }
            Paint(rgb, w, col, top, bottom, hit.side, h);
        }
    }
}

bool CamColour(const std::string& word, unsigned* rgb)
{
    struct Named {
        const char* name;
        unsigned rgb;
    };
    static constexpr Named kNames[] = {{"red", 0xd02020},    {"green", 0x20a030},  {"blue", 0x2040d0},
                                       {"yellow", 0xe0d020}, {"orange", 0xe07818}, {"white", 0xf0f0f0},
                                       {"black", 0x202020},  {"grey", 0x808080},   {"gray", 0x808080}};
    for (const Named& n : kNames)
        if (word == n.name) {
            *rgb = n.rgb;
            return true;
        }
    if (word.size() != 7 || word[0] != '#') return false;
    unsigned v = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = word[i];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    *rgb = v;
    return true;
}

}  // namespace boardsim
