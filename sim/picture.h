// picture.h - the top-down picture of the board's world, shared by the view
// window and the SVG snapshot: the scale from room millimetres to pixels (one
// place, for drawing and for the mouse alike), a scene taken from the board at
// one moment, and that scene as a list of shapes.
// Depends on: geometry.h, constants.h.
#pragma once

#include "constants.h"
#include "geometry.h"

#include <array>    // Required for: std::array
#include <cstddef>  // Required for: size_t
#include <string>   // Required for: std::string
#include <vector>   // Required for: std::vector

namespace boardsim {

struct Board;

// Room millimetres to picture pixels and back: the room drawn to scale with its
// origin at the bottom left, y up, in the picture's left part; a panel of text on the right.
struct Scale {
    double pxPerMm = 1;
    double originX = 0;  // pixel of the room's corner (0, 0)
    double originY = 0;
    int width = 0;  // the whole picture
    int height = 0;
};
inline constexpr int kPanelWidth = 300;        // px
inline constexpr int kMargin = 20;             // px around the room
inline constexpr int kMinPictureHeight = 420;  // px: the panel's text
Scale ScaleFor(double roomWidth, double roomHeight, int width, int height);
// The window size that shows a room at a comfortable scale.
void PictureSize(double roomWidth, double roomHeight, int* width, int* height);
Point ToPixel(const Scale& s, Point mm);
Point ToRoom(const Scale& s, Point px);
// Where the robot's turning handle is drawn, in pixels: just beyond its rim, ahead.
Point TurnHandle(const Scale& s, const Pose& pose);

// Everything the picture shows, taken from the board at one moment.
struct Scene {
    double width = 0;
    double height = 0;
    Furniture furniture;
    Pose pose;
    Pose odometry;  // the board's estimate in room coordinates
    Pose estimate;  // the board's estimate as it reports it
    bool odometryDiffers = false;
    std::vector<Point> trail;          // the paths' points from index `trailFrom` on
    std::vector<Point> odometryTrail;  // ... and from `odometryFrom` on
    size_t trailFrom = 0;
    size_t odometryFrom = 0;
    unsigned long trailResets = 0;
    std::array<PsdRay, kPsdCount + 1> rays{};
    std::array<int, kPsdCount + 1> raw{};
    double targetV = 0, targetW = 0;      // mm/s, rad/s
    double measuredV = 0, measuredW = 0;  // mm/s, rad/s
    int status = 1;
    std::string line;  // "up", "hung up", "down"
    std::string mode;  // "normal", "silent", ...
    double simTime = 0;
    bool camera = false;                 // the simulated camera is on: its field of view is drawn
    Point cameraAt;                      // where it sits (room mm)
    std::array<Point, 2> cameraEdges{};  // where the edges of its view meet a surface, left and right

    // The same picture: every fact agrees at the resolution the picture shows
    // it (a robot that creeps by a hundredth of a millimetre is not drawn
    // again; the clock, always running, is drawn afresh with the rest), and
    // the paths hold as many points.
    bool operator==(const Scene& other) const;
};

// The board now (the main thread's view of it). No random numbers are drawn.
// The paths from the given indices on (0, 0: whole).
Scene SceneNow(const Board& b, size_t trailFrom = 0, size_t odometryFrom = 0);

struct Shape {
    enum Kind { Fill, Outline, Lines, Disc, Circle, Text } kind = Lines;
    std::vector<Point> points;  // pixels: rectangle corners, polyline, centre or text baseline
    double radius = 0;          // Disc, Circle
    unsigned rgb = 0;
    int width = 1;  // line width
    std::string text;
};
// The picture of a scene at a scale, as shapes in pixels, back to front.
std::vector<Shape> Picture(const Scene& scene, const Scale& s);

}  // namespace boardsim
