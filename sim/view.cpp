// view.cpp - `boardsim --view`: the board's world in an X window, drawn by a
// thread of its own so that the board's replies never wait for a picture.
// The main thread hands over a finished scene (at most about 60 a second,
// and only when something changed); the view hands back control lines for
// what the mouse and keys do, which the main thread runs as any other. While
// nothing changes neither thread wakes.
// Depends on: view.h, board.h, picture.h, control.h, clock.h, Xlib, eventfd, threads.
#include "view.h"

#include "board.h"
#include "clock.h"
#include "control.h"
#include "picture.h"

#include <X11/Xlib.h>     // Required for: the window, drawing, events
#include <X11/Xutil.h>    // Required for: XLookupString, XSetWMProperties
#include <poll.h>         // Required for: poll
#include <sys/eventfd.h>  // Required for: eventfd
#include <unistd.h>       // Required for: read, write, close

#include <algorithm>  // Required for: std::clamp, std::min
#include <atomic>     // Required for: std::atomic
#include <chrono>     // Required for: steady_clock
#include <cmath>      // Required for: lround, round, atan2, hypot
#include <cstdio>     // Required for: snprintf, fprintf
#include <cstdint>    // Required for: uint64_t
#include <map>        // Required for: std::map
#include <memory>     // Required for: std::shared_ptr
#include <mutex>      // Required for: std::mutex
#include <optional>   // Required for: std::optional
#include <thread>     // Required for: std::thread

