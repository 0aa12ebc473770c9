// board.h - the simulated I/O board as one record: the world (clock, room,
// robot pose, sensor noise), the drive, the furniture, the trail, the sensor
// curve, the protocol's state and the serial line. Every module takes the
// board (or the part it needs) by reference; nothing of it is global, so a
// test makes a Board, steps it and looks at it in-process.
//
// A new feature of the simulator adds its own record here (a member of its
// own, with its own header and source), takes `Board&` where it must see the
// rest, and is driven from WorldAdvance (things that happen each tick) or from
// the protocol and control tables (things asked for); see docs/boardsim.md.
// Depends on: world.h, drive.h, geometry.h, trail.h, curve.h, protocol.h, line.h, camera_board.h,
// sensors.h.
#pragma once

#include "camera_board.h"
#include "curve.h"
#include "drive.h"
#include "geometry.h"
#include "line.h"
#include "protocol.h"
#include "sensors.h"
#include "trail.h"
#include "world.h"

#include <functional>  // Required for: std::function
#include <string>      // Required for: std::string

namespace boardsim {

struct Board {
    World world;
    Drive drive;
    Furniture furniture;
    Trail trail;
    PsdCurve curve = TypicalCurve();  // empty: the ideal curve (no noise, no fold-back)
    Sensors sensors;
    Protocol protocol;
    Line line;
    Camera camera;  // the simulated camera's settings and its stream's port
    // `get view`'s answer from the view window, when one is built in ("closed" without).
    std::function<std::string()> viewInfo;
};

}  // namespace boardsim
