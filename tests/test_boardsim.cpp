// The simulated I/O board over its real pseudo-terminal: prompt, the reply
// bytes of every command, pacing, the frame log, the control interface, the
// world model, misbehaviours, hang-up and come-back, and the sysroot layout.
// The test speaks to the board with a small raw termios client of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>

#include "boardsim_child.h"
#include "testkit.h"

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

// A raw client on the slave side of the board's pty.
class RawClient {
  public:
    explicit RawClient(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~RawClient()
    {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool Ok() const { return fd_ >= 0; }

    void Send(const Bytes& bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    // Reads until `count` bytes came, the time runs out or the line hangs up.
    Bytes Read(size_t count, std::chrono::milliseconds limit = 2000ms, int* reads = nullptr)
    {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + limit;
        while (got.size() < count) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            if ((p.revents & POLLIN) == 0) {
                hungUp_ = (p.revents & (POLLHUP | POLLERR)) != 0;
                break;
            }
            uint8_t buf[256];
            ssize_t n = read(fd_, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) {
                hungUp_ = n == 0 || errno == EIO;
                break;
            }
            got.insert(got.end(), buf, buf + n);
            if (reads != nullptr) ++*reads;
        }
        return got;
    }

    // Whatever comes until the line has been quiet for `quiet`.
    Bytes Drain(std::chrono::milliseconds quiet = 100ms)
    {
        Bytes all;
        for (;;) {
            Bytes b = Read(4096, quiet);
            if (b.empty()) return all;
            all.insert(all.end(), b.begin(), b.end());
        }
    }

    // The probe: one carriage return answered by the prompt.
    bool Probe()
    {
        Send({13});
        return Read(1) == Bytes{'>'};
    }

    // Probe, command, and the bytes of its answer (its prompt included).
    Bytes Exchange(const Bytes& frame, size_t answer)
    {
        if (!Probe()) return {};
        Send(frame);
        return Read(answer);
    }

    bool HungUp() const { return hungUp_; }

  private:
    int fd_ = -1;
    bool hungUp_ = false;
};

using testkit::Numbers;
using testkit::Still;

// A board for one test with a raw client on its line; a test takes the
// three apart (auto& [root, sim, c] = board) and checks Ready() first.
struct LinkedBoard {
    explicit LinkedBoard(const testkit::BoardSim::Options& options = Still()) : sim(root, options), c(sim.Device()) {}
    bool Ready() const { return sim.Ready() && c.Ok(); }
    testkit::TempRoot root;
    testkit::BoardSim sim;
    RawClient c;
};

int PsdRaw(RawClient& c, uint8_t sensor)
{
    // As the library reads it: the command's prompt, then up to four digits ended by the prompt.
    if (c.Exchange({0xF0, sensor}, 1) != Bytes{'>'}) return -1;
    std::string digits;
    for (int i = 0; i < 5; ++i) {
        Bytes b = c.Read(1);
        if (b.empty()) return -1;
        if (b[0] == '>') return digits.empty() ? -1 : std::stoi(digits);
        digits += static_cast<char>(b[0]);
    }
    return -1;  // more than four digits
}

// "<seconds, 6 decimals> <byte> <byte>...", each byte two upper-case hex digits.
bool LogLineWellFormed(const std::string& line)
{
    size_t dot = line.find('.');
    size_t space = line.find(' ');
    if (dot == 0 || dot == std::string::npos || space != dot + 7) return false;
    auto digits = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(line.substr(0, dot)) || !digits(line.substr(dot + 1, 6))) return false;
    std::string bytes = line.substr(space);  // " XX XX ..."
    if (bytes.size() % 3 != 0) return false;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        if (bytes[i] != ' ') return false;
        for (size_t k = 1; k <= 2; ++k) {
            char c = bytes[i + k];
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
        }
    }
    return true;
}

}  // namespace