namespace boardsim {

namespace {

constexpr double kFrameS = 1.0 / 60;  // the shortest time between two pictures
constexpr double kGrabPx = 9;         // how near the handle a press takes it
constexpr const char* kTitle = "boardsim";

// What the two threads share, under the lock.
struct Shared {
    std::mutex lock;
    std::shared_ptr<const Scene> scene;  // the latest scene from the board
    bool fresh = false;
    bool stop = false;
    std::vector<std::string> commands;  // control lines from the mouse and keys
    Scale scale;
    long frames = 0;
};

struct View {
    std::thread thread;
    int toView = -1;  // eventfd: a new scene or the stop
    int toMain = -1;  // eventfd: commands waiting
    std::atomic<bool> open{false};
    Shared shared;
    // Main thread only: what the last published scene showed, and when.
    std::optional<Scene> lastShown;
    double lastPublish = -1;
    bool lastChanged = false;  // the last look found something new to show
    // The paths as far as the view has them: their lengths in the last scene it took.
    size_t trailSent = 0;
    size_t odometrySent = 0;
    unsigned long resetsSent = ~0UL;
} gView;

std::atomic<bool> gXBroken{false};

void Signal(int fd)
{
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;  // a full counter already wakes the reader
}

void Drain(int fd)
{
    uint64_t count = 0;
    ssize_t n = read(fd, &count, sizeof count);
    (void)n;
}

// ------------------------------------------------------------ the view's thread

int OnXError(Display* /*display*/, XErrorEvent* /*event*/)
{
    return 0;  // a failed request spoils one picture, not the board
}

void OnXGone(Display* /*display*/, void* /*data*/)
{
    gXBroken = true;  // the server went away: the board runs on without its window
}

struct Window_ {
    Window window = 0;
    Pixmap back = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    Atom deleteAtom = 0;
    int width = 0;
    int height = 0;
    std::map<unsigned, unsigned long> pixels;
};

unsigned long PixelOf(Display* d, Window_* w, unsigned rgb)
{
    auto it = w->pixels.find(rgb);
    if (it != w->pixels.end()) return it->second;
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    unsigned long pixel =
        XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c) != 0 ? c.pixel : BlackPixel(d, DefaultScreen(d));
    w->pixels[rgb] = pixel;
    return pixel;
}

short Px(double v)
{
    return static_cast<short>(std::clamp(std::lround(v), -30000L, 30000L));
}

void DrawShape(Display* d, Window_* w, const Shape& s)
{
    XSetForeground(d, w->gc, PixelOf(d, w, s.rgb));
    XSetLineAttributes(d, w->gc, static_cast<unsigned>(s.width), LineSolid, CapRound, JoinRound);
    const Drawable to = w->back;
    switch (s.kind) {
    case Shape::Fill:
    case Shape::Outline: {
        int x = Px(s.points[0].x);
        int y = Px(s.points[0].y);
        int wd = Px(s.points[1].x) - x;
        int ht = Px(s.points[1].y) - y;
        if (s.kind == Shape::Fill)
            XFillRectangle(d, to, w->gc, x, y, static_cast<unsigned>(std::max(wd, 0)),
                           static_cast<unsigned>(std::max(ht, 0)));
        else
            XDrawRectangle(d, to, w->gc, x, y, static_cast<unsigned>(std::max(wd, 0)),
                           static_cast<unsigned>(std::max(ht, 0)));
        break;
    }
    case Shape::Lines: {
        // In pieces: one request holds a bounded number of points.
        constexpr size_t kChunk = 4000;
        std::vector<XPoint> pts;
        for (size_t i = 0; i < s.points.size(); i += kChunk - 1) {
            pts.clear();
            for (size_t j = i; j < std::min(s.points.size(), i + kChunk); ++j)
                pts.push_back(XPoint{Px(s.points[j].x), Px(s.points[j].y)});
            if (pts.size() > 1) XDrawLines(d, to, w->gc, pts.data(), static_cast<int>(pts.size()), CoordModeOrigin);
            if (i + kChunk >= s.points.size()) break;
        }
        break;
    }
    case Shape::Disc:
    case Shape::Circle: {
        int r = static_cast<int>(std::lround(s.radius));
        int x = Px(s.points[0].x) - r;
        int y = Px(s.points[0].y) - r;
        auto size = static_cast<unsigned>(2 * r);
        if (s.kind == Shape::Disc)
            XFillArc(d, to, w->gc, x, y, size, size, 0, 360 * 64);
        else
            XDrawArc(d, to, w->gc, x, y, size, size, 0, 360 * 64);
        break;
    }
    case Shape::Text:
        XDrawString(d, to, w->gc, Px(s.points[0].x), Px(s.points[0].y), s.text.data(), static_cast<int>(s.text.size()));
        break;
    }
}

void Resize(Display* d, Window_* w, int width, int height)
{
    if (w->back != 0 && width == w->width && height == w->height) return;
    if (w->back != 0) XFreePixmap(d, w->back);
    w->width = std::max(width, 1);
    w->height = std::max(height, 1);
    w->back = XCreatePixmap(d, w->window, static_cast<unsigned>(w->width), static_cast<unsigned>(w->height),
                            static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
}

void Push(const std::string& command)
{
    {
        std::lock_guard<std::mutex> hold(gView.shared.lock);
        gView.shared.commands.push_back(command);
    }
    Signal(gView.toMain);
}

std::string PlaceCommand(const Pose& p)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "place %.0f %.0f %.0f", p.x, p.y, Degrees(p.heading));
    return buf;
}

enum class Drag { Idle, Move, Turn };

// A path the view holds, grown by the points a scene brings from index `from` on
// (some of which it may have already); a scene from 0 or after a reset replaces it.
void Grow(std::vector<Point>* path, size_t from, const std::vector<Point>& points, bool reset)
{
    if (reset || from == 0 || from > path->size()) {
        *path = points;
        return;
    }
    size_t have = path->size() - from;
    if (have < points.size()) path->insert(path->end(), points.begin() + static_cast<long>(have), points.end());
}

// What the view thread keeps between frames.
struct ViewState {
    std::shared_ptr<const Scene> scene;
    Scene shown;  // the scene with the drag applied at once, before the board answers; whole paths
    unsigned long shownResets = ~0UL;
    bool have = false;
    bool dirty = true;
    Drag drag = Drag::Idle;
    Point grab{};  // pointer minus the robot's centre, pixels, for a move
    double nextFrame = 0;
    Scale scale;
};

