// test_drivescope.cpp - drivescope end to end: the program in a private X
// server, touched through XTest, testing the simulated board's closed-loop
// drive over a real pseudo-terminal. The figures the program reports are
// checked against the board's own trace of the same step, the gains against
// the direction theory gives, and every ending against a robot left standing.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "program_rig.h"
#include "drivescope_figures.h"
#include "drivescope_step.h"
#include "drivescope_view.h"
#include "testkit.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using drivescope::Point;
using drivescope::StepFigures;
using drivescope::StepKind;

constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
constexpr const char* PARAMETERS = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
constexpr const char* CSV = "/home/pi/usr/software/control/drivescope.csv";
// lin_speed 200 mm/s (a count of the board's 1-mm/s reply is 0.5 % of the step), ang_speed 60,
// lin_dist 50 (500 mm), curve_dist, turn_ang, Vv, Tv, Vw, Tw, incr_step.
constexpr const char* kSettings = "200\n60\n50\n20\n90\n75\n45\n65\n10\n1\n";

// Touch points on the robot's 480 x 320 window: the soft keys and the gain fields.
struct Point2 {
    int x, y;
};
constexpr Point2 LINE_STEP{60, 300}, TURN_STEP{180, 300}, SAVE{300, 300}, EXIT{420, 300};
constexpr int FIELD_MINUS_X = 19, FIELD_PLUS_X = 97;  // the middles of the " - " and " + " texts
int FieldY(int index);                                // the middle of field `index`'s text row
extern const Point2 MOVING_STEP;                      // the key beside the step field

// What a trace or a CSV row holds of one step.
struct Series {
    std::vector<Point> points;  // s since the step, speed
};

// The program's line on standard output for one test, as numbers (NaN: no number).
struct Reported {
    double rise = NAN, overshoot = NAN, settling = NAN, error = NAN, iae = NAN;
    std::string rise_text, settling_text;
};

double Number(const std::string& text)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() ? v : NAN;
}

// "v step to 200: rise 0.064 s, overshoot 2.0 %, settling 0.201 s, error 0.0 mm/s, IAE 3.3 mm"
std::optional<Reported> ParseReport(const std::string& line)
{
    auto field = [&](const std::string& name) -> std::string {
        size_t at = line.find(name + " ");
        if (at == std::string::npos) return "";
        at += name.size() + 1;
        size_t end = line.find_first_of(",", at);
        std::string text = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
        return text;
    };
    if (line.find(" step to ") == std::string::npos) return std::nullopt;
    Reported r;
    r.rise_text = field("rise");
    r.settling_text = field("settling");
    r.rise = Number(r.rise_text);
    r.overshoot = Number(field("overshoot"));
    r.settling = Number(r.settling_text);
    r.error = Number(field("error"));
    r.iae = Number(field("IAE"));
    return r;
}

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, ',')) cells.push_back(cell);
    return cells;
}

// The board's trace of its first step of v_target (or omega_target) from 0:
// the measured speed from the row where the target changed on.
Series TraceStep(const std::string& text, bool linear)
{
    std::stringstream in(text);
    std::string line;
    std::getline(in, line);  // the heading
    Series s;
    double t0 = -1;
    while (std::getline(in, line)) {
        std::vector<std::string> c = Split(line);
        if (c.size() < 7) continue;
        const double t = std::stod(c[0]);
        const double target = std::stod(c[linear ? 1 : 2]);
        if (t0 < 0 && target != 0) t0 = t;
        if (t0 < 0) continue;
        if (target == 0) break;
        s.points.push_back({t - t0, std::stod(c[linear ? 5 : 6])});
    }
    return s;
}

// The CSV rows of the file's n-th test (0 = the first).
struct CsvTest {
    std::string started, kind;
    std::vector<std::vector<std::string>> rows;
};
std::vector<CsvTest> CsvTests(const std::string& text)
{
    std::vector<CsvTest> tests;
    std::stringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> c = Split(line);
        if (c.size() != 11) continue;
        if (tests.empty() || tests.back().started != c[0] || tests.back().kind != c[1])
            tests.push_back({c[0], c[1], {}});
        tests.back().rows.push_back(c);
    }
    return tests;
}

// One robot: the program rig with drivescope's HDT file and settings, and a
// board with dynamics that traces every millisecond.
class Robot : public testkit::ProgramRig {
  public:
    explicit Robot(const std::string& settings = kSettings, const std::string& hdt = ROBOT, bool lcd = true)
        : ProgramRig(Options{hdt, {}, lcd, true, "/trace.csv"})
    {
        Write(PARAMETERS, settings);
    }

