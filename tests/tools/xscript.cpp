// xscript - drives a window on an X server the way a person at the touch
// screen would, for scripted sessions and README screenshots.
//
//   xscript [--title Talvik7] COMMAND...
//
// Commands, run in order:
//   wait              wait (at most 10 s) for the window to be mapped
//   touch X Y         press and release button 1 at window coordinates (X, Y)
//   press X Y B       press and release button B there (4 to 7: the wheel)
//   expose            send the window a synthetic exposure
//   close             the window manager's close (WM_DELETE_WINDOW)
//   destroy           destroy the window, as another client may
//   sleep MS          pause MS milliseconds
//   shot FILE.png     save the window as a PNG file
// Exit status 0 when every command succeeded, 1 otherwise.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string title = "Talvik7";
    if (args.size() >= 2 && args[0] == "--title") {
        title = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "xscript: cannot open the X display\n");
        return 1;
    }
    Window w = 0;
    auto need = [&](size_t i, size_t n) { return i + n < args.size(); };  // n arguments follow
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& cmd = args[i];
        if (cmd == "wait") {
            w = testkit::FindWindow(d, title, std::chrono::seconds(10));
            if (w == 0) {
                std::fprintf(stderr, "xscript: no window \"%s\"\n", title.c_str());
                return 1;
            }
        } else if (cmd == "touch" && need(i, 2) && w != 0) {
            testkit::Touch(d, w, std::atoi(args[i + 1].c_str()), std::atoi(args[i + 2].c_str()));
            i += 2;
        } else if (cmd == "press" && need(i, 3) && w != 0) {
            testkit::Touch(d, w, std::atoi(args[i + 1].c_str()), std::atoi(args[i + 2].c_str()),
                           static_cast<unsigned>(std::atoi(args[i + 3].c_str())));
            i += 3;
        } else if (cmd == "expose" && w != 0) {
            testkit::SendExpose(d, w);
        } else if (cmd == "close" && w != 0) {
            testkit::CloseWindow(d, w);
        } else if (cmd == "destroy" && w != 0) {
            XDestroyWindow(d, w);
            XSync(d, False);
            w = 0;  // gone: later commands have no window
        } else if (cmd == "sleep" && need(i, 1)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(args[i + 1].c_str())));
            i += 1;
        } else if (cmd == "shot" && need(i, 1) && w != 0) {
            if (!testkit::SavePNG(d, w, args[i + 1])) {
                std::fprintf(stderr, "xscript: cannot save %s\n", args[i + 1].c_str());
                return 1;
            }
            i += 1;
        } else {
            std::fprintf(stderr,
                         "xscript: bad command \"%s\" (wait first; touch X Y, press X Y B, expose, close, destroy, "
                         "sleep MS, shot FILE)\n",
                         cmd.c_str());
            return 1;
        }
    }
    XCloseDisplay(d);
    return 0;
}
