// drivetune_ending.cpp - ending signals, the touch wait that watches for them,
// and the robot's stop with its retries (see drivetune_ending.h).
// Depends on: vomega.h (VWStraight), board_internal.h (the exchange limit and
// its interrupt), touch_internal.h (the touch wait and its cancel, the close's
// watch), lcd.h (the event pump), POSIX signals.
#include "drivetune_ending.h"

#include "board_internal.h"
#include "lcd.h"
#include "touch_internal.h"
#include "vomega.h"

#include <atomic>   // Required for: atomic_signal_fence
#include <cerrno>   // Required for: program_invocation_short_name
#include <chrono>   // Required for: the retry time of the stop
#include <csignal>  // Required for: sigaction, raise
#include <cstdio>   // Required for: fprintf, fflush
#include <cstdlib>  // Required for: exit
#include <thread>   // Required for: the pause between tries

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr auto kStopRetryPause = std::chrono::milliseconds(200);
constexpr const char* kMsgStopFailed = "%s: the board did not take the stop: %s\n";

volatile sig_atomic_t ending_signal = 0;
// Set by BeginEnding: from then on nothing cuts an exchange short.
volatile sig_atomic_t ending_begun = 0;

void NoteEnding(int signal)
{
    ending_signal = signal;
    if (ending_begun == 0) talvik::BOARDInterrupt();  // an atomic store: safe here
    talvik::TouchCancel();                            // ends the touch wait now, or the next one
}

// Asked while a board exchange waits in silence.
bool CloseWaiting()
{
    return ending_begun == 0 && talvik::LCDCloseWaiting();
}

}  // namespace

void CatchEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = NoteEnding;
    sigemptyset(&action.sa_mask);
    // The read under way goes on to the end of its 0.1 s slice, where the interrupt ends the exchange.
    action.sa_flags = SA_RESTART;
    for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
    talvik::BOARDAllowInterrupt(CloseWaiting);
}

int EndingSignal()
{
    return ending_signal;
}

bool Ending()
{
    return ending_signal != 0 || talvik::BOARDInterrupted();
}

void FollowClose()
{
    if (ending_signal != 0 || ending_begun != 0 || !talvik::BOARDInterrupted()) return;
    LCDRefresh3();          // the close is the queue's first event: the display ends the program
    talvik::BOARDResume();  // the window is still there
}

bool WaitForTouch(int* x, int* y)
{
    for (;;) {
        if (ending_signal != 0) return false;
        talvik::Touch touch;
        switch (talvik::TouchNext(&touch, -1)) {
        case talvik::TouchWaitEnd::kTouch:
            *x = touch.x;
            *y = touch.y;
            return true;
        case talvik::TouchWaitEnd::kNoDisplay:
            std::fflush(stdout);
            std::exit(1);
        case talvik::TouchWaitEnd::kTimeout:
        case talvik::TouchWaitEnd::kCancelled:
            break;
        }
    }
}

void BeginEnding()
{
    // In this order: a signal that comes before the flag is set has its interrupt taken back below.
    ending_begun = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    talvik::BOARDResume();
    talvik::BOARDSetExchangeLimit(kEndingExchangeLimit);
}

bool StopRobot()
{
    const auto limit = std::chrono::steady_clock::now() + kStopRetry;
    // Outside an ending a try that meets a silent board spends its probe's
    // whole give-up time (10 s on a board that answered until now): then it
    // was tried long enough.
    for (;;) {
        if (VWStraight(0, 0) == 0) return true;
        if (std::chrono::steady_clock::now() + kStopRetryPause >= limit) break;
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
