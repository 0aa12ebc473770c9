// snapshot.cpp - the view's picture written as an SVG file (the `snapshot`
// command and --snapshot-on-exit), from the same shapes the window draws.
// Depends on: snapshot.h, picture.h.
#include "snapshot.h"

#include "picture.h"

#include <cerrno>   // Required for: errno
#include <cstdio>   // Required for: fopen, fputs, rename, snprintf
#include <cstring>  // Required for: strerror

namespace boardsim {

namespace {

// Only the low 24 bits count, and small values keep their leading zeros: 0xFF gives #0000FF.
std::string Colour(unsigned rgb)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFFu);
    return buf;
}

// Rounds to a tenth of a pixel, so 12.34 becomes 12.3. The decimal mark comes from the C locale
// and has to be a dot, since Element puts a comma between x and y.
std::string Num(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Enough for text between tags, but not for an attribute value, because quotes pass through
// unchanged. Working on single bytes leaves UTF-8 sequences whole.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The kind decides how many points are read: two for a rectangle, one for a circle or text, any
// number for a polyline. Apart from the polyline, a shape with fewer points would be read out of
// bounds.
std::string Element(const Shape& s)
{
    const std::string colour = Colour(s.rgb);
    switch (s.kind) {
    case Shape::Fill:
    case Shape::Outline: {
        // The first corner must be the upper left one, as SVG allows no negative size: (20, 20)
        // and (120, 70) give 100.0 by 50.0.
        const Point& a = s.points[0];
        const Point& b = s.points[1];
        std::string paint = s.kind == Shape::Fill ? "fill=\"" + colour + "\""
                                                  : "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                                                        std::to_string(s.width) + "\"";
        return "<rect x=\"" + Num(a.x) + "\" y=\"" + Num(a.y) + "\" width=\"" + Num(b.x - a.x) + "\" height=\"" +
               Num(b.y - a.y) + "\" " + paint + "/>";
    }
    case Shape::Lines: {
        std::string points;
        for (const Point& p : s.points) points += Num(p.x) + "," + Num(p.y) + " ";
        // Drops the space after the last pair; the check is needed because pop_back on an empty
        // string is undefined.
        if (!points.empty()) points.pop_back();
        return "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
               std::to_string(s.width) + "\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>";
    }
    case Shape::Disc:
    case Shape::Circle: {
        std::string paint = s.kind == Shape::Disc ? "fill=\"" + colour + "\""
                                                  : "fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"" +
                                                        std::to_string(s.width) + "\"";
        return "<circle cx=\"" + Num(s.points[0].x) + "\" cy=\"" + Num(s.points[0].y) + "\" r=\"" + Num(s.radius) +
               "\" " + paint + "/>";
    }
    case Shape::Text:
        return "<text x=\"" + Num(s.points[0].x) + "\" y=\"" + Num(s.points[0].y) + "\" fill=\"" + colour +
               "\" xml:space=\"preserve\">" + Escaped(s.text) + "</text>";
    }
    return "";
}

}  // namespace

bool SnapshotWrite(const Board& b, const std::string& path, std::string* error)
{
    // With the default indices the scene holds both paths whole.
    Scene scene = SceneNow(b);
    int width = 0;
    int height = 0;
    PictureSize(scene.width, scene.height, &width, &height);
    Scale scale = ScaleFor(scene.width, scene.height, width, height);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                      std::to_string(width) + " " + std::to_string(height) +
                      "\" font-family=\"monospace\" font-size=\"12\">\n";
    // SVG paints later elements over earlier ones, so the back-to-front order must be kept.
    for (const Shape& s : Picture(scene, scale)) svg += Element(s) + "\n";
    svg += "</svg>\n";

    // Written beside its place and renamed, so a reader never sees half a picture.
    const std::string temp = path + ".part";
    FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fputs(svg.c_str(), f) >= 0;
    // Buffered bytes may fail only at the close, so its result counts too. fclose stands first so
    // that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    // After a failed write the rename is skipped, which leaves an earlier picture at the path
    // untouched.
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        // Comes after the message is built, since remove may change errno.
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace boardsim