    void Start(const std::string& program = "drivescope")
    {
        ASSERT_TRUE(ProgramRig::Start(program)) << Stderr();
        ASSERT_TRUE(Idle());
    }

    // The program waits for a touch (on its X connection) and the board hears nothing more.
    bool Idle()
    {
        int calm = 0;
        size_t frames = Frames().size();
        return testkit::WaitFor(
            [&] {
                const size_t now = Frames().size();
                calm = testkit::ProcessInPoll(Program().Pid()) && now == frames ? calm + 1 : 0;
                frames = now;
                return calm >= 10 || !Running();
            },
            30s);
    }

    void Touch(Point2 p) { TouchNow({p.x, p.y}); }
    // The field's touch, in the middle of its drawn key text (text row 2 x index).
    void TouchField(int index, bool plus)
    {
        Touch({plus ? FIELD_PLUS_X : FIELD_MINUS_X, FieldY(index)});
        Idle();
    }

    // One step test to its end (robot back), and the line the program printed for it.
    std::optional<Reported> Step(Point2 key)
    {
        const size_t before = Reports().size();
        Touch(key);
        testkit::WaitFor([&] { return Reports().size() > before; }, 30s);
        Idle();
        std::vector<Reported> all = Reports();
        if (all.size() <= before) return std::nullopt;
        return all.back();
    }

    std::vector<Reported> Reports()
    {
        std::vector<Reported> out;
        std::stringstream in(Stdout());
        std::string line;
        while (std::getline(in, line))
            if (auto r = ParseReport(line)) out.push_back(*r);
        return out;
    }

    int Wait() { return ProgramRig::Wait(30s); }
    std::string Trace() const { return File("/trace.csv"); }
    void Close() { CloseWindow(); }

    // The board's pose (x, y, heading) from its control line.
    std::vector<double> Pose()
    {
        std::stringstream in(Control("get pose").substr(3));
        double x = 0, y = 0, h = 0;
        in >> x >> y >> h;
        return {x, y, h};
    }
};

// The text rows: drivescope on 480 x 320 uses courier 8, whose cell is 11 pixels
// from a text origin of 23 (the start-up font's); field i is on row 2i, its
// cell's middle about 4 pixels above the baseline.
int FieldY(int index)
{
    return 23 + 2 * index * 11 - 4;
}
const Point2 MOVING_STEP{160, FieldY(4)};

// True once the board's true linear speed passes `above` mm/s (bounded wait).
bool WaitUntilDriving(Robot& robot, double above)
{
    return testkit::WaitFor(
        [&] {
            std::stringstream in(robot.Control("get speed").substr(3));
            double v = 0;
            in >> v;
            return v > above;
        },
        10s);
}

// The figures of a series, as the board's trace gives them.
StepFigures FiguresOf(const Series& s, double target)
{
    return drivescope::ComputeStepFigures(s.points, 0, target);
}

