# Scripted drivescope session, sourced by scripts/session.sh (which provides
# board, xs, $root, $shots, $prog). The virtual screen has no LCD frame buffer,
# so the window is 640 x 480: soft keys along y > 445, 160 pixels each; the
# Vv "+" field is the first row's right-hand key.
bar=465
tests_done() { grep -c ' step to ' "$root/program.out" 2>/dev/null || true; }
# Waits (at most 40 s) until the program has reported `n` tests and the robot is back.
wait_tests() {
  i=0
  while [ "$(tests_done)" -lt "$1" ]; do
    i=$((i + 1)); [ $i -gt 400 ] && { echo "no test result" >&2; return 1; }
    sleep 0.1
  done
  sleep 4  # the robot drives back to where the test began
}
xs sleep 500 shot "$shots/drivescope-1-start.png"
echo "LINE STEP with the default gains (Vv 75, Tv 45)"
xs touch 80 $bar
wait_tests 1
xs shot "$shots/drivescope-2-default.png"
echo "Vv + (75 -> 150), then LINE STEP again: the new test beside the previous one"
xs touch 140 19 sleep 300 touch 80 $bar
wait_tests 2
xs shot "$shots/drivescope-3-raised-vv.png"
echo "TURN STEP"
xs touch 240 $bar
wait_tests 3
xs shot "$shots/drivescope-4-turn.png"
echo "MOVING STEP: from the line speed to twice it"
xs touch 210 148
wait_tests 4
xs shot "$shots/drivescope-5-moving.png"
echo "EXIT"
xs touch 560 $bar
status=0
wait "$prog" || status=$?
echo "drivescope ended with status $status; what it reported:"
sed 's/^/    /' "$root/program.out"
echo "CSV: $(($(wc -l <"$root/home/pi/usr/software/control/drivescope.csv") - 1)) readings in $root/home/pi/usr/software/control/drivescope.csv"