// Takes the board's newest scene, when there is one; false once the view is to stop.
bool TakeScene(ViewState* v)
{
    std::lock_guard<std::mutex> hold(gView.shared.lock);
    if (gView.shared.stop) return false;
    if (!gView.shared.fresh) return true;
    v->scene = gView.shared.scene;
    gView.shared.fresh = false;
    const Scene& scene = *v->scene;
    std::vector<Point> paths[2] = {std::move(v->shown.trail), std::move(v->shown.odometryTrail)};
    v->shown = scene;
    Grow(&paths[0], scene.trailFrom, scene.trail, scene.trailResets != v->shownResets);
    Grow(&paths[1], scene.odometryFrom, scene.odometryTrail, scene.trailResets != v->shownResets);
    v->shown.trail = std::move(paths[0]);
    v->shown.odometryTrail = std::move(paths[1]);
    v->shownResets = scene.trailResets;
    v->have = true;
    v->dirty = true;
    return true;
}

// A press on the body starts a move, on the turn handle (or a right press on either) a turn.
void Press(ViewState* v, const XButtonEvent& e)
{
    if (!v->have) return;
    Point at{double(e.x), double(e.y)};
    Point c = ToPixel(v->scale, Point{v->shown.pose.x, v->shown.pose.y});
    Point h = TurnHandle(v->scale, v->shown.pose);
    bool onBody = std::hypot(at.x - c.x, at.y - c.y) <= kRobotRadius * v->scale.pxPerMm + 2;
    bool onHandle = std::hypot(at.x - h.x, at.y - h.y) <= kGrabPx;
    bool left = e.button == Button1;
    bool right = e.button == Button3;
    if ((left && onHandle) || (right && (onBody || onHandle)))
        v->drag = Drag::Turn;
    else if (left && onBody)
        v->drag = Drag::Move;
    v->grab = Point{at.x - c.x, at.y - c.y};
}

// A drag moves or turns the robot as it goes; each change (and the release) goes to the board as a place command.
void DragTo(ViewState* v, int px, int py, bool release)
{
    if (v->drag == Drag::Idle || !v->have) return;
    Pose p = v->shown.pose;
    if (v->drag == Drag::Move) {
        Point mm = ToRoom(v->scale, Point{px - v->grab.x, py - v->grab.y});
        p.x = std::clamp(mm.x, 0.0, v->shown.width);
        p.y = std::clamp(mm.y, 0.0, v->shown.height);
    } else {
        Point c = ToPixel(v->scale, Point{p.x, p.y});
        if (std::hypot(px - c.x, py - c.y) > 2) p.heading = std::atan2(-(py - c.y), px - c.x);
    }
    const Pose& was = v->shown.pose;
    if (std::lround(p.x) != std::lround(was.x) || std::lround(p.y) != std::lround(was.y) ||
        std::lround(Degrees(p.heading)) != std::lround(Degrees(was.heading)) || release) {
        Push(PlaceCommand(p));
        v->shown.pose = p;
        v->dirty = true;
    }
    if (release) v->drag = Drag::Idle;
}

// One X event; false when the window was closed (the board goes on headless).
bool HandleEvent(Display* d, Window_* w, ViewState* v, XEvent& e)
{
    switch (e.type) {
    case Expose:
        v->dirty = true;
        break;
    case ConfigureNotify:
        Resize(d, w, e.xconfigure.width, e.xconfigure.height);
        v->dirty = true;
        break;
    case ButtonPress:
        Press(v, e.xbutton);
        break;
    case MotionNotify:
        DragTo(v, e.xmotion.x, e.xmotion.y, false);
        break;
    case ButtonRelease:
        DragTo(v, e.xbutton.x, e.xbutton.y, true);
        break;
    case KeyPress: {
        char text[8] = {};
        KeySym sym = 0;
        XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
        if (text[0] == 'c' || text[0] == 'C') Push("clear path");
        break;
    }
    case ClientMessage:
        return static_cast<Atom>(e.xclient.data.l[0]) != w->deleteAtom;
    default:
        break;
    }
    return true;
}

