#!/bin/sh
# scripts/session.sh [--world FILE] [--trace FILE] [--lcd] PROGRAM [ARGS...]:
# the simulated board and PROGRAM against it (build first; scripts/run.sh does
# both). --world and --trace go to the board; --lcd gives the program the
# robot's 480 x 320 screen (a stand-in fbset that reports the LCD).
#
# With a display that answers, PROGRAM opens its window there. Its robot root
# is kept from run to run (TALVIK_SESSION_ROOT, default sim-root/ in the
# project): the HDT file with any tables pasted into it, drivetune's
# parameter file and log, and rangecal's tables in its work/ folder. Without a
# display, a virtual X server runs the scripted session
# scripts/sessions/PROGRAM.sh on a temporary root (removed at the end) and its
# screenshots land in screenshots/.
#
# The board runs in a session of its own, so that the terminal's Ctrl-C
# reaches only the program: the program stops the robot and ends, and then
# the board is ended. Every ending ends the program before the board.
# The build used is TALVIK_BUILD_DIR (default build/).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
board_options=""
lcd=0
while [ $# -gt 0 ]; do
  case "$1" in
    --world | --trace) board_options="$board_options $1 $2"; shift 2 ;;
    --lcd) lcd=1; shift ;;
    *) break ;;
  esac
done
program=$1
shift
build=${TALVIK_BUILD_DIR:-build}
case "$build" in /*) ;; *) build=$top/$build ;; esac
bin=$build/bin
# How the program starts (always in a subshell, which it replaces); a Python
# program runs with the module from the build and Debian's interpreter.
case "$program" in
  *.py) run() { PYTHONPATH="$build/python" exec /usr/bin/python3 "$top/$program" "$@"; }; session=python ;;
  *) run() { exec "$bin/$program" "$@"; }; session=$program ;;
esac
# A program with a scripted session of its own by its name (a Python example too).
name=$(basename "$program" .py)
if [ -f "$top/scripts/sessions/$name.sh" ]; then session=$name; fi
# The colour follower looks for a red box, camview shows it: without a world of the caller's, the one that has it.
case "$name" in
  colour_follower | camview) case "$board_options" in *--world*) ;; *) board_options="$board_options --world $top/sim/worlds/redbox.world" ;; esac ;;
esac
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then interactive=1; else interactive=0; fi
if [ "$interactive" = 0 ] && [ "$lcd" = 1 ]; then
  echo "scripts/session.sh: --lcd needs a display (the scripted sessions touch a 640 x 480 window)" >&2
  exit 2
fi
if [ "$interactive" = 1 ]; then
  root=${TALVIK_SESSION_ROOT:-$top/sim-root}
  mkdir -p "$root"
  root=$(cd "$root" && pwd)
else
  root=$(mktemp -d /tmp/talvik-session-XXXXXX)
fi
fifo=$root/boardsim.control
[ -p "$fifo" ] || mkfifo "$fifo"
pids=""       # further processes of the session (the virtual X server)
prog_pid=""   # the program, when it runs in the background
board_pid=""
# Ends one child by its id: SIGTERM, up to 10 s for it to end (the program
# stops the robot first), then SIGKILL.
end_child() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  i=0
  while [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; do
    i=$((i + 1))
    if [ $i -gt 100 ]; then kill -9 "$1" 2>/dev/null || true; break; fi
    sleep 0.1
  done
  wait "$1" 2>/dev/null || true
}
cleanup() {
  end_child "$prog_pid"
  end_child "$board_pid"
  for p in $pids; do end_child "$p"; done
  if [ "$interactive" = 1 ]; then
    echo "Kept in $root for the next run: the HDT file (home/pi/talvik/bin/hdt.txt),"
    echo "rangecal's tables (work/PSD_*.txt), drivetune's parameter file and log and"
    echo "drivescope's CSV (home/pi/usr/software/control/). Remove the folder to start afresh."
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# With a display, boardsim's view of the room opens beside the program. The
# board's camera (320 x 240, 30 a second) is the root's camera: --sysroot
# writes its VIDEO line into the HDT file.
view=""
if [ "$interactive" = 1 ]; then view=--view; fi
# shellcheck disable=SC2086 # words without blanks (scripts/run.sh checks)
setsid "$bin/boardsim" --sysroot "$root" --camera 320x240 $view $board_options <"$fifo" >"$root/boardsim.out" 2>&1 &
board_pid=$!
exec 3>"$fifo"  # hold the control line open: each `echo ... > FIFO` adds a command
i=0
until grep -q '^ready' "$root/boardsim.out" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then echo "boardsim did not start:" >&2; cat "$root/boardsim.out" >&2; exit 1; fi
  sleep 0.1
done
mkdir -p "$root/home/pi/usr/software/control" "$root/work"
# The robot's LCD: the display sizes its window by what fbset reports.
if [ "$lcd" = 1 ]; then
  mkdir -p "$root/lcd-bin"
  printf '#!/bin/sh\necho '"'"'mode "480x320"'"'"'\n' >"$root/lcd-bin/fbset"
  chmod +x "$root/lcd-bin/fbset"
  PATH=$root/lcd-bin:$PATH
  export PATH
fi

if [ "$interactive" = 1 ]; then
  echo "The simulated board is running. Move the simulated robot from another terminal, e.g."
  echo "    echo 'place 1610 1000 0' > $fifo      # x y heading: the front sensor 300 mm from the wall"
  echo "    echo 'get pose' > $fifo; tail -n 1 $root/boardsim.out"
  echo "Starting $program in $root/work (close its window or use its EXIT key,"
  echo "the rightmost soft key, to end); rangecal writes its table there."
  status=0
  # In the foreground: Ctrl-C reaches the program, and the shell notes it
  # only once the program has ended (then the board is ended, on exit).
  interrupted=0
  trap 'interrupted=1' INT TERM
  (cd "$root/work" && TALVIK_ROOT="$root" run "$@") || status=$?
  echo "$program ended with status $status."
  if [ "$interrupted" = 1 ]; then exit 130; fi
  exit 0
fi

echo "No display: running a scripted $program session on a virtual X server."
shots=$top/screenshots
mkdir -p "$shots"
# shellcheck source=scripts/xvfb.sh
. "$top/scripts/xvfb.sh"
start_xvfb 1024x768

board() { echo "$*" >&3; sleep 0.2; }
xs() { "$bin/xscript" wait "$@"; }
# Soft key k (1 to 4) of the 640 x 480 window as a touch: x = 160 k - 80, on the bar.
key() { echo "touch $((160 * $1 - 80)) 470"; }
# A scripted session may lay out settings of its own before the program starts.
if [ -f "$top/scripts/sessions/$program.setup.sh" ]; then
  # shellcheck source=/dev/null
  . "$top/scripts/sessions/$program.setup.sh"
fi
(cd "$root/work" && TALVIK_ROOT="$root" run "$@" >"$root/program.out" 2>&1) &
prog=$!
prog_pid=$prog
# shellcheck source=/dev/null
. "$top/scripts/sessions/$session.sh"
prog_pid=""  # the session has waited for it
echo "Screenshots:"
for shot in "$shots"/"$session"-*.png "$shots"/"$session"-*.svg "$shots"/"$session"-*.ppm; do
  if [ -e "$shot" ]; then echo "    $shot"; fi
done
