# Settings of the scripted drivescope session, sourced by scripts/session.sh
# before the program starts: drivetune's parameter file with a line speed of
# 100 mm/s over at most 300 mm, and a step of 75, so that one "+" doubles Vv.
printf '100\n50\n30\n20\n90\n75\n45\n65\n10\n75\n' >"$root/home/pi/usr/software/control/PID_tuning.parameters.txt"
