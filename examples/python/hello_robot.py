#!/usr/bin/python3
"""Hello robot: text on the display, a soft key, a sensor reading and a straight run.

    scripts/run.sh examples/python/hello_robot.py      (against the simulated board)
"""

import talvik

FRONT = 2  # the HDT file's second PSD line: the front sensor

with talvik.Robot() as robot:
    robot.lcd.clear()
    robot.lcd.print_at(0, 0, "Hello robot!")
    try:
        robot.lcd.print_at(2, 0, f"Front sensor: {robot.psd.distance(FRONT)} mm")
    except talvik.BoardError as e:
        robot.lcd.print_at(2, 0, f"No sensor reading: {e}")
    robot.lcd.menu("GO", "", "", "END")
    if robot.keys.wait(talvik.Key.KEY1 | talvik.Key.KEY4) == talvik.Key.KEY1:
        robot.lcd.print_at(4, 0, "Driving 300 mm ...")
        robot.drive.straight(300, 150)
        robot.drive.wait()
        x, y, phi = robot.drive.get_position()
        robot.lcd.print_at(5, 0, f"Arrived at x={x} y={y} phi={phi}")
        robot.lcd.menu("", "", "", "END")
        robot.keys.wait(talvik.Key.KEY4)
