#!/usr/bin/env python3
"""Colour follower: finds a red box with the camera and drives to it, stopping
in front of it, facing it.

    scripts/run.sh --world sim/worlds/redbox.world examples/python/colour_follower.py
    python3 colour_follower.py [--seconds S]      (default 30)

Each step looks at a new 160 x 120 frame for red pixels. With none in view it
turns on the spot to search (it never drives forward without the box in view).
With the box in view it turns towards the red pixels' mean column, and once
facing it drives a short straight towards it, never further than the front
distance sensor leaves free, until the sensor reads STOP_MM. Every motion is a
manoeuvre the board ends by itself (a turn of at most 45 degrees, a straight
of at most 150 mm); each is waited for within a bound, and leaving the Robot
block stops the robot on every ending. Exit status: 0 stopped in front of the
box, 1 not found within the time.
"""

import argparse
import time

import numpy as np

import talvik

FRONT = 2          # the HDT file's second PSD: ahead
STOP_MM = 40       # the front sensor's reading to stop at (the robot's centre 130 mm from the box)
NEAR_MM = 10       # a reading this close to STOP_MM is there
MIN_RED = 12       # red pixels that make a box in view
FACING_DEG = 2     # the bearing within which the box counts as straight ahead
VIEW_DEG = 60      # the camera's field of view, across the frame
SEARCH_DEG = 30    # one turn of the search
STEP_MM = 150      # the longest straight towards the box
SPEED = 200        # mm/s
TURN_SPEED = 90    # degrees/s


def find_red(rgb: np.ndarray) -> tuple[int, float]:
    """The red pixels' count and mean column: strong red, little green and blue."""
    r, g, b = (rgb[:, :, i].astype(np.int32) for i in range(3))
    red = (r > 100) & (r > 2 * g) & (r > 2 * b)
    count = int(red.sum())
    column = float(np.nonzero(red)[1].mean()) if count else 0.0
    return count, column


def wait_done(drive, limit: float) -> None:
    """Waits for the manoeuvre to end, at most `limit` s; stops the robot when it has not."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if drive.done() or drive.stalled():
            return
        time.sleep(0.02)
    drive.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=30, help="give up after this long")
    args = parser.parse_args()

    with talvik.Robot() as robot, talvik.Camera(size=0) as camera:  # 160 x 120
        frame = np.empty((camera.height, camera.width, 3), dtype=np.uint8)
        end = time.monotonic() + args.seconds
        searched = 0
        while time.monotonic() < end:
            # The first newer frame may show the robot still on its way.
            camera.capture(out=frame)
            camera.capture(out=frame)
            count, column = find_red(frame)
            if count < MIN_RED:
                print(f"searching ({searched} degrees turned)")
                robot.drive.turn(SEARCH_DEG, TURN_SPEED)
                wait_done(robot.drive, SEARCH_DEG / TURN_SPEED + 2)
                searched += SEARCH_DEG
                continue
            searched = 0
            bearing = int((camera.width / 2 - column) / camera.width * VIEW_DEG)  # left positive
            if abs(bearing) > FACING_DEG:
                print(f"box at {bearing} degrees: turning")
                angle = max(-45, min(45, bearing))
                robot.drive.turn(angle, TURN_SPEED)
                wait_done(robot.drive, abs(angle) / TURN_SPEED + 2)
                continue
            front = robot.psd.distance(FRONT)
            if front <= STOP_MM + NEAR_MM:
                print(f"stopped in front of the box: front sensor {front} mm")
                return 0
            step = min(STEP_MM, front - STOP_MM)
            print(f"box ahead, front sensor {front} mm: {step} mm on")
            robot.drive.straight(step, SPEED)
            wait_done(robot.drive, step / SPEED + 2)
        print(f"no red box reached within {args.seconds:.0f} s")
        return 1


if __name__ == "__main__":
    raise SystemExit(main())
