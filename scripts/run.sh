#!/bin/sh
# The main job: install what is needed, build, start the simulated I/O board
# and a program against it.
#
#   scripts/run.sh [OPTIONS] [rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview]   (default: rangecal)
#   scripts/run.sh [OPTIONS] examples/python/SCRIPT.py [ARGS...]       (a Python program)
#   scripts/run.sh [OPTIONS] examples/colour_follower [ARGS...]        (the C colour follower)
#
# OPTIONS (before the program):
#   --world FILE   the simulated board's room (e.g. sim/worlds/corridor.world)
#   --trace FILE   the board writes its drive trace (CSV) to FILE
#   --lcd          with a display: the window is the robot's 480 x 320 screen (default 640 x 480)
#   --no-build     neither install packages nor build: use the build there is
#                  (TALVIK_BUILD_DIR, default build/)
#
# With a display (DISPLAY set and answering) the program opens its window
# there and you use it with the mouse, boardsim's view of the room beside it;
# boardsim's control interface is a FIFO whose path is printed. Ctrl-C ends
# the program first (it stops the robot), then the board. The robot root (HDT
# file, drivetune's parameter file and log, rangecal's tables in work/) is
# kept in sim-root/ (TALVIK_SESSION_ROOT) for the next run.
# Without a display, a virtual X server runs a short scripted session on a
# temporary root and saves its screenshots under screenshots/.
# Installs only what running needs (scripts/packages-run.txt).
set -eu
usage="usage: scripts/run.sh [--world FILE] [--trace FILE] [--lcd] [--no-build] [rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview|examples/colour_follower|SCRIPT.py] [ARGS...]"
here=$(pwd)
# A path given on the command line is taken from where the command was typed.
absolute() { case "$1" in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$here/$1" ;; esac; }
build=1
session_options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --world | --trace)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
      # The session takes them as one word each; a path with blanks would split.
      case "$2" in *[[:space:]]*) echo "scripts/run.sh: $1: no blanks in the path, please: $2" >&2; exit 2 ;; esac
      session_options="$session_options $1 $(absolute "$2")"
      shift 2
      ;;
    --lcd) session_options="$session_options --lcd"; shift ;;
    --no-build) build=0; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
cd "$(dirname "$0")/.."
program=${1:-rangecal}
shift $(($# > 0 ? 1 : 0))
case "$program" in
  rangecal|drivetune|drivescope|listdemo|sysinfo|imagedemo|camview) target=$program ;;
  colour_follower|examples/colour_follower|examples/colour_follower/) program=colour_follower; target=$program ;;
  *.py) target=_talvik ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

if [ "$build" = 1 ]; then
  builddir=${TALVIK_BUILD_DIR:-build}
  scripts/install-deps.sh run
  cmake -S . -B "$builddir" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$builddir" -j "$(nproc)" --target boardsim xscript "$target" >/dev/null
fi

# shellcheck disable=SC2086 # the options are words without blanks (checked above)
exec scripts/session.sh $session_options "$program" "$@"
