// picture.cpp - the top-down picture of the board's world, shared by the
// view window and the SVG snapshot: the scale from room millimetres to
// pixels (one place, for drawing and for the mouse alike), a scene taken
// from the board at one moment, and that scene as a list of shapes.
// Depends on: picture.h, board.h (world, furniture, trail, drive, protocol, line),
// control.h (the line modes' names).
#include "picture.h"

#include "board.h"
#include "control.h"

#include <algorithm>  // Required for: std::min, std::max
#include <cmath>      // Required for: cos, sin, lround, hypot
#include <cstdarg>    // Required for: va_list
#include <cstdio>     // Required for: snprintf, vsnprintf
#include <tuple>      // Required for: std::tie

namespace boardsim {

namespace {

constexpr int kRoomPxWide = 900;  // the room's longer side at its first scale, at most
constexpr int kRoomPxHigh = 700;
constexpr int kHandlePx = 14;   // the turning handle, beyond the rim
constexpr double kApartMm = 2;  // the estimate is drawn once it strays this far from the truth
constexpr int kLinePx = 18;     // panel text rows
constexpr int kCharPx = 6;      // the width of a character of the window's fixed font

constexpr unsigned kPanel = 0xE8E8E4;
constexpr unsigned kFloor = 0xFFFFFF;
constexpr unsigned kWall = 0x303030;
constexpr unsigned kBoxFill = 0xA89C8C;
constexpr unsigned kBoxEdge = 0x5A5045;
constexpr unsigned kPath = 0x2060C0;
constexpr unsigned kEstimate = 0xF0B070;  // faded: the board's belief
constexpr unsigned kRay = 0xD02020;
constexpr unsigned kCamera = 0x20A040;  // the camera's field of view
constexpr unsigned kBody = 0xA8C8F0;
constexpr unsigned kBodyEdge = 0x1A3A6A;
constexpr unsigned kText = 0x101010;
constexpr unsigned kHint = 0x606060;

const char* const SENSOR_NAMES[kPsdCount + 1] = {"", "left", "front", "right"};
const char* const STATUS_NAMES[] = {"moving", "finished", "stalled"};

Shape Make(Shape::Kind kind, std::vector<Point> points, unsigned rgb, int width = 1)
{
    Shape s;
    s.kind = kind;
    s.points = std::move(points);
    s.rgb = rgb;
    s.width = width;
    return s;
}

Shape Round(Shape::Kind kind, Point centre, double radius, unsigned rgb, int width = 1)
{
    Shape s = Make(kind, {centre}, rgb, width);
    s.radius = radius;
    return s;
}

Shape Label(Point at, std::string text, unsigned rgb)
{
    Shape s = Make(Shape::Text, {at}, rgb);
    s.text = std::move(text);
    return s;
}

std::vector<Point> Rectangle(const Scale& sc, double x1, double y1, double x2, double y2)
{
    Point a = ToPixel(sc, Point{x1, y2});  // top left on the screen
    Point b = ToPixel(sc, Point{x2, y1});
    return {a, b};
}

std::vector<Point> InPixels(const Scale& sc, const std::vector<Point>& mm)
{
    std::vector<Point> px;
    px.reserve(mm.size());
    for (const Point& p : mm) px.push_back(ToPixel(sc, p));
    return px;
}

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    char buf[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);  // NOLINT(clang-analyzer-valist.Uninitialized): va_start above
    va_end(args);
    return buf;
}

}  // namespace

Scale ScaleFor(double roomWidth, double roomHeight, int width, int height)
{
    Scale s;
    s.width = width;
    s.height = height;
    double areaW = std::max(1, width - kPanelWidth - 2 * kMargin);
    double areaH = std::max(1, height - 2 * kMargin);
    s.pxPerMm = std::min(areaW / roomWidth, areaH / roomHeight);
    s.originX = kMargin + (areaW - roomWidth * s.pxPerMm) / 2;
    s.originY = kMargin + (areaH + roomHeight * s.pxPerMm) / 2;
    return s;
}

void PictureSize(double roomWidth, double roomHeight, int* width, int* height)
{
    double s = std::min(kRoomPxWide / roomWidth, kRoomPxHigh / roomHeight);
    *width = static_cast<int>(std::lround(roomWidth * s)) + 2 * kMargin + kPanelWidth;
    *height = std::max(kMinPictureHeight, static_cast<int>(std::lround(roomHeight * s)) + 2 * kMargin);
}

Point ToPixel(const Scale& s, Point mm)
{
    return Point{s.originX + mm.x * s.pxPerMm, s.originY - mm.y * s.pxPerMm};
}

Point ToRoom(const Scale& s, Point px)
{
    return Point{(px.x - s.originX) / s.pxPerMm, (s.originY - px.y) / s.pxPerMm};
}

