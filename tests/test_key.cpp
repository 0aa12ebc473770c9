// Touch keys: the touch map, decoding of real XTest presses, the waits and
// their masks, the touch queue's wait (wheel turns and exposures are no
// touches; its limit and its cancel), the list rows and scroll rows, and the
// map's life cycle.
// lcd_testing.h first: it brings gtest in before X11.
#include "lcd_testing.h"

#include <sys/time.h>  // setitimer

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "touch_internal.h"

using namespace lcdtest;

namespace {

// The code that a touch at (x, y) decodes to through the current map.
int DecodeAt(int x, int y)
{
    TouchState t{};
    t.x = x;
    t.y = y;
    return KEYDecode(&t);
}

// 482 pixels wide: the columns right of 4 x 120 belong to no key.
const ScreenSetup kOddWidth{"mode \"482x320\"", "dimensions: 482x320 pixels (1x1 millimeters)"};

// Touches from another thread, each after a short pause, while this thread
// waits in a key call. Button 0 stands for a synthetic exposure.
class LaterTouches {
  public:
    LaterTouches(Robot& robot, std::vector<std::array<int, 3>> touches)
        : thread_([&robot, touches] {
              Display* d = XOpenDisplay(nullptr);
              Window w = robot.Win();
              for (const auto& t : touches) {
                  struct timespec ts {
                      0, 60'000'000
                  };
                  nanosleep(&ts, nullptr);
                  if (t[2] == 0)
                      testkit::SendExpose(d, w);
                  else
                      testkit::Touch(d, w, t[0], t[1], static_cast<unsigned>(t[2]));
              }
              XCloseDisplay(d);
          })
    {
    }
    ~LaterTouches() { thread_.join(); }
    LaterTouches(const LaterTouches&) = delete;
    LaterTouches& operator=(const LaterTouches&) = delete;

  private:
    std::thread thread_;
};

}  // namespace

TEST(KeyDecode, SoftKeyRegionsOfRealTouches)
{
    Robot robot("SOLVEN x 14\n", kOddWidth);
    ASSERT_EQ(KEYInit(), 0);
    // R = 2 x 19 = 38: the key band is y = 282 to 320.
    struct Case {
        int x, y;
        unsigned button;
        int code;
        int buttonAfter;
    } cases[] = {
        {0, 319, 1, 1, -1},   {60, 300, 1, 1, -1},  {120, 300, 1, 1, -1},  // a shared column: the lower index
        {121, 300, 1, 2, -1}, {240, 282, 1, 2, -1}, {300, 300, 1, 4, -1},
        {479, 300, 1, 8, -1}, {480, 300, 1, 8, -1}, {481, 300, 1, 0, -1},  // right of 4 x Q: no key, the touch is taken
        {60, 281, 1, 0, -1},  {60, 20, 1, 0, -1},   {60, 300, 3, 0, 3},    // a right button stays
        {60, 300, 4, 0, 3},   {60, 300, 7, 0, 3},  // the wheel is no touch: the right press stays the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " button " + std::to_string(c.button));
        robot.Touch(c.x, c.y, c.button);
        EXPECT_EQ(KEYRead(), c.code);
        EXPECT_EQ(gMouseButton, c.buttonAfter);
        EXPECT_EQ(KEYRead(), 0);
    }
}

TEST(KeyDecode, OnlyTheLastOfTwoPressesCounts)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    KEYInit();
    robot.Touch(10, 300);
    robot.Touch(470, 300);
    EXPECT_EQ(KEYGet(), 8);
    EXPECT_EQ(gMouseButton, 0);
    EXPECT_EQ(KEYRead(), 0);
}

