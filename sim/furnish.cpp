// furnish.cpp - the control commands that change the room while the board
// runs (`box`, `wall`, `clear`, `load`) and picture it (`snapshot`). They read
// the world format's own lines, so a command and a file line say the same.
// Depends on: boardsim.h (worldfile.cpp, geometry.cpp, trail.cpp, snapshot.cpp).
#include "boardsim.h"

namespace boardsim {

namespace {

// What follows the command's word: a file name may hold blanks.
std::string Argument(const std::string& line)
{
    size_t start = line.find_first_not_of(" \t");
    size_t gap = line.find_first_of(" \t", start);
    if (gap == std::string::npos) return "";
    size_t from = line.find_first_not_of(" \t", gap);
    if (from == std::string::npos) return "";
    size_t to = line.find_last_not_of(" \t");
    return line.substr(from, to - from + 1);
}

}  // namespace

std::string CommandBox(const std::string& line)
{
    std::vector<std::string> w = FileWords(line);
    const std::string kind = w.empty() ? "" : w[0];
    WorldDescription d;
    std::string error;
    if (!WorldLine(line, kind.c_str(), &d, &error)) return "error " + error;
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

std::string CommandClear(const std::vector<std::string>& words)
{
    if (words.size() == 1) {
        gFurniture = Furniture{};
        return "ok";
    }
    if (words.size() == 2 && words[1] == "path") {
        TrailClear();
        return "ok";
    }
    return "error usage: clear | clear path";
}

std::string CommandLoad(const std::string& line)
{
    const std::string path = Argument(line);
    if (path.empty()) return "error usage: load FILE";
    WorldDescription d;
    std::string error;
    if (!WorldRead(path, &d, &error)) return "error " + error;
    WorldApply(d);
    return "ok";
}

std::string CommandSnapshot(const std::string& line)
{
    const std::string path = Argument(line);
    if (path.empty()) return "error usage: snapshot FILE.svg";
    std::string error;
    if (!SnapshotWrite(path, &error)) return "error " + error;
    return "ok " + path;
}

}  // namespace boardsim
