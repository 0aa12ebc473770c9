// touch_queue.cpp - the queue of touches that the display's event pump fills,
// and the one bounded, cancellable wait for the next of them (see
// touch_internal.h).
//
// A wheel turn (buttons 4 to 7) is no touch and changes nothing here. The
// wait sleeps in poll on the X connection and on a pipe that TouchCancel
// writes to, so that a signal handler or another thread ends it at once.
// Depends on: the display (lcd.h: record, mouse globals, LCDNeedRefresh;
// lcd_internal.h: LCDReady, LCDPending), Xlib, POSIX poll and pipes.
#include "touch_internal.h"

#include <fcntl.h>   // Required for: O_CLOEXEC, O_NONBLOCK
#include <poll.h>    // Required for: poll
#include <unistd.h>  // Required for: pipe2, read, write

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>

#include "lcd.h"
#include "lcd_internal.h"

namespace {

// Touches come far slower than any program takes them; a queue this long
// only fills while nobody waits, and then the oldest go first.
constexpr size_t kCapacity = 64;
// Without a wake-up pipe (no descriptor left) a wait looks for a cancel this often.
constexpr int kCancelSliceMs = 100;

constexpr bool IsWheel(unsigned button)
{
    return button >= 4 && button <= 7;
}

struct TouchQueueState {
    std::array<talvik::Touch, kCapacity> ring{};
    size_t head = 0;  // the oldest touch
    size_t count = 0;
    unsigned long pushes = 0;  // touches queued since the start: a wait sees new ones by it
    // What TouchCancel touches, from a signal handler or another thread.
    std::atomic<bool> cancelled{false};
    std::atomic<int> wakeWrite{-1};
    int wakeRead = -1;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "TouchCancel runs in signal handlers");

TouchQueueState queue;

void MakeWakePipe()
{
    if (queue.wakeRead >= 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    queue.wakeRead = ends[0];
    queue.wakeWrite.store(ends[1]);
}

// True once, for a cancel that has come; empties the pipe of its wake-ups.
bool TakeCancel()
{
    if (queue.wakeRead >= 0) {
        char bytes[64];
        while (read(queue.wakeRead, bytes, sizeof bytes) > 0) {
        }
    }
    return queue.cancelled.exchange(false);
}

void ForgetAll()
{
    queue.head = 0;
    queue.count = 0;
}

}  // namespace

void talvik::TouchFeedPress(int x, int y, unsigned button)
{
    if (IsWheel(button)) return;
    if (queue.count == kCapacity) {
        queue.head = (queue.head + 1) % kCapacity;
        --queue.count;
    }
    queue.ring[(queue.head + queue.count) % kCapacity] = Touch{x, y, static_cast<int>(button)};
    ++queue.count;
    ++queue.pushes;
    gMousePosX = x;
    gMousePosY = y;
    gMouseButton = static_cast<int>(button);
}

void talvik::TouchFeedExpose()
{
    ForgetAll();
    gMouseButton = -1;
}

talvik::TouchWaitEnd talvik::TouchWait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (LCDReady() == nullptr) return TouchWaitEnd::kNoDisplay;
    MakeWakePipe();
    const unsigned long before = queue.pushes;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (TakeCancel()) return TouchWaitEnd::kCancelled;
        // XPending sends what is buffered and reads what has come, without
        // blocking; one event at a time, so that the rest stay queued in order.
        // (LCDPending releases a broken connection when the program goes on.)
        while (LCDPending() > 0) {
            LCDNeedRefresh();
            if (queue.pushes != before) return TouchWaitEnd::kTouch;
        }
        const LCDHandle* h = gLCDHandle;
        if (h == nullptr) return TouchWaitEnd::kNoDisplay;
        int sleepMs = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return TouchWaitEnd::kTimeout;
            sleepMs = static_cast<int>(left);
        }
        if (queue.wakeRead < 0 && (sleepMs < 0 || sleepMs > kCancelSliceMs)) sleepMs = kCancelSliceMs;
        std::array<pollfd, 2> fds{pollfd{ConnectionNumber(h->display), POLLIN, 0}, pollfd{queue.wakeRead, POLLIN, 0}};
        poll(fds.data(), queue.wakeRead >= 0 ? 2 : 1, sleepMs);
    }
}

talvik::TouchWaitEnd talvik::TouchNext(Touch* out, int timeoutMs)
{
    if (queue.count == 0) {
        const TouchWaitEnd end = TouchWait(timeoutMs);
        if (end != TouchWaitEnd::kTouch) return end;
    }
    const Touch t = queue.ring[queue.head];
    queue.head = (queue.head + 1) % kCapacity;
    --queue.count;
    if (queue.count == 0) gMouseButton = -1;  // the latest press is taken
    if (out != nullptr) *out = t;
    return TouchWaitEnd::kTouch;
}

void talvik::TouchCancel()
{
    const int saved = errno;  // a signal handler leaves errno as it found it
    queue.cancelled.store(true);
    const int fd = queue.wakeWrite.load();
    if (fd >= 0) {
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = write(fd, &wake, 1);  // a full pipe is awake already
    }
    errno = saved;
}

void talvik::TouchDrop()
{
    ForgetAll();
    if (gMouseButton > 0) gMouseButton = -1;
}