TEST(KeyWait, MasksAndButtons)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    KEYInit();
    LCDRefresh3();
    ASSERT_NE(robot.Win(), 0U);
    struct Case {
        const char* what;
        std::vector<std::array<int, 3>> touches;  // x, y, button
        std::function<int()> wait;
        int result;
    } cases[] = {
        {"KEYWait(8) drops keys 1 to 3",
         {{10, 300, 1}, {130, 300, 1}, {250, 300, 1}, {470, 300, 1}},
         [] { return KEYWait(8); },
         8},
        {"KEYWait(-1) takes the first key", {{250, 300, 1}}, [] { return KEYWait(-1); }, 4},
        {"KEYGet passes over a right button", {{10, 300, 3}, {130, 300, 1}}, [] { return KEYGet(); }, 2},
        {"KEYGetXY takes any button",
         {{33, 44, 3}},
         [] {
             int x = 0, y = 0;
             KEYGetXY(&x, &y);
             return x * 1000 + y;
         },
         33044},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaterTouches touches(robot, c.touches);
        EXPECT_EQ(c.wait(), c.result);
    }
    robot.Touch(50, 60, 3);
    int x = -1, y = -1;
    EXPECT_EQ(KEYReadXY(&x, &y), 1);
    EXPECT_EQ(x, -1);
    robot.Touch(50, 60, 1);
    EXPECT_EQ(KEYNoTouch(0), 1);  // the pump has not run yet
    LCDRefresh3();
    EXPECT_EQ(KEYNoTouch(0), 0);
    EXPECT_EQ(KEYReadXY(&x, &y), 0);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 60);
    EXPECT_EQ(gMouseButton, -1);
    TouchPosition p = KEYXYRaw();  // a consumed press still ends the wait
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 60);
}

// Wheel turns (buttons 4 to 7) over a key and a synthetic exposure come
// first; every wait passes over them and ends with the touch after them, never
// with the touch taken before the wait (which an exposure once replayed).
TEST(KeyWait, WheelAndExposureAreNoTouches)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    KEYInit();
    LCDRefresh3();
    ASSERT_NE(robot.Win(), 0U);
    const std::vector<std::array<int, 3>> noTouches = {
        {10, 300, 4}, {10, 300, 5}, {10, 300, 6}, {10, 300, 7}, {0, 0, 0}};
    struct Case {
        const char* what;
        std::function<int()> wait;
        int result;  // key 4, or the position of the touch on it as x * 1000 + y
    } cases[] = {
        {"KEYGet", [] { return KEYGet(); }, 8},
        {"KEYWait(-1)", [] { return KEYWait(-1); }, 8},
        {"KEYGetXY",
         [] {
             int x = 0, y = 0;
             KEYGetXY(&x, &y);
             return x * 1000 + y;
         },
         470300},
        {"the programs' TouchNext",
         [] {
             talvik::Touch t;
             EXPECT_EQ(talvik::TouchNext(&t, 20000), talvik::TouchWaitEnd::kTouch);
             return t.x * 1000 + t.y;
         },
         470300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        robot.Touch(130, 300);  // key 2, taken before the wait
        ASSERT_EQ(KEYRead(), 2);
        std::vector<std::array<int, 3>> events = noTouches;
        events.push_back({470, 300, 1});
        LaterTouches touches(robot, events);
        EXPECT_EQ(c.wait(), c.result);
    }
    // Only wheel turns: nothing to read, the last press stays what it was.
    robot.Touch(50, 60, 3);
    for (unsigned button : {4U, 5U, 6U, 7U}) robot.Touch(200, 100, button);
    int x = -1, y = -1;
    EXPECT_EQ(KEYReadXY(&x, &y), 1);
    EXPECT_EQ(gMousePosX * 1000 + gMousePosY, 50060);
    EXPECT_EQ(gMouseButton, 3);
}

