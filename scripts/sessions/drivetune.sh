# Scripted drivetune session, sourced by scripts/session.sh (which provides
# board, xs, $root, $shots, $prog). The virtual screen has no LCD frame
# buffer, so the window is 640 x 480: soft keys along y > 445, 160 pixels each.
# The simulated robot drives every manoeuvre; its pose is printed after each.
pose() { board "get pose"; echo "  robot pose (x y heading): $(tail -n 1 "$root/boardsim.out")"; }
bar=465
xs sleep 500 shot "$shots/drivetune-1-start.png"
echo "Vv + (twice), then STRAIGHT"
xs touch 400 170 sleep 200 touch 400 170 sleep 300
xs touch 80 $bar sleep 5000
pose
xs shot "$shots/drivetune-2-straight.png"
echo "TURN"
xs touch 240 $bar sleep 3000
pose
echo "CURVE"
xs touch 400 $bar sleep 5500
pose
xs shot "$shots/drivetune-3-curve.png"
echo "EXIT"
xs touch 560 $bar sleep 1000 shot "$shots/drivetune-4-exit.png"
status=0
wait "$prog" || status=$?
echo "drivetune ended with status $status"
echo "Log ($root/home/pi/usr/software/control/PID_tuning.log):"
cat "$root/home/pi/usr/software/control/PID_tuning.log" 2>/dev/null | sed 's/^/    /'
echo "Parameter file:"
cat "$root/home/pi/usr/software/control/PID_tuning.parameters.txt" 2>/dev/null | tr '\n' ' '
echo