// Draws the shown scene into the back buffer and shows it, at most once a frame period.
void DrawFrame(Display* d, Window_* w, ViewState* v)
{
    v->scale = ScaleFor(v->shown.width, v->shown.height, w->width, w->height);
    for (const Shape& s : Picture(v->shown, v->scale)) DrawShape(d, w, s);
    XCopyArea(d, w->back, w->window, w->gc, 0, 0, static_cast<unsigned>(w->width), static_cast<unsigned>(w->height), 0,
              0);
    XFlush(d);
    v->dirty = false;
    v->nextFrame = Now() + kFrameS;
    std::lock_guard<std::mutex> hold(gView.shared.lock);
    gView.shared.scale = v->scale;
    ++gView.shared.frames;
}

void Run(Display* d, Window_* w)
{
    ViewState v;
    for (;;) {
        double wait = -1;
        if (v.dirty && v.have) wait = std::max(0.0, v.nextFrame - Now());
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {gView.toView, POLLIN, 0}};
        if (XPending(d) == 0) poll(fds, 2, wait < 0 ? -1 : static_cast<int>(std::ceil(wait * 1000)));
        if (gXBroken) return;
        if ((fds[1].revents & POLLIN) != 0) Drain(gView.toView);
        if (!TakeScene(&v)) return;
        while (!gXBroken && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (!HandleEvent(d, w, &v, e)) return;
        }
        if (gXBroken) return;
        if (v.dirty && v.have && Now() >= v.nextFrame) DrawFrame(d, w, &v);
    }
}

// The robot's window opens at the screen's left, this wide (a 640 x 480 window
// off the robot; the robot's own LCD is narrower).
constexpr int kProgramWindowWidth = 640;
// The narrowest view that still shows its panel and a room to work in.
constexpr int kNarrowestView = kPanelWidth + 2 * kMargin + 200;

// Where the view opens (its x) and its size: at the screen's right edge, beside
// the robot's window, at its comfortable size when both fit side by side;
// else narrowed to what is left beside the robot's window (the room drawn
// smaller); on a screen too narrow even for that, as far right as it fits.
int PlaceView(double roomWidth, double roomHeight, int screenWidth, int* width, int* height)
{
    int rest = screenWidth - kProgramWindowWidth;
    if (*width <= rest) return screenWidth - *width;
    int fitted = std::min(*width, std::max(rest, kNarrowestView));
    if (fitted < *width) {
        // The room's scale in the narrower window, and a height that fits it.
        Scale s = ScaleFor(roomWidth, roomHeight, fitted, *height);
        *height = std::min(
            *height, std::max(kMinPictureHeight, static_cast<int>(std::lround(roomHeight * s.pxPerMm)) + 2 * kMargin));
        *width = fitted;
    }
    return std::max(0, screenWidth - *width);
}

void Thread(Display* d, Window_ w)
{
    Run(d, &w);
    gView.open = false;
    if (!gXBroken) {
        if (w.back != 0) XFreePixmap(d, w.back);
        if (w.font != nullptr) XFreeFont(d, w.font);
        XFreeGC(d, w.gc);
        XDestroyWindow(d, w.window);
        XCloseDisplay(d);
    }
}

}  // namespace

bool ViewOpen(const Board& b, std::string* error)
{
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        const char* name = XDisplayName(nullptr);
        *error = std::string("cannot open the view: no X display answers at ") + (name != nullptr ? name : "");
        return false;
    }
    XSetErrorHandler(OnXError);
    XSetIOErrorExitHandler(d, OnXGone, nullptr);
    Window_ w;
    int width = 0;
    int height = 0;
    PictureSize(b.world.width, b.world.height, &width, &height);
    int screen = DefaultScreen(d);
    int x = PlaceView(b.world.width, b.world.height, DisplayWidth(d, screen), &width, &height);
    w.window = XCreateSimpleWindow(d, RootWindow(d, screen), x, 0, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, BlackPixel(d, screen), WhitePixel(d, screen));
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = x;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(d, w.window, &hints);
    XStoreName(d, w.window, kTitle);
    XClassHint cls{const_cast<char*>(kTitle), const_cast<char*>(kTitle)};
    XSetClassHint(d, w.window, &cls);
    w.deleteAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w.window, &w.deleteAtom, 1);
    XSelectInput(d, w.window,
                 ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                     KeyPressMask);
    w.gc = XCreateGC(d, w.window, 0, nullptr);
    w.font = XLoadQueryFont(d, "fixed");
    if (w.font != nullptr) XSetFont(d, w.gc, w.font->fid);
    Resize(d, &w, width, height);
    XMapWindow(d, w.window);
    XFlush(d);

    gView.toView = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    gView.toMain = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    gView.open = true;
    gView.thread = std::thread(Thread, d, w);
    return true;
}

