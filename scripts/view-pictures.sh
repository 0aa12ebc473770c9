#!/bin/sh
# scripts/view-pictures.sh: the README's two pictures of boardsim's view, made
# on a virtual X server: drivetune's STRAIGHT, TURN and CURVE driven with real
# touches against boardsim --view in a furnished room; a screenshot of the
# view (docs/images/boardsim-view.png) and its SVG snapshot
# (docs/images/boardsim-drivetune.svg). Build first (scripts/run.sh does).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
bin=$top/build/bin
root=$(mktemp -d /tmp/talvik-view-XXXXXX)
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  for p in $pids; do wait "$p" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=scripts/xvfb.sh
. "$top/scripts/xvfb.sh"
start_xvfb 1920x1080

svg=$top/docs/images/boardsim-drivetune.svg
rm -f "$svg"
cat >"$root/room.world" <<'WORLD'
# The drivetune test room: the robot starts facing a box, a partition beside it.
room 2400 1600
box 1900 300 2100 700
box 200 1250 500 1400
wall 1200 1450 2400 1450
robot 400 400 0
WORLD
fifo=$root/boardsim.control
mkfifo "$fifo"
"$bin/boardsim" --sysroot "$root" --world "$root/room.world" --view \
  --snapshot-on-exit "$svg" <"$fifo" >"$root/boardsim.out" 2>&1 &
pids="$pids $!"
exec 3>"$fifo"
i=0
until grep -q '^ready' "$root/boardsim.out" 2>/dev/null; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "boardsim did not start:" >&2; cat "$root/boardsim.out" >&2; exit 1; }
  sleep 0.1
done
mkdir -p "$root/home/pi/usr/software/control" "$root/work"
# drivetune's settings: 200 mm/s, 180 deg/s, straight 600 mm, curve 800 mm, turn angle 26
# (TURN turns 26 x 31.4 / 1.8 = 453 degrees, CURVE bends 45), the default gains, step 1.
printf '%s\n' 200 180 60 80 26 75 45 65 10 1 >"$root/home/pi/usr/software/control/PID_tuning.parameters.txt"
(cd "$root/work" && TALVIK_ROOT="$root" exec "$bin/drivetune" >"$root/drivetune.out" 2>&1) &
pids="$pids $!"

bar=465  # drivetune's soft keys on a 640 x 480 window: STRAIGHT, TURN, CURVE, EXIT
"$bin/xscript" wait sleep 500
"$bin/xscript" wait touch 80 $bar sleep 4000 touch 240 $bar sleep 3500 touch 400 $bar sleep 5500
"$bin/xscript" --title boardsim wait shot "$top/docs/images/boardsim-view.png"
"$bin/xscript" wait touch 560 $bar sleep 500 || true
echo quit >&3
wait_for=50
while [ $wait_for -gt 0 ] && ! [ -s "$svg" ]; do
  wait_for=$((wait_for - 1))
  sleep 0.1
done
echo "Written: docs/images/boardsim-view.png docs/images/boardsim-drivetune.svg"
