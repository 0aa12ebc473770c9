// The simulated board's drive, driven through the library's v-omega calls over
// the real pseudo-terminal in a world that only the test's `step` moves: the
// closed loop against what theory predicts, the gain cases, open loop, the
// measured speeds and the odometry, where manoeuvres end, the trace and its
// seed. The model and its constants: docs/boardsim.md.
#include <gtest/gtest.h>  // first: X11's None macro would break it

#include "boardsim_child.h"
#include "serial.h"
#include "testkit.h"
#include "vomega.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The default constants of the model, as docs/boardsim.md gives them.
constexpr double MOTOR_GAIN = 60;   // mm/s per V
constexpr double MOTOR_TAU = 0.2;   // s
constexpr double WHEEL_BASE = 160;  // mm
constexpr double VOLTAGE_LIMIT = 12;
constexpr double STEP_AT = 0.1;  // s; when a test sets its speed target

// A robot with the default gains in its HDT file (VWInit sends them).
constexpr const char* ROBOT = "ENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";

struct Row {
    double time, vTarget, wTarget, v, w, vMeasured, wMeasured, left, right;
    int status;
};

// The figures of a step response, from the trace's rows after the step.
struct Figures {
    double overshoot = 0;  // % of the target
    double rise = -1;      // s from 10 % to 90 %; -1: never reached 90 %
    double settle = 0;     // s after the step until it stays within 2 %
    double final = 0;      // mean of the last 0.3 s
    double volts = 0;      // the largest motor voltage
    int crossings = 0;     // times the error changed sign (outside the 2 % band)
};

Figures StepFigures(const std::vector<Row>& rows, double Row::*column, double target)
{
    Figures f;
    double peak = 0;
    double t10 = -1;
    double t90 = -1;
    double sum = 0;
    int count = 0;
    int side = 0;
    const double end = rows.back().time;
    for (const Row& r : rows) {
        if (r.time < STEP_AT) continue;
        double x = r.*column;
        double t = r.time - STEP_AT;
        peak = std::max(peak, x / target);
        if (t10 < 0 && x >= 0.1 * target) t10 = t;
        if (t90 < 0 && x >= 0.9 * target) t90 = t;
        double error = (x - target) / target;
        if (std::fabs(error) > 0.02) {
            f.settle = t;
            int s = error > 0 ? 1 : -1;
            if (side != 0 && s != side) ++f.crossings;
            side = s;
        }
        if (r.time > end - 0.3) {
            sum += x;
            ++count;
        }
        f.volts = std::max({f.volts, std::fabs(r.left), std::fabs(r.right)});
    }
    f.overshoot = std::max(0.0, (peak - 1) * 100);
    if (t10 >= 0 && t90 >= 0) f.rise = t90 - t10;
    f.final = count > 0 ? sum / count : 0;
    return f;
}

using testkit::Numbers;

// One board with its trace, a world that stands still unless stepped, and the library on the line.
class Drive {
  public:
    explicit Drive(const std::string& hdt = ROBOT, const std::vector<std::string>& more = {})
        : board_(root_, Options(root_, hdt, more))
    {
        EXPECT_TRUE(board_.Ready());
        // Each board has a root of its own: the library looks for its device anew.
        SERClose(1);
        SERPathInit = 0;
        VWInitialised = 0;
        EXPECT_EQ(VWInit(), 0);
    }
    ~Drive() { SERClose(1); }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;
    std::string Control(const std::string& line) { return board_.Control(line); }
    void Step(int ms) { EXPECT_EQ(board_.Control("step " + std::to_string(ms)), "ok"); }
    // The gains (none: as they are), STEP_AT s of rest, then the targets for `ms`: the trace.
    std::vector<Row> StepResponse(const int* gains, int v, int w, int ms = 1500)
    {
        if (gains != nullptr) {
            EXPECT_EQ(VWControl(gains[0], gains[1], gains[2], gains[3]), 0);
        }
        Step(static_cast<int>(STEP_AT * 1000));
        EXPECT_EQ(VWSetSpeed(v, w), 0);
        Step(ms);
        return Trace();
    }
    std::vector<Row> Trace() const
    {
        std::vector<Row> rows;
        std::istringstream in(testkit::ReadFile(TracePath()));
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(
            line,
            "time,v_target,omega_target,v,omega,v_measured,omega_measured,left_volts,right_volts,status,x,y,heading");
        while (std::getline(in, line)) {
            Row r{};
            char comma = 0;
            std::istringstream f(line);
            f >> r.time >> comma >> r.vTarget >> comma >> r.wTarget >> comma >> r.v >> comma >> r.w >> comma >>
                r.vMeasured >> comma >> r.wMeasured >> comma >> r.left >> comma >> r.right >> comma >> r.status;
            if (f) rows.push_back(r);
        }
        return rows;
    }
    std::string TracePath() const { return root_.Path("/trace.csv"); }
    // Steps the world until the manoeuvre sent last is no longer running; its status.
    int Finish(int limitMs = 20000)
    {
        for (int t = 0; t < limitMs; t += 20) {
            Step(20);
            int status = VWDone();
            if (status != 0) return status;
        }
        return 0;
    }

