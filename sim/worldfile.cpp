// worldfile.cpp - the world format: a room, its boxes and free walls, and
// where the robot stands, one item a line ('#' begins a comment):
//   room WIDTH HEIGHT | box X1 Y1 X2 Y2 [COLOUR [HEIGHT]] | wall X1 Y1 X2 Y2 [THICKNESS] | robot X Y HEADING
// The same lines serve the control commands that furnish a running board.
// Depends on: worldfile.h, board.h (WorldApply), text.h (the reader), camera_render.h (colour names).
#include "worldfile.h"

#include "board.h"
#include "camera_render.h"
#include "text.h"

#include <algorithm>  // Required for: std::min, std::max
#include <cmath>      // Required for: remainder

namespace boardsim {

namespace {

struct Keyword {
    const char* name;
    size_t numbers;
    size_t optional;  // further numbers it may take
    const char* usage;
};
constexpr Keyword kKeywords[] = {
    {"room", 2, 0, "room WIDTH HEIGHT (mm, each above 180, at most 30000)"},
    {"box", 4, 0, "box X1 Y1 X2 Y2 (two opposite corners, mm)"},
    {"wall", 4, 1, "wall X1 Y1 X2 Y2 [THICKNESS] (its two ends, mm; thickness above 0, default 10 mm)"},
    {"robot", 3, 0, "robot X Y HEADING (mm, mm, degrees; 0 = +x)"},
};

bool Accepted(const char* only, const std::string& name)
{
    if (only == nullptr || *only == '\0') return true;
    return name == only;
}

std::string Expected(const char* only)
{
    std::string names;
    size_t n = 0;
    for (const Keyword& k : kKeywords)
        if (Accepted(only, k.name)) ++n;
    size_t i = 0;
    for (const Keyword& k : kKeywords) {
        if (!Accepted(only, k.name)) continue;
        if (i > 0) names += i + 1 == n ? " or " : ", ";
        names += k.name;
        ++i;
    }
    return names;
}

// The robot's place, or the room's middle; its body must be clear of everything.
bool CheckRobot(WorldDescription* d, std::string* where, std::string* error)
{
    if (!d->hasRobot) d->robot = Pose{d->width / 2, d->height / 2, 0};
    if (BodyPenetration(Room{d->width, d->height, d->furniture}, d->robot.x, d->robot.y) <= 0) return true;
    *where = d->hasRobot ? std::to_string(d->robotLine) + ": " : " ";
    *error = d->hasRobot ? "the robot's body (radius 90 mm) must stand clear of the walls and obstacles"
                         : "the room's middle, where the robot starts, is not clear: give a robot line";
    return false;
}

}  // namespace

bool WorldLine(const std::string& line, const char* only, WorldDescription* d, std::string* error)
{
    std::vector<std::string> w = FileWords(line);
    if (w.empty()) return true;
    const Keyword* k = nullptr;
    for (const Keyword& kw : kKeywords)
        if (w[0] == kw.name && Accepted(only, kw.name)) k = &kw;
    if (k == nullptr) {
        *error = "unknown item '" + w[0] + "' (expected " + Expected(only) + ")";
        return false;
    }
    double v[5] = {};
    const size_t given = w.size() - 1;
    // A box may add its colour and its height (for the camera) after its corners.
    const bool isBox = std::string(k->name) == "box";
    unsigned rgb = Box{}.rgb;
    double tall = Box{}.tall;
    const size_t extra = isBox && given > k->numbers ? given - k->numbers : 0;
    bool numbers = given >= k->numbers && (isBox ? extra <= 2 : given <= k->numbers + k->optional);
    for (size_t i = 0; numbers && i < given - extra; ++i) numbers = WordNumber(w[i + 1], &v[i]);
    if (!numbers) {
        *error = std::string("expected ") + k->usage;
        return false;
    }
    if ((extra >= 1 && !CamColour(w[k->numbers + 1], &rgb)) ||
        (extra == 2 && !(WordNumber(w[k->numbers + 2], &tall) && tall >= 1 && tall <= 10000))) {
        *error = "expected box X1 Y1 X2 Y2 COLOUR HEIGHT (a colour: red, green, blue, yellow, orange, white, "
                 "black, grey or #RRGGBB; a height of 1 to 10000 mm)";
        return false;
    }
    const std::string name = k->name;
    if (name == "room") {
        if (d->hasRoom) {
            *error = "a second room line (one room a world)";
            return false;
        }
        if (!RoomFits(v[0], v[1])) {
            *error = std::string("expected ") + k->usage;
            return false;
        }
        d->hasRoom = true;
        d->width = v[0];
        d->height = v[1];
    } else if (name == "box") {
        if (v[0] == v[2] || v[1] == v[3]) {
            *error = "a box needs two different x and two different y (opposite corners)";
            return false;
        }
        d->furniture.boxes.push_back(
            Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]), rgb, tall});
    } else if (name == "wall") {
        if (v[0] == v[2] && v[1] == v[3]) {
            *error = "a wall needs two different ends";
            return false;
        }
        const double thickness = given == 5 ? v[4] : kWallThickness;
        if (!(thickness > 0 && thickness <= kRoomMax)) {
            *error = std::string("expected ") + k->usage;
            return false;
        }
        d->furniture.walls.push_back(Segment{Point{v[0], v[1]}, Point{v[2], v[3]}, thickness});
    } else {  // robot
        if (d->hasRobot) {
            *error = "a second robot line (one robot a world)";
            return false;
        }
        d->hasRobot = true;
        d->robot = Pose{v[0], v[1], Wrapped(Radians(v[2]))};
    }
    return true;
}

bool WorldRead(const std::string& path, WorldDescription* d, std::string* error)
{
    std::vector<std::string> lines;
    if (!FileLines(path, &lines, error)) return false;
    *d = WorldDescription{};
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string why;
        bool wasRobot = d->hasRobot;
        if (!WorldLine(lines[i], "", d, &why)) {
            *error = path;
            error->append(":").append(std::to_string(i + 1)).append(": ").append(why);
            return false;
        }
        if (d->hasRobot && !wasRobot) d->robotLine = static_cast<int>(i + 1);
    }
    std::string where;
    std::string why;
    if (!CheckRobot(d, &where, &why)) {
        *error = path + ":" + where + why;
        return false;
    }
    return true;
}

void WorldApply(Board& b, const WorldDescription& d)
{
    b.world.width = d.width;
    b.world.height = d.height;
    b.furniture = d.furniture;
    // The robot is carried to its place: the board's own estimate knows nothing of it.
    b.world.pose = d.robot;
    TrailClear(b);
}

}  // namespace boardsim