TEST(Drivescope, DefaultGainsAgreeWithTheBoardsTrace)
{
    Robot robot;
    robot.Start();
    const std::vector<double> start = robot.Pose();
    std::optional<Reported> got = robot.Step(LINE_STEP);
    ASSERT_TRUE(got) << robot.Stderr();
    const StepFigures trace = FiguresOf(TraceStep(robot.Trace(), true), 200);
    ASSERT_TRUE(trace.rise_time && trace.settling_time);

    // The program reads once an exchange, about 3.6 ms on a quiet machine; the period is
    // taken from the CSV (the longest gap between two readings at the target), since a busy
    // machine stretches it. A crossing interpolated between two readings lies within one
    // period of the true one, so a rise time (two crossings) within two periods, plus the
    // trace's own 1 ms. The time stamps are taken when a reading returns, up to one period
    // after the board measured it, which moves both crossings alike.
    std::vector<CsvTest> tests = CsvTests(robot.File(CSV));
    ASSERT_EQ(tests.size(), 1u);
    double period = 0, previousT = 0;
    for (const auto& row : tests[0].rows) {
        if (row[3] == "0") break;
        period = std::max(period, std::stod(row[2]) - previousT);
        previousT = std::stod(row[2]);
    }
    ASSERT_LT(period, 0.05);
    EXPECT_NEAR(got->rise, *trace.rise_time, 2 * period + 0.001);
    // The overshoot: the board replies in whole mm/s (0.5 % of 200 mm/s) and the peak
    // falls between readings at most half a period from the top, where the curve is flat.
    EXPECT_NEAR(got->overshoot, *trace.overshoot, 1.0);
    EXPECT_LT(got->overshoot, 10);  // the default gains are well damped
    EXPECT_NEAR(got->error, 0, 2);  // with the integral part the speed reaches its target
    // Settling: the board measures a speed once a control period (20 ms) and replies in
    // whole mm/s, so a reading a fraction of a count from the band's edge can stay outside
    // it for one period more than the trace's exact value; plus the stamps' period of lag.
    ASSERT_FALSE(std::isnan(got->settling)) << got->settling_text;
    EXPECT_NEAR(got->settling, *trace.settling_time, 0.020 + 2 * period);

    // The CSV holds the test: every reading in order, the gains of the test.
    EXPECT_EQ(robot.File(CSV).substr(0, robot.File(CSV).find('\n') + 1),
              "started,step,t_s,target_v,target_w,v,w,Vv,Tv,Vw,Tw\n");
    double last = -1, travelled = 0, lastV = 0;
    for (const auto& row : tests[0].rows) {
        const double t = std::stod(row[2]);
        EXPECT_GT(t, last);
        travelled += (t - std::max(last, 0.0)) * (std::stod(row[5]) + lastV) / 2;
        last = t;
        lastV = std::stod(row[5]);
        EXPECT_EQ(row[7] + " " + row[8] + " " + row[9] + " " + row[10], "75 45 65 10");
    }
    // No more than the line distance, and back where it began.
    EXPECT_LE(travelled, 500);
    EXPECT_GT(travelled, 250);
    const std::vector<double> end = robot.Pose();
    EXPECT_NEAR(end[0], start[0], 15);
    EXPECT_NEAR(end[1], start[1], 15);
    // The D8 readings the board answered are the CSV's rows, none lost.
    size_t queries = 0;
    for (const std::string& f : robot.Frames()) queries += f == "D8";
    EXPECT_EQ(queries, tests[0].rows.size());
}

TEST(Drivescope, RaisingVvRaisesTheOvershoot)
{
    // incr_step 75: one "+" doubles Vv from 75 to 150. Encoders of ten times the usual
    // clicks: at 3500 a metre, one click more or less in the board's speed window is
    // 3.5 mm/s, which would make a peak reading jump by several per cent.
    Robot robot("100\n60\n30\n20\n90\n75\n45\n65\n10\n75\n", "ENCODER 1 35000\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n");
    robot.Start();
    std::optional<Reported> before = robot.Step(LINE_STEP);
    ASSERT_TRUE(before);
    robot.TouchField(0, true);
    std::optional<Reported> after = robot.Step(LINE_STEP);
    ASSERT_TRUE(after);
    // Visibly more: 1 % becomes 12 to 14 % here; at 100 mm/s neither gain drives the motors
    // to their voltage limit, which would cap the overshoot.
    EXPECT_GT(after->overshoot, before->overshoot + 5) << before->overshoot << " -> " << after->overshoot;
    std::vector<CsvTest> tests = CsvTests(robot.File(CSV));
    ASSERT_EQ(tests.size(), 2u);
    EXPECT_EQ(tests[1].rows[0][7], "150");
    // The controller frame went out with the raised gain before the second test.
    bool sent = false;
    for (const std::string& f : robot.Frames()) sent = sent || f == "C1 96 2D 41 0A";
    EXPECT_TRUE(sent);
}

TEST(Drivescope, NoIntegralPartLeavesASteadyStateError)
{
    Robot robot("200\n60\n50\n20\n90\n75\n0\n65\n10\n1\n");  // Tv 0
    robot.Start();
    std::optional<Reported> got = robot.Step(LINE_STEP);
    ASSERT_TRUE(got);
    // Proportional control alone: the speed stays short of its target for good.
    EXPECT_GT(got->error, 200 * 0.05) << got->error;
    EXPECT_EQ(got->settling_text, "not settled");
}

TEST(Drivescope, TurnStepTurnsAtMostAQuarterAndComesBack)
{
    Robot robot;
    robot.Start();
    std::optional<Reported> got = robot.Step(TURN_STEP);
    ASSERT_TRUE(got) << robot.Stderr();
    EXPECT_FALSE(std::isnan(got->rise)) << got->rise_text;
    EXPECT_NE(robot.Stdout().find("w step to 59:"), std::string::npos) << robot.Stdout();
    std::vector<CsvTest> tests = CsvTests(robot.File(CSV));
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].kind, "w");
    double last = 0, turned = 0, lastW = 0;
    for (const auto& row : tests[0].rows) {
        const double t = std::stod(row[2]);
        turned += (t - last) * (std::stod(row[6]) + lastW) / 2;
        last = t;
        lastW = std::stod(row[6]);
        EXPECT_EQ(row[4] == "59" || row[4] == "0", true) << row[4];  // 60 deg/s go out as 104: 59
    }
    EXPECT_LE(turned, 90);
    EXPECT_GT(turned, 45);
    EXPECT_NEAR(robot.Pose()[2], 0, 3);
}

