// furnish.cpp - the control commands that change the room while the board
// runs (`box`, `wall`, `clear`, `load`) and picture it (`snapshot`). They read
// the world format's own lines, so a command and a file line say the same.
// Depends on: boardsim.h (worldfile.cpp, geometry.cpp, trail.cpp, snapshot.cpp);
// control.cpp's command table calls them.
#include "boardsim.h"
#include "camera_board.h"

namespace boardsim {

namespace {

// The words from `from` on, joined again: a file name may hold blanks.
std::string Rest(const std::vector<std::string>& words, size_t from)
{
    std::string text;
    for (size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
    return text;
}

}  // namespace

std::optional<std::string> CommandFurnish(const std::vector<std::string>& words)
{
    const std::string kind = words.empty() ? "" : words[0];
    WorldDescription d;
    std::string error;
    if (!WorldLine(Rest(words, 0), kind.c_str(), &d, &error)) return "error " + error;
    Furniture next = gFurniture;
    next.boxes.insert(next.boxes.end(), d.furniture.boxes.begin(), d.furniture.boxes.end());
    next.walls.insert(next.walls.end(), d.furniture.walls.begin(), d.furniture.walls.end());
    // Nothing is put down on the robot: it could never leave.
    if (BodyPenetration(gWorld.pose.x, gWorld.pose.y, gWorld.width, gWorld.height, next) >
        BodyPenetration(gWorld.pose.x, gWorld.pose.y) + 1e-9)
        return "error the " + kind + " would stand on the robot";
    gFurniture = next;
    return "ok";
}

std::optional<std::string> CommandClear(const std::vector<std::string>& words)
{
    if (words.size() == 1) {
        gFurniture = Furniture{};
        return "ok";
    }
    if (words.size() == 2 && words[1] == "path") {
        TrailClear();
        return "ok";
    }
    return std::nullopt;
}

std::optional<std::string> CommandLoad(const std::vector<std::string>& words)
{
    if (words.size() < 2) return std::nullopt;
    WorldDescription d;
    std::string error;
    if (!WorldRead(Rest(words, 1), &d, &error)) return "error " + error;
    WorldApply(d);
    return "ok";
}

std::optional<std::string> CommandSnapshot(const std::vector<std::string>& words)
{
    if (words.size() < 2) return std::nullopt;
    const std::string path = Rest(words, 1);
    std::string error;
    // FILE.ppm: the camera's picture; anything else: the view's, as SVG.
    const bool camera = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
    if (!(camera ? CameraSnapshotWrite(path, &error) : SnapshotWrite(path, &error))) return "error " + error;
    return "ok " + path;
}

}  // namespace boardsim