// The touch queue keeps touches in their order; its wait ends at its limit or
// at a cancel, from another thread, from a signal handler or one made before it.
TEST(TouchWait, OrderLimitAndCancel)
{
    using talvik::TouchWaitEnd;
    Robot robot("SOLVEN x 14\n", RobotLcd());
    KEYInit();
    LCDRefresh3();
    ASSERT_NE(robot.Win(), 0U);

    // Two touches in one drain of the event queue: both, oldest first.
    robot.Touch(10, 20);
    robot.Touch(30, 40, 3);
    LCDRefresh3();
    EXPECT_EQ(gMouseButton, 3);
    talvik::Touch t;
    ASSERT_EQ(talvik::TouchNext(&t, 0), TouchWaitEnd::kTouch);
    EXPECT_EQ(t.x * 1000 + t.y, 10020);
    EXPECT_EQ(t.button, 1);
    ASSERT_EQ(talvik::TouchNext(&t, 0), TouchWaitEnd::kTouch);
    EXPECT_EQ(t.x * 1000 + t.y, 30040);
    EXPECT_EQ(t.button, 3);
    EXPECT_EQ(gMouseButton, -1);  // the latest press is taken
    EXPECT_EQ(talvik::TouchNext(&t, 0), TouchWaitEnd::kTimeout);
    // An exposure takes a queued touch as consumed, as it does the latest press.
    robot.Touch(10, 20);
    testkit::SendExpose(robot.Conn(), robot.Win());
    XSync(gLCDHandle->display, False);
    LCDRefresh3();
    EXPECT_EQ(gMouseButton, -1);
    EXPECT_EQ(talvik::TouchNext(&t, 0), TouchWaitEnd::kTimeout);

    struct sigaction cancelOnAlarm {};
    cancelOnAlarm.sa_handler = [](int) { talvik::TouchCancel(); };
    sigemptyset(&cancelOnAlarm.sa_mask);
    sigaction(SIGALRM, &cancelOnAlarm, nullptr);
    constexpr int kLongMs = 30000;  // a cancel that did not work would show as kTimeout
    struct Case {
        const char* what;
        int limitMs;
        std::function<std::thread()> meanwhile;  // started just before the wait
        TouchWaitEnd end;
    } cases[] = {
        {"nothing: the limit", 150, [] { return std::thread(); }, TouchWaitEnd::kTimeout},
        {"wheel turns: the limit", 1500,
         [&robot] {
             return std::thread([w = robot.Win()] {
                 Display* d = XOpenDisplay(nullptr);
                 for (unsigned b : {4U, 5U, 6U, 7U}) testkit::Touch(d, w, 100, 100, b);
                 testkit::SendExpose(d, w);
                 XCloseDisplay(d);
             });
         },
         TouchWaitEnd::kTimeout},
        {"a touch", kLongMs,
         [&robot] {
             return std::thread([w = robot.Win()] {
                 Display* d = XOpenDisplay(nullptr);
                 testkit::Touch(d, w, 5, 5);
                 XCloseDisplay(d);
             });
         },
         TouchWaitEnd::kTouch},
        {"cancel from another thread", kLongMs,
         [] {
             return std::thread([] {
                 std::this_thread::sleep_for(100ms);
                 talvik::TouchCancel();
             });
         },
         TouchWaitEnd::kCancelled},
        {"cancel from a signal handler", kLongMs,
         [] {
             itimerval in100ms{{0, 0}, {0, 100000}};
             setitimer(ITIMER_REAL, &in100ms, nullptr);
             return std::thread();
         },
         TouchWaitEnd::kCancelled},
        {"cancel before the wait", kLongMs,
         [] {
             talvik::TouchCancel();
             return std::thread();
         },
         TouchWaitEnd::kCancelled},
        {"the cancel was taken: the limit", 150, [] { return std::thread(); }, TouchWaitEnd::kTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        std::thread other = c.meanwhile();
        EXPECT_EQ(talvik::TouchWait(c.limitMs), c.end);
        if (c.end == TouchWaitEnd::kTimeout) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, c.limitMs * 1ms);
        }
        if (other.joinable()) other.join();
        talvik::TouchDrop();
    }
}

TEST(KeyMap, ListRowsAndScrollRows)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    KEYInit();
    LCDListMenu list{};
    LCDMenuEntry items[3]{};
    list.count = 3;
    list.items = items;
    gLCDHandle->list = &list;
    // List rows in the list font: 2 x 15 = 30; N = 320 / 30 - 2 = 8 (the soft keys keep 38).
    struct Case {
        int scroll;
        int y;
        int code;
    } cases[] = {
        {0, 10, 0},
        {0, 31, 0x10},
        {0, 60, 0x10},  // a shared row: the lower index
        {0, 61, 0x20},
        {0, 5 * 30 + 5, 0x100},
        {0, 8 * 30 + 5, 0},
        {1, 31, 0x20000000},
        {1, 61, 0x10},
        {1, 4 * 30 + 5, 0x40},
        {1, 8 * 30 + 5, 0x10000000},
        {1, 282, 2},  // soft key 2 at x 200
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scroll) + " at " + std::to_string(c.y));
        list.scroll = c.scroll;
        EXPECT_EQ(KEYSetTM(4), 4);
        EXPECT_EQ(DecodeAt(200, c.y), c.code);
    }
    // A list with scrolling off gives the plain codes of regions 30 and 31.
    list.scroll = 0;
    TouchRegion r{7, 0, 0, 5, 5};
    KEYSetRegion(30, &r);
    EXPECT_EQ(DecodeAt(1, 1), 0x40000000);
    gLCDHandle->list = nullptr;
}