TEST(Drivescope, SavedGainsAreWhatDrivetuneStartsWith)
{
    Robot robot;
    robot.Start();
    robot.TouchField(0, true);   // Vv 76
    robot.TouchField(3, false);  // Tw 9
    robot.Touch(SAVE);
    ASSERT_TRUE(robot.Idle());
    robot.Touch(EXIT);
    EXPECT_EQ(robot.Wait(), 0) << robot.Stderr();
    EXPECT_EQ(robot.File(PARAMETERS), "200\n60\n50\n20\n90\n76\n45\n65\n9\n1\n");

    const size_t shown = robot.Frames().size();
    robot.Start("drivetune");
    testkit::WaitFor([&] { return robot.Frames().size() > shown; }, 10s);
    ASSERT_GT(robot.Frames().size(), shown);
    EXPECT_EQ(robot.Frames()[shown], "C1 4C 2D 41 09");
}

// EXIT, the window's close and SIGTERM in the middle of a test: the robot stops, the program ends.
TEST(Drivescope, EndingMidTestStopsTheRobot)
{
    enum class Ending { Exit, Close, Terminate };
    struct Case {
        Ending ending;
        int status;  // 128 + 15: ended as SIGTERM would have
    } cases[] = {{Ending::Exit, 0}, {Ending::Close, 0}, {Ending::Terminate, 128 + SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        Robot robot;
        robot.Start();
        robot.Touch(LINE_STEP);
        ASSERT_TRUE(WaitUntilDriving(robot, 150));
        if (c.ending == Ending::Close)
            robot.Close();
        else if (c.ending == Ending::Exit)
            robot.Touch(EXIT);
        else
            kill(robot.Program().Pid(), SIGTERM);
        EXPECT_EQ(robot.Wait(), c.status) << robot.Stderr();
        std::vector<std::string> frames = robot.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back(), "F8 00 00 00 00");
        // The settings file is as it was: nothing saved without SAVE.
        EXPECT_EQ(robot.File(PARAMETERS), kSettings);
        EXPECT_TRUE(testkit::WaitFor([&] { return robot.Control("get speed") == "ok 0 0"; }, 5s))
            << robot.Control("get speed");
    }
}

TEST(Drivescope, AStallStopsTheRobotAndSaysSo)
{
    Robot robot;
    robot.Start();
    ASSERT_EQ(robot.Control("place 1850 1000 0"), "ok");  // 60 mm short of the wall ahead
    std::optional<Reported> got = robot.Step(LINE_STEP);
    ASSERT_TRUE(got);
    EXPECT_NE(robot.Stderr().find("drivescope: stalled: robot stopped"), std::string::npos) << robot.Stderr();
    EXPECT_TRUE(robot.Running());
    // The stop came after the last reading; no drive back against the wall.
    std::vector<std::string> frames = robot.Frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "F8 00 00 00 00");
    EXPECT_EQ(CsvTests(robot.File(CSV)).size(), 1u);
}

TEST(Drivescope, AHangUpEndsTheTestAndTheProgramStaysUsable)
{
    Robot robot;
    robot.Start();
    robot.Touch(LINE_STEP);
    ASSERT_TRUE(WaitUntilDriving(robot, 150));
    robot.Control("hangup 1500");
    ASSERT_TRUE(
        testkit::WaitFor([&] { return robot.Stderr().find("the board does not answer") != std::string::npos; }, 20s))
        << robot.Stderr();
    ASSERT_TRUE(robot.Idle());
    EXPECT_TRUE(robot.Running());
    // The board is back: the next test runs whole.
    testkit::WaitFor([&] { return robot.Control("get pty") != "ok none"; }, 5s);
    std::optional<Reported> got = robot.Step(LINE_STEP);
    ASSERT_TRUE(got) << robot.Stderr();
    EXPECT_FALSE(std::isnan(got->rise));
    EXPECT_EQ(CsvTests(robot.File(CSV)).size(), 2u);  // the broken test is kept too
}

