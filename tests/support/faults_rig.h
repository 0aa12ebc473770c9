// faults_rig.h - the fault tests' robot: the program rig on a 480 x 320
// window with the drive's HDT lines, the frames the tests expect of it and
// the places of drivetune's keys.
// Depends on: testkit::ProgramRig.
#pragma once

#include <gtest/gtest.h>  // first: X11's None macro would break it

#include <X11/Xlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "program_rig.h"

namespace faults {

using namespace std::chrono_literals;
using FrameList = std::vector<std::string>;

inline constexpr const char* ROBOT = "SOLVEN 0 14\nENCODER 1 3500\nDRIVE 90 600 1 0\nVOMEGA 75 65 45 10\n";
inline constexpr const char* HDT_CONTROL = "C1 4B 2D 41 0A";  // VOMEGA above, also drivetune's defaults
inline constexpr const char* SETUP = "F7 0D AC 00 5A 02 58 02";
inline constexpr const char* STOP = "F9 00 00 00 00";
inline constexpr const char* kControlDir = testkit::ProgramRig::kControlDir;
inline constexpr const char* PARAMETERS = "/home/pi/usr/software/control/PID_tuning.parameters.txt";
inline constexpr const char* LOG = "/home/pi/usr/software/control/PID_tuning.log";
inline constexpr const char* WORK = testkit::ProgramRig::WORK;  // rangecal's working folder under the root

using testkit::Point;
// drivetune's keys on the 480 x 320 window; soft keys serve rangecal too.
inline constexpr Point SOFT_KEY[4] = {{60, 312}, {180, 312}, {300, 312}, {420, 312}};
inline constexpr Point VV_PLUS{400, 170}, TW_MINUS{50, 230}, NOTHING{50, 130};

// The fault tests' robot: the rig with the HDT file above. Start waits for the
// soft keys (a failed start is a failed test); SoftKey(k) touches key k.
class Rig : public testkit::ProgramRig {
  public:
    Rig() : Rig(Options{ROBOT, {}, true, true, ""}) {}
    explicit Rig(const Options& options) : testkit::ProgramRig(options) {}
    void Start(const std::string& program) { ASSERT_TRUE(ProgramRig::Start(program)) << Stderr(); }
    void SoftKey(int k) { Touch(SOFT_KEY[k]); }
    // drivetune started with the HDT's controller values: its first frame.
    void StartDrivetune()
    {
        ASSERT_NO_FATAL_FAILURE(Start("drivetune"));
        ASSERT_EQ(NewFrames(1), FrameList{HDT_CONTROL});
    }
    int Wait() { return ProgramRig::Wait(40s); }
};

}  // namespace faults
