// The simulated room's geometry, in-process: each sensor's beam of three rays
// against the room's walls, boxes and free walls at known distances and
// angles, the body's penetration (the stall rule), and the scene the picture
// is drawn from, compared as a value.
#include <gtest/gtest.h>

#include "geometry.h"
#include "picture.h"
#include "sim_steps.h"

#include <cmath>

namespace {

using namespace boardsim;

struct RayCase {
    const char* name;
    Furniture furniture;
    Pose pose;  // heading in degrees here
    int sensor;
    double distance;
};

TEST(SimRays, EachBeamMeasuresTheNearestSurfaceAnyOfItsRaysMeets)
{
    const double cone = kPsdCone;
    const RayCase cases[] = {
        {"front to the far wall", {}, {1000, 1000, 0}, 2, 1000 - kRobotRadius},
        {"left to the top wall", {}, {1000, 700, 0}, 1, 1300 - kRobotRadius},
        {"right to the bottom wall", {}, {1000, 700, 0}, 3, 700 - kRobotRadius},
        {"front to a box", {{{1500, 900, 1600, 1100}}, {}}, {1000, 1000, 0}, 2, 500 - kRobotRadius},
        {"front to a free wall", {{}, {{{1400, 0}, {1400, 2000}}}}, {1000, 1000, 0}, 2, 400 - kRobotRadius - 5},
        {"front to a free line", {{}, {{{1400, 0}, {1400, 2000}, 0}}}, {1000, 1000, 0}, 2, 400 - kRobotRadius},
        // Turned 30 degrees off the wall's normal: the edge ray nearest the normal reads d / cos(30 - 2 deg).
        {"turned 30 degrees",
         {},
         {1000, 1000, 30},
         2,
         (1000 - kRobotRadius * std::cos(Radians(30))) / std::cos(Radians(30) - cone)},
        // A box corner just inside the beam's edge is seen before the wall behind it.
        {"box edge in the beam", {{{1200, 1002, 1300, 1500}}, {}}, {1000, 1000, 0}, 2, 110 / std::cos(cone)},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Room room{2000, 2000, c.furniture};
        PsdRay ray = PsdRayAt(room, Pose{c.pose.x, c.pose.y, Radians(c.pose.heading)}, c.sensor);
        EXPECT_NEAR(ray.distance, c.distance, 1e-6);
        EXPECT_NEAR(std::hypot(ray.to.x - ray.from.x, ray.to.y - ray.from.y), ray.distance, 1e-6);
    }
}

TEST(SimRays, RayFromInsideABoxOrOutsideTheRoomIsZero)
{
    const Furniture f{{{100, 100, 300, 300}}, {}};
    const Room room{2000, 2000, f};
    EXPECT_EQ(RayLength(room, Point{200, 200}, 0), 0);
    EXPECT_EQ(RayLength(room, Point{-1, 500}, 0), 0);
    EXPECT_NEAR(RayLength(room, Point{500, 200}, kPi), 200, 1e-9);  // back onto the box's side
}

TEST(SimRays, BodyPenetrationIsZeroOnlyWhenTheBodyStandsClear)
{
    const Furniture f{{{1000, 0, 1100, 500}}, {{{0, 1500}, {2000, 1500}}}};
    const Room room{2000, 2000, f};
    EXPECT_EQ(BodyPenetration(room, 500, 1000), 0);
    EXPECT_NEAR(BodyPenetration(room, 50, 1000), kRobotRadius - 50, 1e-9);   // the room's wall
    EXPECT_NEAR(BodyPenetration(room, 950, 250), kRobotRadius - 50, 1e-9);   // the box's side
    EXPECT_NEAR(BodyPenetration(room, 500, 1450), kRobotRadius - 45, 1e-9);  // the free wall, 10 mm thick
    EXPECT_NEAR(SegmentDistance(Point{0, 0}, Point{3, -5}, Point{3, 5}), 3, 1e-12);
}

TEST(SimScene, ScenesCompareAsTheSamePictureAtTheResolutionItShows)
{
    Board b = simsteps::Started();
    const Scene before = SceneNow(b);
    EXPECT_EQ(SceneNow(b), before);
    simsteps::Step(b, 500);  // only the clock runs
    EXPECT_EQ(SceneNow(b), before);
    ASSERT_EQ(simsteps::Control(b, "place 1000.1 1000 0"), "ok");  // less than the picture shows
    b.trail = Trail{};                                             // ... the place's fresh path aside
    Board same = simsteps::Started();
    same.trail = Trail{};
    EXPECT_EQ(SceneNow(b), SceneNow(same));
    for (const char* line : {"place 1005 1000 0", "box 100 100 200 200", "psd 2 1234", "mode silent", "hangup 1000"}) {
        SCOPED_TRACE(line);
        Board changed = simsteps::Started();
        Scene was = SceneNow(changed);
        ASSERT_EQ(simsteps::Control(changed, line), "ok");
        EXPECT_NE(SceneNow(changed), was);
    }
}

}  // namespace
