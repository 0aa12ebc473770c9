// drivetune_ending.cpp - ending signals, the touch wait that watches for them,
// and the robot's stop with its retries (see drivetune_ending.h).
// Depends on: vomega.h (VWStraight), lcd.h (the display record, the event pump), POSIX signals and poll.
#include "drivetune_ending.h"

#include "lcd.h"
#include "vomega.h"

#include <poll.h>  // Required for: poll on the X connection

#include <cerrno>   // Required for: program_invocation_short_name
#include <chrono>   // Required for: the retry time of the stop
#include <csignal>  // Required for: sigaction, raise
#include <cstdio>   // Required for: fprintf, fflush
#include <cstdlib>  // Required for: exit
#include <thread>   // Required for: the pause between tries

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A signal that comes just before the wait sleeps is seen within this time.
constexpr int kWaitSliceMs = 200;
constexpr auto kStopRetryPause = std::chrono::milliseconds(200);
constexpr const char* kMsgStopFailed = "%s: the board did not take the stop: %s\n";

volatile sig_atomic_t ending_signal = 0;

void NoteEnding(int signal)
{
    ending_signal = signal;
}

}  // namespace

void CatchEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = NoteEnding;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the board exchange in progress goes on; the wait sees the signal
    for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

int EndingSignal()
{
    return ending_signal;
}

bool WaitForTouch(int* x, int* y)
{
    gMouseButton = 0;
    while (gMouseButton == 0) {
        if (ending_signal != 0) return false;
        if (LCD_INITIAL != 1) LCDInit();
        LCDHandle* h = gLCDHandle;
        if (h == nullptr) {
            std::fflush(stdout);
            std::exit(1);
        }
        // XPending sends what is buffered and reads what has come, without blocking.
        if (XPending(h->display) > 0) {
            LCDNeedRefresh();
            continue;
        }
        pollfd p{h->connectionFd, POLLIN, 0};
        poll(&p, 1, kWaitSliceMs);
    }
    *x = gMousePosX;
    *y = gMousePosY;
    return true;
}

bool StopRobot()
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(kStopRetrySeconds);
    // A try that meets a silent board spends its probe's whole give-up time
    // (10 s on a board that answered until now): then it was tried long enough.
    for (;;) {
        if (VWStraight(0, 0) == 0) return true;
        if (std::chrono::steady_clock::now() >= limit) break;
        std::this_thread::sleep_for(kStopRetryPause);
    }
    std::fprintf(stderr, kMsgStopFailed, program_invocation_short_name, kMsgRobotMayStillMove);
    return false;
}

void EndWithSignal(int signal)
{
    std::fflush(nullptr);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    std::raise(signal);
    std::exit(128 + signal);  // a signal whose default is not to end the process
}