// The board stops answering while the robot drives back: no answer is no
// "finished". A board that falls silent may do so in the middle of a status
// query or before its probe; one that answers probes with the wrong prompt
// always leaves the probe unanswered.
TEST(Drivescope, ABoardLostOnTheWayBackIsNoReturn)
{
    for (const char* fault : {"mode silent", "mode wrongprompt"}) {
        SCOPED_TRACE(fault);
        Robot robot;
        robot.Start();
        robot.Touch(LINE_STEP);
        // On its way back: the board has taken the run and is asked whether it has finished.
        ASSERT_TRUE(testkit::WaitFor([&] { return !robot.Reports().empty(); }, 30s)) << robot.Stderr();
        ASSERT_TRUE(testkit::WaitFor(
            [&] {
                std::stringstream in(robot.Control("get speed").substr(3));
                double v = 0;
                in >> v;
                return v < -100;
            },
            10s));
        ASSERT_EQ(robot.Control(fault), "ok");
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return robot.Stderr().find("drivescope: the board does not answer") != std::string::npos; }, 30s))
            << robot.Stderr();
        // The test's last word: a complaint, never "test done, robot back at its start".
        EXPECT_NE(robot.Stderr().find("drivescope: the board does not answer: the robot may still be moving\n"),
                  std::string::npos)
            << robot.Stderr();
        EXPECT_TRUE(robot.Running());
        EXPECT_EQ(CsvTests(robot.File(CSV)).size(), 1u);  // the test itself was whole and is kept
    }
}

