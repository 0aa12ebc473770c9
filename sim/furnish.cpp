// furnish.cpp - the control commands that change the room while the board
// runs (`box`, `wall`, `clear`, `load`) and picture it (`snapshot`: the view as SVG, the camera as PPM). They read
// the world format's own lines, so a command and a file line say the same.
// Depends on: furnish.h, board.h, worldfile.h, snapshot.h; control.cpp's
// command table calls them.
#include "furnish.h"

#include "board.h"
#include "snapshot.h"
#include "worldfile.h"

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

std::optional<std::string> CommandFurnish(Board& b, const std::vector<std::string>& words)
{
    const std::string kind = words.empty() ? "" : words[0];
    WorldDescription d;
    std::string error;
    if (!WorldLine(Rest(words, 0), kind.c_str(), &d, &error)) return "error " + error;
    Furniture next = b.furniture;
    next.boxes.insert(next.boxes.end(), d.furniture.boxes.begin(), d.furniture.boxes.end());
    next.walls.insert(next.walls.end(), d.furniture.walls.begin(), d.furniture.walls.end());
    // Nothing is put down on the robot: it could never leave.
    const Pose& at = b.world.pose;
    if (BodyPenetration(Room{b.world.width, b.world.height, next}, at.x, at.y) >
        BodyPenetration(RoomOf(b), at.x, at.y) + 1e-9)
        return "error the " + kind + " would stand on the robot";
    b.furniture = next;
    return "ok";
}

std::optional<std::string> CommandClear(Board& b, const std::vector<std::string>& words)
{
    if (words.size() == 1) {
        b.furniture = Furniture{};
        return "ok";
    }
    if (words.size() == 2 && words[1] == "path") {
        TrailClear(b);
        return "ok";
    }
    return std::nullopt;
}

std::optional<std::string> CommandLoad(Board& b, const std::vector<std::string>& words)
{
    if (words.size() < 2) return std::nullopt;
    WorldDescription d;
    std::string error;
    if (!WorldRead(Rest(words, 1), &d, &error)) return "error " + error;
    WorldApply(b, d);
    return "ok";
}

std::optional<std::string> CommandSnapshot(Board& b, const std::vector<std::string>& words)
{
    if (words.size() < 2) return std::nullopt;
    const std::string path = Rest(words, 1);
    std::string error;
    // FILE.ppm: the camera's picture; anything else: the view's, as SVG.
    const bool camera = path.size() > 4 && path.compare(path.size() - 4, 4, ".ppm") == 0;
    if (!(camera ? CameraSnapshotWrite(b, path, &error) : SnapshotWrite(b, path, &error))) return "error " + error;
    return "ok " + path;
}

}  // namespace boardsim
