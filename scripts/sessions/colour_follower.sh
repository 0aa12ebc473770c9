# Scripted session of the colour follower (C or Python), sourced by
# scripts/session.sh (which gives board, $root, $shots, $prog, $program): the
# robot's pose once a second while the follower runs (at most 35 s: it gives
# up by itself after 30), then boardsim's view of the room (SVG) and its
# camera's picture (PPM) as screenshots.
i=0
while kill -0 "$prog" 2>/dev/null && [ $i -lt 35 ]; do
  board "get pose"; echo "  robot pose after ${i} s (x y heading): $(tail -n 1 "$root/boardsim.out")"
  sleep 0.8
  i=$((i + 1))
done
kill "$prog" 2>/dev/null || true  # ends it (it stops the robot) when it ran over its time
status=0
wait "$prog" || status=$?
board "snapshot $shots/colour_follower-view.svg"
board "snapshot $shots/colour_follower-camera.ppm"
echo "$program ended with status $status; its output:"
sed 's/^/    /' "$root/program.out"