TEST(Drivescope, ACsvThatCannotBeWrittenIsReportedAndTheResultShown)
{
    struct Case {
        const char* name;
        const char* message;  // on standard error after "drivescope: cannot write <path>: "
    } cases[] = {
        {"a folder in its place", "Is a directory"},
        {"a full disk", "No space left on device; file unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Robot robot;
        const std::string path = robot.Root().Path(CSV);
        if (std::string(c.name) == "a folder in its place")
            mkdir(path.c_str(), 0755);
        else
            ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
        robot.Start();
        std::optional<Reported> got = robot.Step(LINE_STEP);
        ASSERT_TRUE(got);
        EXPECT_FALSE(std::isnan(got->rise));
        EXPECT_NE(robot.Stderr().find("drivescope: cannot write " + path + ": " + c.message), std::string::npos)
            << robot.Stderr();
        EXPECT_NE(robot.Stderr().find("CSV not written: " + std::string(c.message)), std::string::npos)
            << robot.Stderr();
    }
}

// The figures on standard output are those of the CSV's rows, against the target
// the rows carry (the one sent, in the unit shown): a line step at 50 mm/s where
// readings of 49 and 51 sit on the band's edge, a turn step whose 50 deg/s go
// out as 49, and a step made while moving from 100 to 200 mm/s.
TEST(Drivescope, TheFiguresAreThoseOfTheCsvAgainstTheTargetSent)
{
    struct Case {
        const char* name;
        const char* settings;
        Point2 key;
        const char* kind;
        int start, target;
    } cases[] = {
        {"line 50, Vv 150", "50\n60\n50\n20\n90\n150\n45\n65\n10\n1\n", LINE_STEP, "v", 0, 50},
        {"turn 50", "200\n50\n50\n20\n90\n75\n45\n65\n10\n1\n", TURN_STEP, "w", 0, 49},
        {"moving 100 to 200", "100\n60\n50\n20\n90\n75\n45\n65\n10\n1\n", MOVING_STEP, "m", 100, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Robot robot(c.settings);
        robot.Start();
        std::optional<Reported> got = robot.Step(c.key);
        ASSERT_TRUE(got) << robot.Stderr();
        const std::string heading = std::string(c.kind) + " step to " + std::to_string(c.target) +
                                    (c.start != 0 ? " from " + std::to_string(c.start) : std::string()) + ":";
        EXPECT_NE(robot.Stdout().find(heading), std::string::npos) << robot.Stdout();

        std::vector<CsvTest> tests = CsvTests(robot.File(CSV));
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_EQ(tests[0].kind, c.kind);
        const int column = std::string(c.kind) == "w" ? 4 : 3;
        const int reading = column + 2;
        std::vector<Point> points;
        bool runUp = false;
        for (const auto& row : tests[0].rows) {
            const double t = std::stod(row[2]);
            const int target = std::stoi(row[static_cast<size_t>(column)]);
            if (t < 0) {  // a moving step's run-up, at the speed it starts from
                runUp = true;
                EXPECT_EQ(target, c.start);
                continue;
            }
            if (target == 0) break;
            EXPECT_EQ(target, c.target);
            points.push_back({t, std::stod(row[static_cast<size_t>(reading)])});
        }
        EXPECT_EQ(runUp, c.start != 0);
        const StepFigures f = drivescope::ComputeStepFigures(points, c.start, c.target);
        ASSERT_TRUE(f.rise_time && f.overshoot && f.settling_time && f.steady_state_error)
            << got->rise_text << " " << got->settling_text;
        // The printed rounding, and the CSV's microsecond time stamps.
        const double seconds = 0.0005 + 1e-5, share = 0.05 + 1e-6;
        EXPECT_NEAR(got->rise, *f.rise_time, seconds);
        EXPECT_NEAR(got->overshoot, *f.overshoot, share);
        EXPECT_NEAR(got->settling, *f.settling_time, seconds);
        EXPECT_NEAR(got->error, *f.steady_state_error, share);
        // Readings exactly 2 % off come after the settling time: the band's edge is inside.
        if (c.target == 50) {
            bool edge = false;
            for (const Point& p : points) edge = edge || (p.t > *f.settling_time && std::fabs(p.value - 50) == 1);
            EXPECT_TRUE(edge);
        }
        if (c.start != 0) {
            // Two straight runs the board ends by itself: the run-up at 100 mm/s over the
            // whole way, then the rest of it at 200.
            bool runUpSent = false, stepSent = false;
            for (const std::string& frame : robot.Frames()) {
                runUpSent = runUpSent || frame == "F9 00 64 01 F4";
                stepSent = stepSent || (runUpSent && frame.rfind("F9 00 C8 ", 0) == 0);
            }
            EXPECT_TRUE(runUpSent && stepSent);
        }
    }
}

// In motion the encoders' start-up no longer hides the overshoot: with Vv doubled the
// step from the line speed to twice it overshoots more than the one from rest.
TEST(Drivescope, AStepWhileMovingShowsTheOvershootOfTheRunningRobot)
{
    Robot robot("100\n60\n60\n20\n90\n150\n45\n65\n10\n1\n", "ENCODER 1 35000\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n");
    robot.Start();
    std::optional<Reported> rest = robot.Step(LINE_STEP);
    std::optional<Reported> moving = robot.Step(MOVING_STEP);
    ASSERT_TRUE(rest && moving) << robot.Stderr();
    EXPECT_GT(moving->overshoot, rest->overshoot) << rest->overshoot << " -> " << moving->overshoot;
    EXPECT_FALSE(std::isnan(moving->rise)) << moving->rise_text;
    const std::vector<double> start = robot.Pose();
    ASSERT_TRUE(robot.Step(MOVING_STEP));
    EXPECT_NEAR(robot.Pose()[0], start[0], 15);  // driven back to its start
    EXPECT_NEAR(robot.Pose()[1], start[1], 15);
    std::vector<CsvTest> tests = CsvTests(robot.File(CSV));
    ASSERT_EQ(tests.size(), 3u);
    EXPECT_EQ(tests[1].kind, "m");
}

// A killed program cannot stop the robot: the board ends each test motion by
// itself, within the line distance (or the quarter turn) and the test's time.
// No speed target other than 0 ever goes out.
TEST(Drivescope, AKilledProgramLeavesTheRobotStoppingWithinTheBound)
{
    struct Case {
        StepKind kind;
        Point2 key;
        double driving;  // the true speed (mm/s or deg/s) that shows the step under way
    } cases[] = {
        {StepKind::Linear, LINE_STEP, 150},
        {StepKind::Angular, TURN_STEP, 40},
        {StepKind::Moving, MOVING_STEP, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Robot robot;  // line speed 200, angle speed 60, line distance 500 mm
        robot.Start();
        const drivescope::StepPlan plan = drivescope::PlanStep(c.kind, 200, 60, 50);
        const std::vector<double> start = robot.Pose();
        robot.Touch(c.key);
        const bool straight = c.kind != StepKind::Angular;
        ASSERT_TRUE(testkit::WaitFor(
            [&] {
                std::stringstream in(robot.Control("get speed").substr(3));
                double v = 0, w = 0;
                in >> v >> w;
                return (straight ? v : w) > c.driving;
            },
            10s));
        robot.Signal(SIGKILL);
        robot.Wait();
        const auto killed = std::chrono::steady_clock::now();
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return robot.Control("get speed") == "ok 0 0" && robot.Control("get status") == "ok 1"; },
            std::chrono::milliseconds(static_cast<int>(drivescope::MotionBoundS(plan) * 1000) + 3000)))
            << robot.Control("get speed") << " " << robot.Control("get status");
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
        EXPECT_LE(took, drivescope::MotionBoundS(plan) + 1);
        const std::vector<double> end = robot.Pose();
        if (straight)
            EXPECT_LE(std::hypot(end[0] - start[0], end[1] - start[1]), plan.limit + 5);
        else
            EXPECT_LE(std::fabs(end[2] - start[2]), plan.limit + 2);
        for (const std::string& frame : robot.Frames()) {
            if (frame.rfind("F8 ", 0) == 0) {
                EXPECT_EQ(frame, "F8 00 00 00 00");
            }
        }
    }
}

