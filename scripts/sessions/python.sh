# Scripted session of a Python example, sourced by scripts/session.sh (which
# gives board, xs, $root, $shots, $prog, $program): GO (soft key 1), the
# robot's pose once a second for eight seconds, a screenshot, then END (soft
# key 4) until the program has ended. The window is 640 x 480.
name=$(basename "$program" .py)
xs sleep 500 touch 80 470
for i in 1 2 3 4 5 6 7 8; do
  board "get pose"; echo "  robot pose after ${i} s (x y heading): $(tail -n 1 "$root/boardsim.out")"
  sleep 0.8
done
xs shot "$shots/python-$name.png"
for i in 1 2 3; do
  kill -0 "$prog" 2>/dev/null || break
  xs touch 560 470 sleep 1000 || true
done
status=0
wait "$prog" || status=$?
echo "$program ended with status $status; its output:"
sed 's/^/    /' "$root/program.out"
