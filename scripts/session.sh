#!/bin/sh
# scripts/session.sh PROGRAM [ARGS...]: the simulated board and PROGRAM against it
# (build first; scripts/run.sh does both).
#
# With a display that answers, PROGRAM opens its window there. Without one, a
# virtual X server runs the scripted session scripts/sessions/PROGRAM.sh and
# its screenshots land in screenshots/.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
program=$1
shift
bin=$top/build/bin
root=$(mktemp -d /tmp/talvik-session-XXXXXX)
fifo=$root/boardsim.control
mkfifo "$fifo"
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$bin/boardsim" --sysroot "$root" <"$fifo" >"$root/boardsim.out" 2>&1 &
pids="$pids $!"
exec 3>"$fifo"  # hold the control line open: each `echo ... > FIFO` adds a command
i=0
until grep -q '^ready' "$root/boardsim.out" 2>/dev/null; do
  i=$((i + 1))
  if [ $i -gt 100 ]; then echo "boardsim did not start:" >&2; cat "$root/boardsim.out" >&2; exit 1; fi
  sleep 0.1
done
mkdir -p "$root/home/pi/usr/software/control"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "The simulated board is running. Move the simulated robot from another terminal, e.g."
  echo "    echo 'place 1610 1000 0' > $fifo      # x y heading: the front sensor 300 mm from the wall"
  echo "    echo 'get pose' > $fifo; tail -n 1 $root/boardsim.out"
  echo "Starting $program (close its window or use its EXIT key to end)."
  TALVIK_ROOT="$root" "$bin/$program" "$@" || true
  exit 0
fi

echo "No display: running a scripted $program session on a virtual X server."
shots=$top/screenshots
mkdir -p "$shots"
exec 4>"$root/displayfd"
Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids="$pids $!"
i=0
until [ -s "$root/displayfd" ]; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
DISPLAY=:$(head -n 1 "$root/displayfd")
export DISPLAY

board() { echo "$*" >&3; sleep 0.2; }
xs() { "$bin/xscript" wait "$@"; }
mkdir -p "$root/work"
# A scripted session may lay out settings of its own before the program starts.
if [ -f "$top/scripts/sessions/$program.setup.sh" ]; then
  # shellcheck source=/dev/null
  . "$top/scripts/sessions/$program.setup.sh"
fi
(cd "$root/work" && TALVIK_ROOT="$root" exec "$bin/$program" "$@" >"$root/program.out" 2>&1) &
prog=$!
pids="$pids $prog"
# shellcheck source=/dev/null
. "$top/scripts/sessions/$program.sh"
echo "Screenshots:"
ls -1 "$shots"/"$program"-*.png 2>/dev/null | sed 's/^/    /'
