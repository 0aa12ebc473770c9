# shellcheck shell=sh
# Sourced by the scripts that need a virtual X server: start_xvfb WxH starts
# Xvfb on a display number of its own choosing, adds its pid to $pids (which
# the caller's cleanup ends) and exports DISPLAY. Needs $root, a folder of the
# caller's. -noreset: the server would otherwise reset whenever its last
# client leaves, and a program connecting then would fail.
start_xvfb() {
  exec 4>"$root/displayfd"
  Xvfb -displayfd 4 -screen 0 "${1}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  pids="$pids $!"
  i=0
  until [ -s "$root/displayfd" ]; do
    i=$((i + 1))
    [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$root/displayfd")
  export DISPLAY
}