TEST(BoardSim, AnswersACarriageReturnWithThePromptAndLogsIt)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root);
    ASSERT_TRUE(sim.Ready());
    EXPECT_EQ(std::filesystem::read_symlink(sim.Device()).string(), sim.Pty());
    RawClient c(sim.Device());
    ASSERT_TRUE(c.Ok());
    c.Send({13});
    EXPECT_EQ(c.Read(1), Bytes{'>'});
    EXPECT_TRUE(c.Read(1, 100ms).empty()) << "one prompt per carriage return";
    EXPECT_EQ(sim.Frames(true), std::vector<std::string>{"0D"});
    EXPECT_TRUE(sim.Frames(false).empty());
    // The helper's root is one the library can use.
    EXPECT_EQ(testkit::ReadFile(root.Path("/home/pi/talvik/bin/hdt.txt")), "USB 1 Board\n");
}

TEST(BoardSim, EveryCommandAnswersWithItsPromptAndReplyBytes)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(sim.Control("psd 2 1234"), "ok");
    ASSERT_EQ(sim.Control("psd 1 56"), "ok");
    ASSERT_EQ(sim.Control("psd 3 7"), "ok");
    ASSERT_EQ(sim.Control("version 1 2 3 4"), "ok");
    RawClient c(sim.Device());
    ASSERT_TRUE(c.Ok());

    struct Case {
        Bytes frame;
        Bytes answer;
    };
    const Case cases[] = {
        {{0xF0, 2}, {'>', '1', '2', '3', '4', '>'}},
        {{0xF0, 1}, {'>', '5', '6', '>'}},
        {{0xF0, 3}, {'>', '7', '>'}},
        {{0xF6}, {'>', 1, 2, 3, 4}},
        {{0xDA}, {'>', 1}},                                   // idle: finished
        {{0xFA}, {'>', 0x00, 0x00}},                          // nothing remains
        {{0xD1, 0xFF, 0x9C, 0x00, 0x64, 0x00, 0x9D}, {}},     // x -100, y 100, heading 157
        {{0xF1}, {'>', 0xFF, 0x9C, 0x00, 0x64, 0x00, 0x9D}},  // read back as set
        {{0xD1, 0x00, 0x0D, 0x00, 0x0D, 0x00, 0x0D}, {}},     // 13 is a field byte, not a probe
        {{0xF1}, {'>', 0x00, 0x0D, 0x00, 0x0D, 0x00, 0x0D}},
        {{0xF8, 0x00, 0x64, 0x00, 0x9D}, {}},  // v 100 mm/s, w 157 / 100 rad/s
        {{0xD8}, {'>', 0, 0, 0, 0}},           // measured: in a world that stands still no wheel has turned
        {{0xDA}, {'>', 0}},                    // driving
        {{0xF8, 0xFF, 0x9C, 0xFF, 0x9C}, {}},
        {{0xF9, 0x00, 0x32, 0x00, 0xC8}, {}},  // straight 200 mm at 50 mm/s
        {{0xFA}, {'>', 0x00, 0xC8}},
        {{0xD9, 0x00, 0x4E, 0xFF, 0x63}, {}},              // turn -157 at 78
        {{0xFA}, {'>', 0x00, 0x9D}},                       // remaining angle, unsigned
        {{0xC3, 0x00, 0xC8, 0x01, 0x11, 0x00, 0x32}, {}},  // curve 200 mm, 273, 50 mm/s
        {{0xFA}, {'>', 0x00, 0xC8}},
        {{0xF9, 0x00, 0x00, 0x00, 0x00}, {}},  // the stop of a tuning run
        {{0xDA}, {'>', 1}},
        {{0xF7, 0x0D, 0xAC, 0x00, 0x5A, 0x02, 0x58, 0x02}, {}},
        {{0xC1, 0x4B, 0x2D, 0x41, 0x0A}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.frame));
        EXPECT_EQ(c.Exchange(k.frame, k.answer.size()), k.answer);
        EXPECT_TRUE(c.Read(1, 20ms).empty()) << "nothing after the reply";
    }
    EXPECT_EQ(sim.Control("get drive"), "ok 3500 90 600 2");
    EXPECT_EQ(sim.Control("get control"), "ok 75 45 65 10");
    EXPECT_EQ(c.Exchange({0xD7}, 0), Bytes{});
    EXPECT_EQ(sim.Control("get control"), "ok off");

    std::vector<std::string> frames = sim.Frames();
    ASSERT_EQ(frames.size(), std::size(cases) + 1);
    EXPECT_EQ(frames[8], "D1 00 0D 00 0D 00 0D");
    EXPECT_EQ(frames.back(), "D7");
    EXPECT_EQ(sim.Control("frames"), "ok " + std::to_string(frames.size()));
}