bool ViewIsOpen()
{
    return gView.open;
}

namespace {

// The board as the view would show it now (the paths since the last scene published).
Scene SceneShown(const Board& b)
{
    return SceneNow(b, gView.trailSent, gView.odometrySent);
}

}  // namespace

double ViewDeadline(const Board& b, double now)
{
    if (!gView.open) return -1;
    // While the robot visibly moves the view asks for a look every frame; a drive that
    // only settles by less than it can show does not keep it awake.
    bool moving = !DriveResting(b.drive) && b.world.timeScale > 0 && gView.lastChanged;
    if (!moving && gView.lastShown && SceneShown(b) == *gView.lastShown) return -1;
    return std::max(now, gView.lastPublish + kFrameS);
}

void ViewPublish(const Board& b, double now)
{
    if (!gView.open) return;
    if (gView.lastPublish >= 0 && now < gView.lastPublish + kFrameS) return;
    Scene shown = SceneShown(b);
    gView.lastChanged = !gView.lastShown || !(shown == *gView.lastShown);
    if (!gView.lastChanged) return;
    // Only the points added to the paths since the last scene the view took (it may
    // not have taken the last one published yet: then from that one's start again).
    bool taken = false;
    size_t previousFrom[2] = {0, 0};
    {
        std::lock_guard<std::mutex> hold(gView.shared.lock);
        taken = !gView.shared.fresh;
        if (gView.shared.scene) {
            previousFrom[0] = gView.shared.scene->trailFrom;
            previousFrom[1] = gView.shared.scene->odometryFrom;
        }
    }
    bool whole = b.trail.resets != gView.resetsSent;
    size_t fromTruth = whole ? 0 : (taken ? gView.trailSent : previousFrom[0]);
    size_t fromEstimate = whole ? 0 : (taken ? gView.odometrySent : previousFrom[1]);
    auto scene = std::make_shared<const Scene>(SceneNow(b, fromTruth, fromEstimate));
    {
        std::lock_guard<std::mutex> hold(gView.shared.lock);
        // Taken in between: the view copes with points it has already.
        gView.shared.scene = std::move(scene);
        gView.shared.fresh = true;
    }
    gView.trailSent = b.trail.truth.size();
    gView.odometrySent = b.trail.odometry.size();
    gView.resetsSent = b.trail.resets;
    Signal(gView.toView);
    gView.lastShown = std::move(shown);
    gView.lastPublish = now;
}

int ViewCommandFd()
{
    return gView.toMain;
}

void ViewCommands(Board& b, bool* quit)
{
    if (gView.toMain < 0) return;
    Drain(gView.toMain);
    std::vector<std::string> commands;
    {
        std::lock_guard<std::mutex> hold(gView.shared.lock);
        commands.swap(gView.shared.commands);
    }
    for (const std::string& c : commands) {
        std::string reply = ControlLine(b, c, quit);
        if (reply.rfind("error", 0) == 0) std::fprintf(stderr, "boardsim: view: %s: %s\n", c.c_str(), reply.c_str());
        if (*quit) return;
    }
}

std::string ViewInfo()
{
    if (!gView.open) return "closed";
    std::lock_guard<std::mutex> hold(gView.shared.lock);
    const Scale& s = gView.shared.scale;
    char buf[128];
    std::snprintf(buf, sizeof buf, "open %.6f %.1f %.1f %ld", s.pxPerMm, s.originX, s.originY, gView.shared.frames);
    return buf;
}

void ViewClose()
{
    if (gView.thread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(gView.shared.lock);
            gView.shared.stop = true;
        }
        Signal(gView.toView);
        gView.thread.join();
    }
    for (int* fd : {&gView.toView, &gView.toMain})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

}  // namespace boardsim