Point TurnHandle(const Scale& s, const Pose& pose)
{
    Point c = ToPixel(s, Point{pose.x, pose.y});
    double reach = kRobotRadius * s.pxPerMm + kHandlePx;
    return Point{c.x + reach * std::cos(pose.heading), c.y - reach * std::sin(pose.heading)};
}

namespace {

// A value as the picture shows it: the steps it can tell apart.
double Shown(double value, double step)
{
    return std::round(value / step);
}

}  // namespace

bool Scene::operator==(const Scene& o) const
{
    constexpr double kMm = 0.5;       // finer than a pixel at any room size the view shows
    constexpr double kRad = 0.002;    // a tenth of a degree
    constexpr double kSpeed = 1;      // mm/s, as the panel prints them
    constexpr double kTurn = 0.0087;  // rad/s: half a degree a second
    auto shown = [&](const Scene& s) {
        return std::tuple{Shown(s.pose.x, kMm),         Shown(s.pose.y, kMm),
                          Shown(s.pose.heading, kRad),  Shown(s.estimate.x, kMm),
                          Shown(s.estimate.y, kMm),     Shown(s.estimate.heading, kRad),
                          Shown(s.odometry.x, kMm),     Shown(s.odometry.y, kMm),
                          Shown(s.targetV, kSpeed),     Shown(s.targetW, kTurn),
                          Shown(s.measuredV, kSpeed),   Shown(s.measuredW, kTurn),
                          s.trailFrom + s.trail.size(), s.odometryFrom + s.odometryTrail.size()};
    };
    auto exact = [](const Scene& s) {
        return std::tie(s.width, s.height, s.furniture, s.odometryDiffers, s.trailResets, s.raw, s.status, s.line,
                        s.mode, s.camera);
    };
    return shown(*this) == shown(o) && exact(*this) == exact(o);
}

Scene SceneNow(const Board& b, size_t trailFrom, size_t odometryFrom)
{
    Scene sc;
    sc.width = b.world.width;
    sc.height = b.world.height;
    sc.furniture = b.furniture;
    sc.pose = b.world.pose;
    sc.odometry = TrailOdometryInRoom(b);
    sc.estimate = BoardEstimate(b.drive);
    // A view that holds the paths so far is handed only what was added since.
    sc.trailFrom = std::min(trailFrom, b.trail.truth.size());
    sc.odometryFrom = std::min(odometryFrom, b.trail.odometry.size());
    sc.trail.assign(b.trail.truth.begin() + static_cast<long>(sc.trailFrom), b.trail.truth.end());
    sc.odometryTrail.assign(b.trail.odometry.begin() + static_cast<long>(sc.odometryFrom), b.trail.odometry.end());
    sc.trailResets = b.trail.resets;
    // The estimate lags a little while the robot moves; it differs when it leaves the path.
    sc.odometryDiffers =
        b.trail.apart > kApartMm ||
        (DriveResting(b.drive) && std::hypot(sc.odometry.x - sc.pose.x, sc.odometry.y - sc.pose.y) > kApartMm);
    for (int n = 1; n <= kPsdCount; ++n) {
        sc.rays[n] = PsdRayAt(RoomOf(b), b.world.pose, n);
        const int fixed = b.protocol.psdFixed[n];
        sc.raw[n] = fixed >= 0 ? fixed : PsdRawNoiseless(b.curve, sc.rays[n].distance);
    }
    DriveMeasured(b.drive, &sc.measuredV, &sc.measuredW);
    DriveTargets(b.drive, &sc.targetV, &sc.targetW);
    sc.status = DriveStatus(b.drive);
    sc.line = LineUp(b.line) ? "up" : (b.line.reopenAt >= 0 ? "hung up (coming back)" : "hung up");
    sc.mode = LineModeName(b.protocol.mode);
    sc.simTime = b.world.simTime;
    if (b.camera.on) {
        const CamSettings& cam = b.camera.settings;
        CamPose at = CamPoseOf(cam, sc.pose.x, sc.pose.y, sc.pose.heading);
        sc.camera = true;
        sc.cameraAt = Point{at.x, at.y};
        for (int side = 0; side < 2; ++side) {
            double angle = at.heading + (side == 0 ? 1 : -1) * cam.fov * kPi / 360.0;
            double reach = RayLength(RoomOf(b), sc.cameraAt, angle);
            sc.cameraEdges[static_cast<size_t>(side)] =
                Point{at.x + reach * std::cos(angle), at.y + reach * std::sin(angle)};
        }
    }
    return sc;
}