TEST(BoardSim, PacesItsBytesAtTheLineRateUnlessToldNotTo)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // 33 bytes take about 3 ms on the line: a reader sees them come in pieces.
    std::string reply = "reply";
    for (int i = 0; i < 32; ++i) reply += " 5A";
    ASSERT_EQ(sim.Control(reply), "ok");
    ASSERT_TRUE(c.Probe());
    int reads = 0;
    c.Send({0xF1});
    EXPECT_EQ(c.Read(33, 2000ms, &reads).size(), 33u);
    EXPECT_GT(reads, 1) << "a paced reply does not come in one read";

    // A slow line (a byte every 100 ms): the second byte of a two-byte reply well after the first.
    ASSERT_EQ(sim.Control("pace 100000"), "ok");
    ASSERT_TRUE(c.Probe());
    reads = 0;
    c.Send({0xFA});
    EXPECT_EQ(c.Read(3, 2000ms, &reads), (Bytes{'>', 0, 0}));
    EXPECT_EQ(reads, 3);
    ASSERT_EQ(sim.Control("pace 0"), "ok");
    EXPECT_EQ(c.Exchange({0xF1}, 7).size(), 7u);
}

TEST(BoardSim, SendsAtFullSpeedWithoutPacing)
{
    testkit::TempRoot root;
    testkit::BoardSim::Options o = Still();
    o.pacing = false;
    testkit::BoardSim sim(root, o);
    ASSERT_TRUE(sim.Ready());
    RawClient c(sim.Device());
    ASSERT_TRUE(c.Ok());
    // The whole flood of a query without its prompt is written at once.
    ASSERT_EQ(sim.Control("mode noprompt"), "ok");
    ASSERT_TRUE(c.Probe());
    int reads = 0;
    c.Send({0xDA});
    EXPECT_EQ(c.Read(1100, 2000ms, &reads).size(), 1100u);
    EXPECT_LT(reads, 100) << "not a byte at a time";
}

TEST(BoardSim, LogsEveryFrameWithItsTimeInUpperCaseHex)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    ASSERT_TRUE(c.Probe());
    c.Send({0xC1, 0xAB, 0xCD, 0x0D, 0x00});
    EXPECT_TRUE(c.Read(1, 100ms).empty());  // a command without a reply is not acknowledged
    c.Send({0x55});                         // not a command: logged, not answered
    EXPECT_TRUE(c.Read(1, 100ms).empty());
    // A frame left unfinished is given up, and the board listens afresh.
    c.Send({0xF9, 0x00});
    EXPECT_TRUE(sim.WaitForFrames(3, 3000ms));
    EXPECT_TRUE(c.Probe());

    std::string log = testkit::ReadFile(sim.LogPath());
    std::istringstream in(log);
    std::string line;
    double last = 0;
    while (std::getline(in, line)) {
        EXPECT_TRUE(LogLineWellFormed(line)) << line;
        double t = std::stod(line);
        EXPECT_GE(t, last);
        last = t;
    }
    EXPECT_EQ(sim.Frames(true), (std::vector<std::string>{"0D", "C1 AB CD 0D 00", "55", "F9 00", "0D"}));
    std::vector<testkit::BoardFrame> frames = sim.Log(false);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].bytes, (Bytes{0xC1, 0xAB, 0xCD, 0x0D, 0x00}));
    EXPECT_GE(frames[2].time, frames[0].time);
    EXPECT_EQ(sim.Control("get control"), "ok 171 205 13 0");
}