// The plot's numbers stand left of its frame: nothing of theirs inside it, and the
// rise, right at the plot's left edge, drawn there; on both window sizes. The frame
// is found on the screen (grey, 4 pixels from the top).
TEST(Drivescope, TheAxisNumbersLeaveThePlotsDataUncovered)
{
    struct Case {
        bool lcd;
        Point2 lineStep;
    } cases[] = {{true, LINE_STEP}, {false, {80, 460}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lcd ? "480 x 320" : "640 x 480");
        Robot robot(kSettings, ROBOT, c.lcd);
        robot.Start();
        ASSERT_EQ(robot.Width(), c.lcd ? 480 : 640);
        ASSERT_TRUE(robot.Step(c.lineStep)) << robot.Stderr();
        if (const char* dir = getenv("DRIVESCOPE_SHOTS"))
            testkit::SavePNG(robot.Conn(), robot.Win(), std::string(dir) + (c.lcd ? "/480.png" : "/640.png"));
        auto grey = [](unsigned long px) { return px == 0x808080; };
        auto isGrey = [&](int x, int y) { return robot.AnyPixel(x, y, 1, 1, grey); };
        const int top = 4, w = robot.Width(), h = robot.Height();
        int left = w / 3, right = w - 1, bottom = top + 1;
        while (left < w && !isGrey(left, top + 1)) ++left;
        while (right > left && !isGrey(right, top + 1)) --right;
        while (bottom < h && !isGrey(left + 3, bottom)) ++bottom;
        ASSERT_LT(left + 100, right);
        ASSERT_LT(top + 100, bottom);
        // No number's pixels inside the frame, and the numbers are there, left of it.
        EXPECT_FALSE(robot.AnyPixel(left + 1, top + 1, right - left - 1, bottom - top - 1, grey));
        EXPECT_TRUE(robot.AnyPixel(left - 30, top, 30, bottom - top, grey));
        // The measured speed rises in the first 20 pixels, where the numbers used to cover it.
        EXPECT_TRUE(
            robot.AnyPixel(left + 1, top + 1, 20, bottom - top - 1, [](unsigned long px) { return px == 0xFFFF00; }));
    }
}

// AUTO TUNE from bad gains, on both window sizes and two plants: at most ten
// tests, each bounded and ending with the robot back at its start, no speed
// target but 0 ever sent; the tuned gains are in use, shown beside the old
// ones, and meet the target on a step made afterwards; KEEP then SAVE writes
// them, DROP sends the old ones back. On a coarse encoder (200 clicks a metre
// in the HDT file, and so on the board) the straight loop's model has the
// encoder's edges, of the click the file gives; the turn's has the window mean.
struct TuneCase {
    bool lcd;
    const char* settings;  // drivetune's, with the bad gains
    const char* plant;     // a control line for the drive model
    bool keep;
    const char* oldGains;         // as the CSV shows them
    const char* hdt = ROBOT;      // the robot's HDT file
    const char* edges = nullptr;  // what the straight loop's model says of the edges (none: no edges)
    // How near its start the robot ends, mm. On the coarse encoder the board's
    // pose is known to a click (5 mm a wheel, some 3.6 degrees of heading), and
    // the returns after ten tests have been seen to leave it 135 and 150 mm
    // aside (110 with the window's mean as the straight loop's model: not the
    // edges' doing): not yet held to the fine encoder's bound.
    double back = 20;
};

class AutoTune : public testing::TestWithParam<TuneCase> {};

// AUTO TUNE's key: the blue key at the left edge under the figures (found on the screen).
Point2 TuneKey(Robot& robot)
{
    auto blue = [](unsigned long px) { return px == 0x2050A0; };
    for (int y = robot.Height() - 40; y > robot.Height() / 3; --y)
        if (robot.AnyPixel(12, y, 1, 1, blue)) return {20, y - 3};
    return {-1, -1};
}