std::vector<Shape> Picture(const Scene& scene, const Scale& s)
{
    std::vector<Shape> out;
    out.push_back(Make(Shape::Fill, {Point{0, 0}, Point{double(s.width), double(s.height)}}, kPanel));
    std::vector<Point> room = Rectangle(s, 0, 0, scene.width, scene.height);
    out.push_back(Make(Shape::Fill, room, kFloor));
    for (const Box& b : scene.furniture.boxes) {
        // A box given a colour shows it; the others keep the plan's own shade.
        out.push_back(Make(Shape::Fill, Rectangle(s, b.x1, b.y1, b.x2, b.y2), b.rgb == Box{}.rgb ? kBoxFill : b.rgb));
        out.push_back(Make(Shape::Outline, Rectangle(s, b.x1, b.y1, b.x2, b.y2), kBoxEdge));
    }
    for (const Segment& w : scene.furniture.walls)
        out.push_back(Make(Shape::Lines, {ToPixel(s, w.a), ToPixel(s, w.b)}, kWall, 3));
    out.push_back(Make(Shape::Outline, room, kWall, 2));

    const double r = kRobotRadius * s.pxPerMm;
    if (scene.odometryDiffers) {
        if (scene.odometryTrail.size() > 1)
            out.push_back(Make(Shape::Lines, InPixels(s, scene.odometryTrail), kEstimate, 2));
        out.push_back(Round(Shape::Circle, ToPixel(s, Point{scene.odometry.x, scene.odometry.y}), r, kEstimate, 1));
    }
    if (scene.trail.size() > 1) out.push_back(Make(Shape::Lines, InPixels(s, scene.trail), kPath, 2));

    for (int n = 1; n <= kPsdCount; ++n) {
        const PsdRay& ray = scene.rays[n];
        Point a = ToPixel(s, ray.from);
        Point b = ToPixel(s, ray.to);
        out.push_back(Make(Shape::Lines, {a, b}, kRay, 1));
        out.push_back(Round(Shape::Disc, b, 3, kRay));
        // The label stays in the room: beside the hit point on the side towards the room's middle.
        std::string label = Format("%.0f mm  %d", ray.distance, scene.raw[n]);
        Point mid = ToPixel(s, Point{scene.width / 2, scene.height / 2});
        double lx = b.x < mid.x ? b.x + 5 : b.x - 5 - kCharPx * static_cast<double>(label.size());
        double ly = b.y < mid.y ? b.y + 16 : b.y - 6;
        out.push_back(Label(Point{lx, ly}, std::move(label), kRay));
    }

    if (scene.camera) {
        Point eye = ToPixel(s, scene.cameraAt);
        for (const Point& edge : scene.cameraEdges)
            out.push_back(Make(Shape::Lines, {eye, ToPixel(s, edge)}, kCamera, 1));
    }

    Point c = ToPixel(s, Point{scene.pose.x, scene.pose.y});
    Point handle = TurnHandle(s, scene.pose);
    out.push_back(Round(Shape::Disc, c, r, kBody));
    out.push_back(Round(Shape::Circle, c, r, kBodyEdge, 2));
    out.push_back(Make(Shape::Lines, {c, handle}, kBodyEdge, 2));
    out.push_back(Round(Shape::Disc, handle, 5, kBodyEdge));

    // The panel.
    double x = s.width - kPanelWidth + 12;
    double y = 28;
    auto row = [&](std::string text, unsigned rgb = kText) {
        out.push_back(Label(Point{x, y}, std::move(text), rgb));
        y += kLinePx;
    };
    row(Format("time      %.2f s", scene.simTime));
    row(std::string("status    ") + STATUS_NAMES[std::clamp(scene.status, 0, 2)]);
    row("line      " + scene.line);
    row("mode      " + scene.mode);
    row(Format("pose      %.0f %.0f %ld deg", scene.pose.x, scene.pose.y, WholeDegrees(scene.pose.heading)));
    row(Format("board     %.0f %.0f %ld deg", scene.estimate.x, scene.estimate.y,
               WholeDegrees(scene.estimate.heading)));
    row(Format("target    %.0f mm/s  %ld deg/s", scene.targetV, WholeDegrees(scene.targetW)));
    row(Format("measured  %.0f mm/s  %ld deg/s", scene.measuredV, WholeDegrees(scene.measuredW)));
    y += kLinePx / 2.0;
    for (int n = 1; n <= kPsdCount; ++n)
        row(Format("PSD %d %-6s %5.0f mm  raw %4d", n, SENSOR_NAMES[n], scene.rays[n].distance, scene.raw[n]));
    y += kLinePx / 2.0;
    row("drag the robot: move it", kHint);
    row("drag its handle (or right-drag): turn it", kHint);
    row("c: clear the path", kHint);
    return out;
}

}  // namespace boardsim
