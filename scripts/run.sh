#!/bin/sh
# The main job: install what is needed, build, start the simulated I/O board
# and a program against it.
#
#   scripts/run.sh [rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview]   (default: rangecal)
#   scripts/run.sh examples/python/SCRIPT.py [ARGS...]                 (a Python program)
#
# With a display (DISPLAY set and answering) the program opens its window
# there and you use it with the mouse, boardsim's view of the room beside it;
# boardsim's control interface is a FIFO whose path is printed. The robot
# root (HDT file, drivetune's parameter file and log, rangecal's tables in
# work/) is kept in sim-root/ for the next run.
# Without a display, a virtual X server runs a short scripted session on a
# temporary root and saves its screenshots under screenshots/.
# Installs only what running needs (scripts/packages-run.txt).
set -eu
cd "$(dirname "$0")/.."
program=${1:-rangecal}
case "$program" in
  rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview) target=$program ;;
  *.py) target=_talvik ;;
  *) echo "usage: scripts/run.sh [rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview|SCRIPT.py]" >&2; exit 2 ;;
esac

scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target boardsim xscript "$target" >/dev/null

shift $(($# > 0 ? 1 : 0))
exec scripts/session.sh "$program" "$@"
