#!/usr/bin/python3
"""Wall follower: keeps the robot at a set distance from the wall on its right,
with the right sensor for the distance and the front sensor to turn away from
a wall ahead.

    scripts/run.sh examples/python/wall_follower.py    (against the simulated board)
    scripts/run.sh --world sim/worlds/corridor.world examples/python/wall_follower.py
    python3 wall_follower.py [--distance MM] [--speed MM_S] [--seconds S]

The defaults (80 mm from the wall at 120 mm/s) follow the walls of the
simulated board's room and of its example worlds: the corridor world's door
leaves the robot room for 80 mm but not for 200.

END (the fourth soft key), Ctrl-C or the end of --seconds stops the robot.
"""

import argparse
import time

import talvik

LEFT, FRONT, RIGHT = 1, 2, 3  # the HDT file's PSD lines, in order
FAR = 400                     # readings beyond this (mm) mean no wall in sight
GAIN = 0.8                    # degrees/s of turn for each mm off the set distance
DAMPING = 0.5                 # degrees/s of turn for each mm/s that the distance changes
MAX_TURN = 90                 # degrees/s


def steer(right: int, front: int, distance: int, speed: int, closing: float = 0.0) -> tuple[int, int]:
    """Speed and turn rate for one step: away from a wall ahead, else hold the distance on the right.

    closing is how fast the right distance grows (mm/s): it damps the turn, so
    that the robot settles beside the wall instead of weaving along it."""
    if front < distance + 100:
        return 0, MAX_TURN                       # a wall ahead: turn left on the spot
    if right > FAR:
        return speed, 0                           # no wall in sight: straight on until one comes ahead
    turn = GAIN * (distance - right) - DAMPING * closing  # too close: turn left (positive), too far: right
    return speed, int(max(-MAX_TURN, min(MAX_TURN, turn)))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--distance", type=int, default=80,
                        help="distance to keep from the right wall, mm (the corridor world's door leaves room for 80)")
    parser.add_argument("--speed", type=int, default=120, help="forward speed, mm/s")
    parser.add_argument("--seconds", type=float, default=0, help="stop after this long (0: run until END)")
    args = parser.parse_args()

    with talvik.Robot() as robot:
        robot.lcd.clear()
        robot.lcd.print_at(0, 0, f"Wall follower: {args.distance} mm on the right")
        robot.lcd.menu("", "", "", "END")
        end = time.monotonic() + args.seconds if args.seconds > 0 else None
        last = None  # the previous right distance and when it was read
        while robot.keys.read() != talvik.Key.KEY4 and (end is None or time.monotonic() < end):
            right, front = robot.psd.distance(RIGHT), robot.psd.distance(FRONT)
            now = time.monotonic()
            closing = 0.0
            if last is not None and right <= FAR and last[0] <= FAR and now > last[1]:
                closing = (right - last[0]) / (now - last[1])
            last = (right, now)
            v, w = steer(right, front, args.distance, args.speed, closing)
            robot.drive.set_speed(v, w)
            robot.lcd.print_at(2, 0, f"right {right:4d} mm   front {front:4d} mm   ")
            robot.lcd.print_at(3, 0, f"v {v:4d} mm/s   w {w:4d} deg/s   ")
            time.sleep(0.05)
        robot.drive.stop()
        x, y, phi = robot.drive.get_position()
        print(f"stopped at x={x} y={y} phi={phi}")


if __name__ == "__main__":
    main()