TEST(BoardSim, ControlCommandsAnswerOneLineAndRefuseNonsense)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    const char* refused[] = {"",          "bogus",       "place 1 2",   "place a b c",   "psd 4 100",
                             "psd 1 -1",  "psd 1 10000", "status 256",  "version 1 2 3", "reply 100",
                             "reply zz",  "pace -1",     "mode chatty", "hangup x",      "get nothing",
                             "get psd 0", "step -5",     "frames 1"};
    for (const char* line : refused) EXPECT_EQ(sim.Control(line).rfind("error", 0), 0u) << "'" << line << "'";
    EXPECT_EQ(sim.Control("get control"), "ok none");
    EXPECT_EQ(sim.Control("get drive"), "ok none");
    // The room's corner is its origin; the robot starts in the middle, its board's estimate at zero.
    EXPECT_EQ(sim.Control("get pose"), "ok 1000 1000 0");
    EXPECT_EQ(sim.Control("get position"), "ok 0 0 0");
    EXPECT_EQ(sim.Control("place 100 200 90"), "ok");
    EXPECT_EQ(sim.Control("get pose"), "ok 100 200 90");
    EXPECT_EQ(sim.Control("get position"), "ok 0 0 0") << "a carried robot does not know it moved";
    EXPECT_EQ(sim.Control("place -1 200 0").rfind("error", 0), 0u);
    EXPECT_EQ(sim.Control("place 100 2001 0").rfind("error", 0), 0u);
    EXPECT_EQ(sim.Control("get pty"), "ok " + sim.Pty());

    RawClient c(sim.Device());
    ASSERT_TRUE(c.Ok());
    // A forced status, then the world's again.
    EXPECT_EQ(sim.Control("status 2"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 2}));
    EXPECT_EQ(sim.Control("status auto"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    // A reply given once: the next query gets exactly it, the one after the real one.
    EXPECT_EQ(sim.Control("reply FF ff 0x01"), "ok");
    EXPECT_EQ(c.Exchange({0xFA}, 4), (Bytes{'>', 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(c.Exchange({0xFA}, 3), (Bytes{'>', 0, 0}));
    // A fixed sensor reading and back to the world model.
    EXPECT_EQ(sim.Control("psd 2 999"), "ok");
    EXPECT_EQ(PsdRaw(c, 2), 999);
    EXPECT_EQ(sim.Control("get psd 2").rfind("ok 999 ", 0), 0u);
    EXPECT_EQ(sim.Control("psd 2 auto"), "ok");
    EXPECT_NE(PsdRaw(c, 2), 999);
    EXPECT_EQ(sim.Control("quit"), "ok");
    EXPECT_EQ(sim.Process().Wait(5000ms), 0);
    EXPECT_EQ(sim.Control("frames", 200ms), "") << "a board that has ended answers nothing, and kills nothing";
}

TEST(BoardSim, MisbehavesWhenToldTo)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;

    ASSERT_EQ(sim.Control("mode silent"), "ok");
    c.Send({13, 0xDA});
    EXPECT_TRUE(c.Read(1, 200ms).empty());

    ASSERT_EQ(sim.Control("mode wrongprompt"), "ok");
    c.Send({13, 13, 13});
    EXPECT_EQ(c.Read(3), (Bytes{'?', '?', '?'}));

    ASSERT_EQ(sim.Control("mode garbage"), "ok");
    c.Send({13, 13, 0xDA, 0xF0, 0x01});
    Bytes junk = c.Drain();
    EXPECT_GE(junk.size(), 2u);
    EXPECT_EQ(std::count(junk.begin(), junk.end(), '>'), 0);

    // The probe works, but a query's prompt never comes within a caller's 1000 reads.
    ASSERT_EQ(sim.Control("pace 0"), "ok");
    ASSERT_EQ(sim.Control("mode noprompt"), "ok");
    EXPECT_TRUE(c.Probe());
    c.Send({0xF0, 0x02});
    Bytes flood = c.Drain();
    EXPECT_GT(flood.size(), 1000u);
    EXPECT_EQ(std::count(flood.begin(), flood.end(), '>'), 0);

    ASSERT_EQ(sim.Control("mode normal"), "ok");
    EXPECT_TRUE(c.Probe());
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
}

TEST(BoardSim, StraightRunFinishesAfterItsTimeAndMovesThePose)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // 500 mm at 250 mm/s: two seconds at speed, plus the wheels' start (about 0.1 s)
    // and the braking ramp at the end (speed / 2 decel = 0.25 s at 500 mm/s^2, half of it lost).
    ASSERT_EQ(c.Exchange({0xF9, 0x00, 0xFA, 0x01, 0xF4}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 1000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 0}));
    Bytes remain = c.Exchange({0xFA}, 3);
    ASSERT_EQ(remain.size(), 3u);
    EXPECT_NEAR((remain[1] << 8) | remain[2], 250 + 20, 10) << "250 mm left, and the start's lag";
    EXPECT_EQ(sim.Control("get speed"), "ok 250 0");
    ASSERT_EQ(sim.Control("step 1000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 0}));
    ASSERT_EQ(sim.Control("step 300"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    EXPECT_EQ(c.Exchange({0xFA}, 3), (Bytes{'>', 0, 0}));
    ASSERT_EQ(sim.Control("step 1000"), "ok");  // the wheels at rest
    std::vector<long> pose = Numbers(sim.Control("get pose"));
    std::vector<long> position = Numbers(sim.Control("get position"));
    ASSERT_EQ(pose.size(), 3u);
    ASSERT_EQ(position.size(), 3u);
    EXPECT_NEAR(pose[0], 1500, 2);
    EXPECT_EQ(pose[1], 1000);
    EXPECT_NEAR(position[0], 500, 2);
    EXPECT_EQ(position[1], 0);
    EXPECT_EQ(sim.Control("get speed"), "ok 0 0");
    Bytes f1 = c.Exchange({0xF1}, 7);
    ASSERT_EQ(f1.size(), 7u);
    EXPECT_EQ(f1[0], '>');
    EXPECT_NEAR((f1[1] << 8) | f1[2], 500, 2);
    EXPECT_EQ(Bytes(f1.begin() + 3, f1.end()), (Bytes{0, 0, 0, 0}));
}

TEST(BoardSim, RunsInRealTimeOrScaledByItsOption)
{
    testkit::BoardSim::Options o;
    o.args = {"--time-scale", "20"};
    LinkedBoard board(o);
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // The clock is read before the command, so a slow machine cannot make the run look shorter.
    double started = std::stod(sim.Control("get time").substr(3));
    ASSERT_EQ(c.Exchange({0xF9, 0x00, 0xFA, 0x01, 0xF4}, 0), Bytes{});
    EXPECT_TRUE(testkit::WaitFor([&] { return c.Exchange({0xDA}, 2) == Bytes{'>', 1}; }, 5000ms));
    double ended = std::stod(sim.Control("get time").substr(3));
    EXPECT_GE(ended - started, 1.99);  // simulated seconds, at least the two the run needs
    std::vector<long> pose = Numbers(sim.Control("get pose"));
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 1500, 2);
}

TEST(BoardSim, TurnsAndCurvesAtTheCommandedSpeeds)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // A quarter turn (157) at 157 hundredths of a radian per second: about one second.
    ASSERT_EQ(c.Exchange({0xD9, 0x00, 0x9D, 0x00, 0x9D}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 500"), "ok");
    std::vector<long> half = Numbers(sim.Control("get pose"));
    ASSERT_EQ(half.size(), 3u);
    EXPECT_NEAR(half[2], 45 - 5, 3) << "the wheels' start costs about 0.06 s";
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 0}));
    ASSERT_EQ(sim.Control("step 1000"), "ok");
    std::vector<long> turned = Numbers(sim.Control("get pose"));
    ASSERT_EQ(turned.size(), 3u);
    EXPECT_EQ(turned[0], 1000);
    EXPECT_EQ(turned[1], 1000);
    EXPECT_NEAR(turned[2], 90, 1);
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    // A quarter circle of radius 300 (471 mm, 157) to the left, from the middle facing +x.
    ASSERT_EQ(sim.Control("place 1000 1000 0"), "ok");
    ASSERT_EQ(c.Exchange({0xC3, 0x01, 0xD7, 0x00, 0x9D, 0x00, 0x64}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 5000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    std::vector<long> pose = Numbers(sim.Control("get pose"));
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 1300, 3);
    EXPECT_NEAR(pose[1], 1300, 3);
    EXPECT_NEAR(pose[2], 90, 1);
    // Set speed drives on until told otherwise.
    ASSERT_EQ(sim.Control("place 1000 1000 0"), "ok");
    ASSERT_EQ(c.Exchange({0xF8, 0x00, 0x64, 0x00, 0x00}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 1000"), "ok");
    pose = Numbers(sim.Control("get pose"));
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 1100 - 5, 4) << "one second at 100 mm/s, less the start";
    EXPECT_EQ(sim.Control("get speed"), "ok 100 0");
    ASSERT_EQ(c.Exchange({0xF8, 0x00, 0x00, 0x00, 0x00}, 0), Bytes{});
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
}

TEST(BoardSim, DrivingIntoAWallStalls)
{
    LinkedBoard board(Still({"--room", "2000x1000"}));
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    ASSERT_EQ(sim.Control("place 1700 500 0"), "ok");
    ASSERT_EQ(c.Exchange({0xF9, 0x00, 0xFA, 0x01, 0xF4}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 3000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 2}));
    std::vector<long> pose = Numbers(sim.Control("get pose"));
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 2000 - 90, 1);  // the body's rim against the wall
    Bytes remain = c.Exchange({0xFA}, 3);
    ASSERT_EQ(remain.size(), 3u);
    EXPECT_NEAR((remain[1] << 8) | remain[2], 500 - 210, 1);
    // Backing away is a new manoeuvre and moves freely.
    ASSERT_EQ(c.Exchange({0xF9, 0x00, 0x64, 0xFF, 0x9C}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 2000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    pose = Numbers(sim.Control("get pose"));
    ASSERT_EQ(pose.size(), 3u);
    EXPECT_NEAR(pose[0], 1810, 2);
    // The narrow side of the room stops a run across it.
    ASSERT_EQ(sim.Control("place 1000 500 -90"), "ok");
    ASSERT_EQ(c.Exchange({0xF9, 0x00, 0xFA, 0x03, 0xE8}, 0), Bytes{});
    ASSERT_EQ(sim.Control("step 5000"), "ok");
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 2}));
    EXPECT_EQ(sim.Control("get pose"), "ok 1000 90 -90");
}

TEST(BoardSim, SensorReadingsGrowAsTheWallComesCloser)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // The front sensor, from 300 mm down to 10 mm, as the calibration program stands the robot.
    int last = -1;
    for (int d = 300; d >= 10; d -= 10) {
        ASSERT_EQ(sim.Control("place " + std::to_string(2000 - 90 - d) + " 1000 0"), "ok");
        int raw = PsdRaw(c, 2);
        EXPECT_GT(raw, last) << d << " mm";
        EXPECT_LT(raw, 4096);
        last = raw;
    }
    EXPECT_GT(last, 32 * 100) << "short distances reach high into the 12-bit range";
    ASSERT_EQ(sim.Control("place 1910 1000 0"), "ok");  // the sensor touching the wall
    EXPECT_EQ(PsdRaw(c, 2), 4095);
    // Left and right look across: facing +y, left sees the wall at x = 0, right the one at x = 2000.
    ASSERT_EQ(sim.Control("place 400 1000 90"), "ok");
    EXPECT_EQ(Numbers(sim.Control("get psd 1"))[1], 400 - 90);
    EXPECT_EQ(Numbers(sim.Control("get psd 3"))[1], 1600 - 90);
    EXPECT_GT(PsdRaw(c, 1), PsdRaw(c, 3));
}