  private:
    static testkit::BoardSim::Options Options(const testkit::TempRoot& root, const std::string& hdt,
                                              const std::vector<std::string>& more)
    {
        testkit::BoardSim::Options o;
        o.hdtExtra = hdt;
        o.args = {"--time-scale", "0", "--trace", root.Path("/trace.csv"), "--trace-period", "1"};
        o.args.insert(o.args.end(), more.begin(), more.end());
        return o;
    }
    testkit::TempRoot root_;
    testkit::BoardSim board_;
};

constexpr int kDefaultGains[4] = {75, 45, 65, 10};

}  // namespace

TEST(BoardSimDrive, POnlyLeavesTheSteadyStateErrorOfItsLoopGain)
{
    // A P controller on a first-order plant settles at L / (1 + L) of its target, L the loop
    // gain: Vv / 1500 V per mm/s times 60 mm/s per V (Vv / 25); Vw / 15 V per rad/s times
    // 2 x 60 / 160 rad/s per V.
    struct Case {
        int gains[4];
        int v, w;  // mm/s, degrees/s
        double loop;
    } cases[] = {
        {{25, 0, 65, 10}, 50, 0, 25.0 / 1500 * MOTOR_GAIN},
        {{75, 0, 65, 10}, 50, 0, 75.0 / 1500 * MOTOR_GAIN},
        {{75, 0, 65, 10}, 150, 0, 75.0 / 1500 * MOTOR_GAIN},
        {{150, 0, 65, 10}, 50, 0, 150.0 / 1500 * MOTOR_GAIN},
        {{75, 45, 65, 0}, 0, 90, 65.0 / 15 * 2 * MOTOR_GAIN / WHEEL_BASE},
        {{75, 45, 30, 0}, 0, 45, 30.0 / 15 * 2 * MOTOR_GAIN / WHEEL_BASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Vv " << c.gains[0] << " Vw " << c.gains[2] << " v " << c.v << " w " << c.w);
        Drive drive;
        std::vector<Row> rows = drive.StepResponse(c.gains, c.v, c.w);
        // The target as the board has it (the wire carries hundredths of a radian).
        double target = c.v != 0 ? rows.back().vTarget : rows.back().wTarget;
        Figures f = StepFigures(rows, c.v != 0 ? &Row::v : &Row::w, target);
        double predicted = target * c.loop / (1 + c.loop);
        EXPECT_NEAR(f.final, predicted, 0.02 * target) << "loop gain " << c.loop;
        EXPECT_GT(std::fabs(target - f.final), 0.1 * target) << "an error remains";
    }
}

TEST(BoardSimDrive, DefaultGainsAreWellDampedAndSettleInTheDocumentedTime)
{
    // docs/boardsim.md: under 5 % overshoot, 10-90 % rise under 0.15 s, within 2 % after 0.2 s,
    // for linear steps of 50 to 200 mm/s and turning steps of 45 and 90 degrees/s.
    struct Case {
        int v, w;
    } cases[] = {{50, 0}, {100, 0}, {200, 0}, {0, 45}, {0, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v " << c.v << " w " << c.w);
        Drive drive;
        std::vector<Row> rows = drive.StepResponse(kDefaultGains, c.v, c.w);
        double target = c.v != 0 ? rows.back().vTarget : rows.back().wTarget;
        for (double Row::*column : {c.v != 0 ? &Row::v : &Row::w, c.v != 0 ? &Row::vMeasured : &Row::wMeasured}) {
            Figures f = StepFigures(rows, column, target);
            EXPECT_LT(f.overshoot, 5);
            EXPECT_GT(f.rise, 0);
            EXPECT_LT(f.rise, 0.15);
            EXPECT_LT(f.settle, 0.2);
            EXPECT_NEAR(f.final, target, 0.01 * target);
        }
    }
}

TEST(BoardSimDrive, TheGainsActTheWayATunerExpects)
{
    struct Case {
        const char* what;
        int gains[4];
        int v, w;
    };
    const Case linear[] = {
        {"default", {75, 45, 65, 10}, 50, 0}, {"Vv doubled", {150, 45, 65, 10}, 50, 0},
        {"Tv 0", {75, 0, 65, 10}, 50, 0},     {"far too high", {255, 255, 65, 10}, 100, 0},
        {"all 0", {0, 0, 0, 0}, 50, 0},
    };
    const Case turning[] = {
        {"default", {75, 45, 65, 10}, 0, 45}, {"Vw doubled", {75, 45, 130, 10}, 0, 45},
        {"Tw 0", {75, 45, 65, 0}, 0, 45},     {"far too high", {75, 45, 255, 255}, 0, 90},
        {"all 0", {0, 0, 0, 0}, 0, 45},
    };
    for (const Case* cases : {linear, turning}) {
        std::vector<Figures> f;
        for (int i = 0; i < 5; ++i) {
            const Case& c = cases[i];
            Drive drive;
            std::vector<Row> rows = drive.StepResponse(c.gains, c.v, c.w);
            double target = c.v != 0 ? rows.back().vTarget : rows.back().wTarget;
            f.push_back(StepFigures(rows, c.v != 0 ? &Row::v : &Row::w, target));
            f.back().final /= target;
            if (i == 4) {
                EXPECT_EQ(drive.Control("get pose"), "ok 1000 1000 0") << "all 0: nothing moves";
            }
        }
        SCOPED_TRACE(cases[0].w != 0 ? "turning" : "linear");
        EXPECT_LT(f[0].overshoot, 5);
        EXPECT_GT(f[1].overshoot, f[0].overshoot + 10) << "doubling the proportional gain: visibly more overshoot";
        EXPECT_NEAR(f[0].final, 1, 0.01);
        EXPECT_LT(f[2].final, 0.85) << "no integral part: a steady-state error";
        EXPECT_TRUE(f[3].volts >= VOLTAGE_LIMIT - 1e-6 || f[3].crossings >= 4)
            << "far too high: saturates (" << f[3].volts << " V) or oscillates (" << f[3].crossings << ")";
        EXPECT_GT(f[3].overshoot, 2 * f[1].overshoot / 3);
        EXPECT_EQ(f[4].final, 0);
        EXPECT_EQ(f[4].volts, 0);
    }
}

TEST(BoardSimDrive, ControllerOffDrivesTheWheelsOpenLoop)
{
    // Without a VOMEGA line the set-up switches the controllers off (0xD7).
    Drive drive("ENCODER 1 3500\nDRIVE 90 600 1 0\n");
    EXPECT_EQ(drive.Control("get control"), "ok off");
    std::vector<Row> rows = drive.StepResponse(nullptr, 50, 0, 2000);
    Figures f = StepFigures(rows, &Row::v, 50);
    // The first-order motor alone: 10-90 % in ln 9 time constants, no overshoot.
    EXPECT_NEAR(f.rise, std::log(9.0) * MOTOR_TAU, 0.03);
    EXPECT_EQ(f.overshoot, 0);
    EXPECT_NEAR(f.final, 50, 0.5);
    EXPECT_NEAR(rows.back().left, 50 / MOTOR_GAIN, 1e-3) << "the voltage a free wheel needs";

    // Friction: open loop falls short by what the friction voltage costs; the controllers make it up.
    Drive rough("ENCODER 1 3500\nDRIVE 90 600 1 0\n");
    ASSERT_EQ(rough.Control("set friction 0.3"), "ok");
    f = StepFigures(rough.StepResponse(nullptr, 50, 0, 2000), &Row::v, 50);
    EXPECT_NEAR(f.final, 50 - 0.3 * MOTOR_GAIN, 1);
    Drive tuned;
    ASSERT_EQ(tuned.Control("set friction 0.3"), "ok");
    f = StepFigures(tuned.StepResponse(kDefaultGains, 50, 0, 2000), &Row::v, 50);
    EXPECT_NEAR(f.final, 50, 0.5);
}

TEST(BoardSimDrive, TheBoardReportsWhatItsEncodersMeasure)
{
    Drive drive;
    int v = -1;
    int w = -1;
    ASSERT_EQ(VWSetSpeed(-100, -45), 0);
    drive.Step(30);
    std::vector<long> truth = Numbers(drive.Control("get speed"));
    std::vector<long> measured = Numbers(drive.Control("get measured"));
    ASSERT_EQ(truth.size(), 2u);
    ASSERT_EQ(measured.size(), 2u);
    EXPECT_LT(truth[0], 0);
    EXPECT_GT(measured[0], truth[0]) << "the encoders lag the wheels while they speed up";
    drive.Step(1000);
    ASSERT_EQ(VWGetSpeed(&v, &w), 0);
    EXPECT_NEAR(v, -100, 1);
    EXPECT_NEAR(w, -44, 1);  // -45 degrees/s go out as -78 hundredths of a radian
    EXPECT_EQ(drive.Control("get measured"), drive.Control("get speed")) << "at a steady speed they agree";

    // The clicks value quantises: at 3500 clicks per metre a wheel at 1 mm/s turns one click in
    // 0.29 s and reads as standing; ten times the clicks see it move.
    struct Case {
        const char* encoder;
        int measured;
    } cases[] = {{"ENCODER 1 3500\n", 0}, {"ENCODER 1 35000\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        Drive slow(std::string(c.encoder) + "DRIVE 90 600 1 0\n");  // open loop: the wheel creeps at 1 mm/s
        ASSERT_EQ(VWSetSpeed(1, 0), 0);
        slow.Step(3000);
        EXPECT_EQ(slow.Control("get speed"), "ok 1 0");
        ASSERT_EQ(VWGetSpeed(&v, &w), 0);
        EXPECT_EQ(v, c.measured);
    }
}

TEST(BoardSimDrive, OdometryComesFromTheEncodersAndSlipLetsTheTruePoseDiffer)
{
    for (const char* slip : {"0", "0.2"}) {
        SCOPED_TRACE(std::string("slip ") + slip);
        Drive drive;
        ASSERT_EQ(drive.Control(std::string("set slip ") + slip), "ok");
        ASSERT_EQ(VWSetPosition(100, 200, 90), 0);
        ASSERT_EQ(VWStraight(300, 150), 0);
        ASSERT_EQ(drive.Finish(), 1);
        drive.Step(1000);
        int x = 0;
        int y = 0;
        int phi = 0;
        ASSERT_EQ(VWGetPosition(&x, &y, &phi), 0);
        // The estimate moves from where it was set, facing +y.
        EXPECT_NEAR(x, 100, 1);
        EXPECT_NEAR(y, 200 + 300, 2);
        EXPECT_NEAR(phi, 89, 1);  // 90 degrees go out as 157 and come back as 89
        std::vector<long> pose = Numbers(drive.Control("get pose"));
        ASSERT_EQ(pose.size(), 3u);
        if (std::string(slip) == "0") {
            EXPECT_NEAR(pose[0], 1000 + 300, 2) << "no slip: the robot went where the encoders say";
        } else {
            EXPECT_LT(pose[0], 1000 + 300 * 0.95) << "slip: the wheels turned further than the robot went";
            EXPECT_GT(pose[0], 1000 + 300 * 0.8 - 2);
        }
    }
}

TEST(BoardSimDrive, ManoeuvresEndAtTheirDistanceOrAngleWithStatusOne)
{
    // docs/boardsim.md: under control a manoeuvre ends within 2 mm or 1 degree of its goal.
    struct Case {
        const char* what;
        int (*run)();
        double x, y, heading;  // where the robot ends up, from the middle facing +x
    } cases[] = {
        {"straight 500 at 250", [] { return VWStraight(500, 250); }, 1500, 1000, 0},
        {"straight back 200 at 100", [] { return VWStraight(-200, 100); }, 800, 1000, 0},
        {"straight 100 at 50", [] { return VWStraight(100, 50); }, 1100, 1000, 0},
        {"turn 90 at 90", [] { return VWTurn(90, 90); }, 1000, 1000, 90},
        {"turn -90 at 45", [] { return VWTurn(-90, 45); }, 1000, 1000, -90},
        {"turn 30 at 180", [] { return VWTurn(30, 180); }, 1000, 1000, 30},
        {"quarter circle of radius 300", [] { return VWCurve(471, 90, 100); }, 1300, 1300, 90},
        {"drive to a point", [] { return VWDrive(300, -300, 150); }, 1300, 700, -90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive;
        ASSERT_EQ(c.run(), 0);
        EXPECT_EQ(VWDone(), 0);
        EXPECT_EQ(drive.Finish(), 1);
        EXPECT_EQ(VWRemain(), 0);
        drive.Step(1000);  // the wheels come to rest
        std::vector<long> pose = Numbers(drive.Control("get pose"));
        ASSERT_EQ(pose.size(), 3u);
        EXPECT_NEAR(pose[0], c.x, 2.5);
        EXPECT_NEAR(pose[1], c.y, 2.5);
        EXPECT_NEAR(pose[2], c.heading, 1);
        EXPECT_EQ(VWDone(), 1);
    }
}

TEST(BoardSimDrive, TheSameSeedGivesTheSameTrace)
{
    auto run = [](const std::string& seed) {
        Drive drive(ROBOT, {"--seed", seed});
        EXPECT_EQ(drive.Control("set slip 0.1"), "ok");
        EXPECT_EQ(VWStraight(200, 150), 0);
        drive.Step(700);
        EXPECT_EQ(VWTurn(-45, 90), 0);  // a new manoeuvre in the middle of the last
        drive.Finish();
        drive.Step(300);
        return testkit::ReadFile(drive.TracePath());
    };
    std::string first = run("7");
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 1000);
    EXPECT_EQ(run("7"), first);
    EXPECT_NE(run("8"), first) << "the slip is random";
}

TEST(BoardSimDrive, TheModelsConstantsCanBeSetAndNonsenseIsRefused)
{
    Drive drive("ENCODER 1 3500\nDRIVE 90 600 1 0\n");  // open loop shows the motor itself
    EXPECT_EQ(drive.Control("get model"),
              "ok motor-tau 200 motor-gain 60 voltage-limit 12 friction 0 wheel-base 160 control-period 20 "
              "speed-window 40 decel 500 turn-decel 360 slip 0 edge-jitter 0 start-phase 0 clicks 3500");
    for (const char* bad : {"set motor-tau 0", "set motor-tau x", "set slip 0.9", "set clicks 2.5", "set colour 1",
                            "set motor-tau", "set voltage-limit -1"})
        EXPECT_EQ(drive.Control(bad).rfind("error", 0), 0u) << bad;
    ASSERT_EQ(drive.Control("set motor-tau 50"), "ok");
    ASSERT_EQ(drive.Control("set motor-gain 100"), "ok");
    EXPECT_EQ(drive.Control("get model").find("motor-tau 50 motor-gain 100 "), 3u);
    Figures f = StepFigures(drive.StepResponse(nullptr, 50, 0, 1000), &Row::v, 50);
    EXPECT_NEAR(f.rise, std::log(9.0) * 0.05, 0.01);
    EXPECT_NEAR(drive.Trace().back().left, 50.0 / 100, 1e-3);
}
