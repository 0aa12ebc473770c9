// lcdshot - draws the display's typical screens on a private X server and
// saves each window as a PNG, for the README and for a look at the pixels.
//
//   lcdshot OUTDIR
//
// Writes OUTDIR/lcd-softkeys.png (the robot's 480 x 320 LCD with a console
// text and the soft-key bar) and OUTDIR/lcd-text.png (positioned text, a
// percentage bar and drawing primitives on the default 640 x 480 window).
// Each screen runs in a child of its own, since the display opens once per
// process. Exit status 0 when both files were written.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "key.h"
#include "lcd.h"
#include "testkit.h"

namespace {

void SoftKeys()
{
    LCDPrintf("PSD calibration\n\nStand the robot 300 mm from a wall\nand touch a key.\n");
    LCDSetPrintf(8, 2, "Front: raw 1234 -> index 37");
    LCDMenu("Left (1)", "Front (2)", "Right (3)", "EXIT");
}

void TextScreen()
{
    LCDSetColor(0xFFFF00, 0x000000);
    LCDSetPrintf(0, 0, "Vv 0.250  Tv 0.125");
    LCDSetPrintf(1, 0, "Vw 1.500  Tw 0.750");
    for (int i = 0; i < 4; ++i) LCDArea(10 + i * 155, 80, 150 + i * 155, 112, 0xFFFFFF, 0);
    LCDTextBar(8, 1, 20, 65, LCDGetColorFromName("blue"));
    LCDCircle(540, 300, 80, 0x00FF00, 1);
    LCDCircleInvert(540, 300, 20);
    LCDLine(10, 400, 300, 330, 0xFF0000);
    LCDMenuI(4, "EXIT", 0x000000, 0xFF8000);
}

// Runs a screen in a child with the given stand-in screen size and saves it.
bool Shot(void (*screen)(), const std::string& fbset, const std::string& path)
{
    testkit::StubBin stubs;
    stubs.Add("xset", "exit 0");
    stubs.Add("fbset", fbset.empty() ? "exit 1" : "echo '" + fbset + "'");
    stubs.Add("xdpyinfo", "echo '  dimensions:    1280x1024 pixels (433x347 millimeters)'");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        if (LCDInit() != 0) _exit(1);
        screen();
        XSync(gLCDHandle->display, False);
        bool ok = testkit::SavePNG(gLCDHandle->display, gLCDHandle->window, path);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    bool done = testkit::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
    if (!done) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: lcdshot OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    testkit::TempRoot root;
    root.WriteHdt("SOLVEN x 14\n");
    testkit::XServer x;
    bool ok = Shot(SoftKeys, "    mode \"480x320\"", dir + "/lcd-softkeys.png");
    ok = Shot(TextScreen, "", dir + "/lcd-text.png") && ok;
    std::printf("%s\n", ok ? "saved" : "failed");
    return ok ? 0 : 1;
}