TEST(BoardSim, NoiseIsOptionalAndSeeded)
{
    auto readings = [](const std::vector<std::string>& args) {
        testkit::TempRoot root;
        testkit::BoardSim sim(root, Still(args));
        RawClient c(sim.Device());
        std::vector<int> v;
        for (int i = 0; i < 8; ++i) v.push_back(PsdRaw(c, 2));
        return v;
    };
    std::vector<int> calm = readings({});
    EXPECT_EQ(std::count(calm.begin(), calm.end(), calm[0]), 8);
    std::vector<int> noisy = readings({"--noise", "50", "--seed", "7"});
    EXPECT_GT(std::set<int>(noisy.begin(), noisy.end()).size(), 1u);
    EXPECT_EQ(readings({"--noise", "50", "--seed", "7"}), noisy);
}

TEST(BoardSim, HangsUpAndComesBackOnTheSameLink)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    {
        RawClient c(sim.Device());
        ASSERT_TRUE(c.Ok());
        ASSERT_TRUE(c.Probe());
        EXPECT_EQ(sim.Control("hangup 2000"), "ok");
        EXPECT_TRUE(c.Read(1, 2000ms).empty());
        EXPECT_TRUE(c.HungUp()) << "the client's side sees the hang-up";
        EXPECT_EQ(sim.Control("get pty"), "ok none");
    }
    // The library re-opens by path: the link comes to point at the new line.
    EXPECT_TRUE(testkit::WaitFor([&] { return sim.Control("get pty") != "ok none"; }, 5000ms));
    std::string pty = sim.Control("get pty").substr(3);
    EXPECT_EQ(std::filesystem::read_symlink(sim.Device()).string(), pty);
    {
        RawClient c(sim.Device());
        ASSERT_TRUE(c.Ok());
        EXPECT_TRUE(c.Probe());
        EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
        // Down for good until told to open again.
        EXPECT_EQ(sim.Control("hangup"), "ok");
        EXPECT_TRUE(c.Read(1, 2000ms).empty());
        EXPECT_TRUE(c.HungUp());
    }
    std::string reply = sim.Control("open");
    ASSERT_EQ(reply.rfind("ok /dev/", 0), 0u) << reply;
    {
        // Down in the middle of an exchange: the query's prompt comes, its reply never does.
        RawClient c(sim.Device());
        ASSERT_TRUE(c.Ok());
        EXPECT_TRUE(c.Probe());
        EXPECT_EQ(sim.Control("hangup next 0"), "ok");
        EXPECT_TRUE(c.Probe()) << "a carriage return is not a command";
        EXPECT_EQ(c.Exchange({0xF1}, 7), Bytes{'>'});
        EXPECT_TRUE(c.HungUp());
    }
    EXPECT_TRUE(testkit::WaitFor([&] { return sim.Control("get pty") != "ok none"; }, 5000ms));
    RawClient c(sim.Device());
    ASSERT_TRUE(c.Ok());
    EXPECT_EQ(c.Exchange({0xF1}, 7).size(), 7u);
    EXPECT_EQ(sim.Frames().back(), "F1");
}