TEST(KeyMap, ListRowsStayInTheirRegionsOnATallWindow)
{
    // 30-pixel list rows on 1024 rows: N = 1024 / 30 - 2 = 32 rows would pass region 29.
    Robot robot("SOLVEN x 8\nLCD x 1 x 1\n", {"", "dimensions: 1280x1024 pixels (1x1 millimeters)"});
    LCDListMenu list{};
    list.scroll = 1;
    KEYInit();
    gLCDHandle->list = &list;
    KEYSetTM(4);
    TouchMap* map = nullptr;
    EXPECT_EQ(KEYGetTM(&map), 4);
    ASSERT_NE(map, nullptr);
    // The rows stop at region 27: 28 and 29 would give the scroll codes.
    EXPECT_EQ(map->region[27].y1, 30 * 25);
    EXPECT_EQ(map->region[28].y2, 0);
    EXPECT_EQ(map->region[29].y2, 0);
    EXPECT_EQ(map->region[30].y1, 30);
    EXPECT_EQ(map->region[30].y2, 60);
    EXPECT_EQ(map->region[31].y1, 30 * 32);
    gLCDHandle->list = nullptr;
}

TEST(KeyMap, LowWindowGivesOneRowOfScrollRegions)
{
    Robot robot("SOLVEN x 14\n", {"mode \"480x100\"", "dimensions: 480x320 pixels (1x1 millimeters)"});
    LCDListMenu list{};
    list.scroll = 1;
    LCDInit();
    gLCDHandle->list = &list;
    KEYSetTM(4);
    EXPECT_EQ(DecodeAt(10, 50), 0x20000000);
    TouchRegion r{};
    KEYGetRegion(4, &r);
    EXPECT_EQ(r.x2, 0);  // no list row at all
    gLCDHandle->list = nullptr;
}

TEST(KeyMap, LifeCycle)
{
    Robot robot("SOLVEN x 14\n", RobotLcd());
    // Before KEYInit, KEYSetTM makes the map itself.
    EXPECT_EQ(KEYSetTM(4), 4);
    ASSERT_NE(gTouchMap, nullptr);
    EXPECT_EQ(KEYInit(), 0);
    TouchRegion mine{42, 1, 2, 3, 4};
    KEYSetRegion(9, &mine);
    EXPECT_EQ(KEYInit(), 1);  // not rebuilt
    TouchRegion back{};
    KEYGetRegion(9, &back);
    EXPECT_EQ(back.tag, 42);
    EXPECT_EQ(back.y2, 4);
    KEYSetTM(1);
    KEYGetRegion(9, &back);
    EXPECT_EQ(back.tag, 42);  // the tag survives a rebuild, the edges do not
    EXPECT_EQ(back.x2, 0);

    // Indexes outside the map touch nothing.
    TouchMap before = *gTouchMap;
    TouchRegion junk{1, 1, 1, 1, 1};
    for (int i : {-1, 32, 1000}) {
        KEYSetRegion(i, &junk);
        KEYGetRegion(i, &junk);
    }
    EXPECT_EQ(std::memcmp(&before, gTouchMap, sizeof before), 0);
    EXPECT_EQ(junk.tag, 1);

    EXPECT_EQ(KEYRelease(), 0);
    EXPECT_EQ(gTouchMap, nullptr);
    robot.Touch(10, 300);
    EXPECT_EQ(KEYRead(), 1);  // a fresh soft-key map, never the freed one
    EXPECT_EQ(KEYGetTM(nullptr), 1);
}

TEST(KeyMap, InsideAndEscape)
{
    TouchRegion r{0, 10, 20, 30, 40};
    struct Case {
        int x, y, inside;
    } cases[] = {{10, 20, 1}, {30, 40, 1}, {9, 20, 0}, {31, 40, 0}, {20, 41, 0}, {20, 19, 0}};
    for (const auto& c : cases) EXPECT_EQ(KEYInside(c.x, c.y, r), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(KEYActivateEscape(-1), 0);
    EXPECT_EQ(KEYActivateEscape(1), 1);
    EXPECT_EQ(KEYActivateEscape(-1), 1);
    EXPECT_EQ(KEYActivateEscape(0), 0);
    EXPECT_EQ(LCD_INITIAL, 0);  // none of these opens the display
}
