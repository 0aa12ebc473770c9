# Set-up of the scripted camview session, sourced by scripts/session.sh before
# camview starts: without a camera source in the robot's HDT file (a VIDEO
# line) the session watches GStreamer's moving test pattern (a red ball on blue).
if ! grep -q '^VIDEO' "$root/home/pi/talvik/bin/hdt.txt" 2>/dev/null && [ -z "${TALVIK_CAMERA_SOURCE:-}" ]; then
  export TALVIK_CAMERA_SOURCE="videotestsrc is-live=true pattern=ball background-color=0xff305080 foreground-color=0xffe02020"
fi