TEST(BoardSim, AControlSideThatIsNotReadNeverHoldsUpTheLine)
{
    LinkedBoard board;
    ASSERT_TRUE(board.Ready());
    auto& [root, sim, c] = board;
    // Far more replies than a pipe holds, none of them read yet.
    const int count = 20000;
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "get pose\n";
    sim.Process().Send(lines);
    EXPECT_TRUE(c.Probe());
    EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
    int replies = 0;
    while (replies < count) {
        std::optional<std::string> line = sim.Process().ReadLine(5000ms);
        if (!line) break;
        EXPECT_EQ(*line, "ok 1000 1000 0");
        ++replies;
    }
    EXPECT_EQ(replies, count);
    EXPECT_EQ(sim.Control("frames"), "ok 1");
}

TEST(BoardSim, SysrootLaysOutARobotRootAndSaysWhatToRun)
{
    testkit::TempRoot root;  // only for a temporary folder that goes away
    const std::string dir = root.Path("/robot");
    testkit::Child::Options co;
    co.pipeStdin = true;
    testkit::Child board({testkit::BinPath("boardsim"), "--sysroot", dir}, co);
    std::string out = board.ReadUntil("ready\n", 10000ms);
    ASSERT_NE(out.find("ready\n"), std::string::npos) << board.Stderr();
    EXPECT_EQ(out.rfind("pty /dev/", 0), 0u);
    // A run line for every program of the build.
    for (const char* program : {"rangecal", "drivetune", "drivescope", "hdtcheck", "listdemo", "sysinfo", "imagedemo"})
        EXPECT_NE(out.find("run: TALVIK_ROOT='" + dir + "' TALVIK_SIM_CLOCK='" + dir + "/boardsim.clock' '" +
                           testkit::BinPath(program) + "'\n"),
                  std::string::npos)
            << program << "\n"
            << out;

    std::string hdt = testkit::ReadFile(dir + "/home/pi/talvik/bin/hdt.txt");
    for (const char* line : {"USB 1 Board\n", "ENCODER 1 3500\n", "DRIVE 90 600 1 0\n", "VOMEGA 75 65 45 10\n"})
        EXPECT_NE(hdt.find(line), std::string::npos) << line;
    // The three sensors in the order left, front, right, each with its table.
    size_t l = hdt.find("PSD 1 PSD_TableLeft\n");
    size_t f = hdt.find("PSD 2 PSD_TableFront\n");
    size_t r = hdt.find("PSD 3 PSD_TableRight\n");
    ASSERT_NE(r, std::string::npos);
    EXPECT_LT(l, f);
    EXPECT_LT(f, r);
    EXPECT_NE(hdt.find("TABLE PSD_TableFront\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/home/pi/usr/software/control"));

    FILE* p = popen((dir + "/home/pi/talvik/bin/usbSearch").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "usb-Talvik_Sim_Board-if00 ttyBOARD:" + dir + "/dev/ttyBOARD\n");

    RawClient c(dir + "/dev/ttyBOARD");
    ASSERT_TRUE(c.Ok());
    EXPECT_TRUE(c.Probe());
    board.Send("quit\n");
    EXPECT_EQ(board.Wait(5000ms), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/dev/ttyBOARD")) << "an orderly end removes the link";
}

TEST(BoardSim, RefusesABadCommandLine)
{
    const std::vector<std::vector<std::string>> bad = {{"--room", "100x100"},
                                                       {"--room", "wide"},
                                                       {"--noise", "-1"},
                                                       {"--time-scale", "x"},
                                                       {"--link"},
                                                       {"--what"},
                                                       {"--trace-period", "0"},
                                                       {"--trace-period", "2.5"},
                                                       {"--trace"}};
    for (const auto& args : bad) {
        std::vector<std::string> argv = {testkit::BinPath("boardsim")};
        argv.insert(argv.end(), args.begin(), args.end());
        testkit::Child board(argv);
        EXPECT_EQ(board.Wait(5000ms), 2) << args[0];
    }
    // A trace it cannot write is a failed start.
    testkit::TempRoot root;
    testkit::Child board({testkit::BinPath("boardsim"), "--trace", root.Path("/no/such/folder/trace.csv")});
    EXPECT_EQ(board.Wait(5000ms), 1);
    EXPECT_NE(board.Stderr().find("cannot write the trace"), std::string::npos) << board.Stderr();
}

TEST(BoardSim, AControlLineTooLongIsRefusedAndTheNextOneServed)
{
    testkit::TempRoot root;
    testkit::BoardSim sim(root, Still());
    ASSERT_TRUE(sim.Ready());
    sim.Process().Send(std::string(5000, 'x') + "\n" + std::string(4096, ' ') + "\nget status\n");
    EXPECT_EQ(sim.Process().ReadLine(5000ms), "error control line longer than 4096 bytes");
    EXPECT_EQ(sim.Process().ReadLine(5000ms), "error empty command") << "4096 bytes are still a line";
    EXPECT_EQ(sim.Process().ReadLine(5000ms), "ok 1");
}

TEST(BoardSim, AFloodWithoutLineFeedsIsRefusedAndASignalStillEndsIt)
{
    // Standard input an endless stream of zero bytes: the line is still served, and
    // each ending signal ends the board in order.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        testkit::TempRoot root;
        std::filesystem::create_directories(root.Path("/dev"));
        const std::string link = root.Path("/dev/ttyBOARD");
        testkit::Child board(
            {"/bin/sh", "-c", "exec \"$0\" \"$@\" < /dev/zero", testkit::BinPath("boardsim"), "--link", link});
        std::string out = board.ReadUntil("bytes\n", 10000ms);
        EXPECT_NE(out.find("ready\n"), std::string::npos) << out << board.Stderr();
        EXPECT_NE(out.find("ready\nerror control line longer than 4096 bytes\n"), std::string::npos) << out;
        {
            RawClient c(link);
            ASSERT_TRUE(c.Ok());
            EXPECT_TRUE(c.Probe());
            EXPECT_EQ(c.Exchange({0xDA}, 2), (Bytes{'>', 1}));
        }
        ASSERT_EQ(kill(board.Pid(), signal), 0);
        EXPECT_EQ(board.Wait(5000ms), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << "an orderly end removes the link";
        EXPECT_EQ(board.Output().find("error", out.size()), std::string::npos) << "one refusal for the whole flood";
    }
}