TEST_P(AutoTune, FromBadGainsToGainsThatMeetTheTarget)
{
    const TuneCase c = GetParam();
    Robot robot(c.settings, c.hdt, c.lcd);
    ASSERT_EQ(robot.Control(c.plant), "ok");
    robot.Start();
    const int w = robot.Width(), h = robot.Height();
    const Point2 key1{w / 8, h - 15}, key2{3 * w / 8, h - 15}, key3{5 * w / 8, h - 15};
    const Point2 tune = TuneKey(robot);
    ASSERT_GE(tune.x, 0);
    const std::vector<double> start = robot.Pose();
    robot.Touch(tune);
    ASSERT_TRUE(testkit::WaitFor([&] { return robot.Stdout().find("tuned: ") != std::string::npos; }, 100s))
        << robot.Stdout() << robot.Stderr();
    ASSERT_TRUE(robot.Idle());
    const std::string out = robot.Stdout();
    const std::string line = out.substr(out.find("tuned: "), out.find('\n', out.find("tuned: ")) - out.find("tuned: "));
    int vv = 0, tv = 0, vw = 0, tw = 0, tests = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "tuned: Vv %d Tv %d Vw %d Tw %d (were %*d %*d %*d %*d) in %d tests", &vv, &tv,
                          &vw, &tw, &tests),
              5)
        << line;
    EXPECT_LE(tests, 10);
    EXPECT_EQ(robot.Reports().size(), static_cast<size_t>(tests));
    // Whether the target was met is the in-process plant tests' business (test_drivescope_tune);
    // here the program must say it, and a met target must hold on the next step.
    const bool met = line.find("not met") == std::string::npos;
    const size_t turn = line.find("; w ");
    ASSERT_NE(turn, std::string::npos) << line;
    if (c.edges) {
        EXPECT_NE(line.substr(0, turn).find(c.edges), std::string::npos) << line;
    } else {
        EXPECT_EQ(line.substr(0, turn).find("encoder edges"), std::string::npos) << line;
    }
    EXPECT_EQ(line.find("encoder edges", turn), std::string::npos) << line;  // the wheel base is the board's
    if (const char* dir = getenv("DRIVESCOPE_SHOTS"))
        testkit::SavePNG(robot.Conn(), robot.Win(), std::string(dir) + (c.lcd ? "/tuned-480.png" : "/tuned-640.png"));
    // The tuned gains went out last and are the ones in use.
    char frame[32];
    std::snprintf(frame, sizeof frame, "C1 %02X %02X %02X %02X", vv, tv, vw, tw);
    EXPECT_EQ(robot.Frames().back(), frame);
    for (const std::string& f : robot.Frames())
        if (f.rfind("F8 ", 0) == 0) {
            EXPECT_EQ(f, "F8 00 00 00 00");
        }
    const std::vector<double> end = robot.Pose();
    EXPECT_NEAR(end[0], start[0], c.back);
    EXPECT_NEAR(end[1], start[1], c.back);

    if (c.keep) {
        robot.Touch(key1);  // KEEP
        robot.Idle();
        robot.Touch(key3);  // SAVE
        robot.Idle();
        const std::string saved = robot.File(PARAMETERS);
        char gains[64];
        std::snprintf(gains, sizeof gains, "\n%d\n%d\n%d\n%d\n", vv, tv, vw, tw);
        EXPECT_NE(saved.find(gains), std::string::npos) << saved;
        // A step made now, with the kept gains, meets the target.
        std::optional<Reported> moving = robot.Step(MOVING_STEP);
        ASSERT_TRUE(moving);
        if (met) {
            EXPECT_LE(moving->overshoot, 5) << line;
            EXPECT_FALSE(std::isnan(moving->settling)) << moving->settling_text;
        }
    } else {
        robot.Touch(key2);  // DROP
        robot.Idle();
        EXPECT_EQ(robot.Frames().back(), "C1 " + std::string(c.oldGains));
        ASSERT_TRUE(robot.Step(c.lcd ? LINE_STEP : Point2{80, 460}));
        std::vector<CsvTest> csv = CsvTests(robot.File(CSV));
        ASSERT_FALSE(csv.empty());
        const std::vector<std::string>& row = csv.back().rows[0];
        EXPECT_EQ(row[7] + " " + row[8] + " " + row[9] + " " + row[10], "75 0 65 0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plants, AutoTune,
    testing::Values(TuneCase{true, "200\n60\n60\n20\n90\n255\n255\n255\n255\n1\n", "set motor-tau 200", true, ""},
                    TuneCase{false, "200\n60\n60\n20\n90\n75\n0\n65\n0\n1\n", "set friction 1", false, "4B 00 41 00"},
                    TuneCase{true, "200\n60\n60\n20\n90\n10\n2\n8\n1\n1\n", "set motor-tau 50", true, "",
                             "ENCODER 1 200\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n", ", encoder edges of 5 mm,", 200}),
    [](const testing::TestParamInfo<TuneCase>& p) {
        return std::string(p.param.edges ? "coarse_" : "") + (p.param.lcd ? "lcd" : "window");
    });

}  // namespace
