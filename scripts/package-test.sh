#!/bin/sh
# The Debian package: made with CPack from a built folder, checked (fields,
# files, dependencies that apt can resolve), installed, and its programs
# started (an arm64 package's under qemu-user): boardsim as the board, hdtcheck on that board's HDT file,
# usbSearch, and rangecal, drivetune, drivescope, the examples and a C program built with
# the package's talvik.pc, each until its window shows on a private Xvfb.
#
# It installs with dpkg -x into a temporary folder; with
# TALVIK_PACKAGE_INSTALL=1 or true (CI: root on a throwaway machine) through
# apt-get into the real system, and purges the package again at the end.
#
#     [CC=compiler] scripts/package-test.sh [build folder, default build]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
pids=""
installed=""
cleanup() {
    for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
    if [ -n "$installed" ]; then dpkg --purge talvik >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "package test: $*" >&2
    exit 1
}
# wait_for CONDITION SECONDS: polls a shell condition, bounded.
wait_for() {
    n=$(($2 * 20))
    while [ "$n" -gt 0 ]; do
        if eval "$1"; then return 0; fi
        sleep 0.05
        n=$((n - 1))
    done
    return 1
}
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

robotbin=$(cache TALVIK_ROBOT_BIN_DIR)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
libexecdir=$(cache CMAKE_INSTALL_LIBEXECDIR)
case "$robotbin" in /*) ;; *) robotbin=/usr/$robotbin ;; esac

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.out" 2>&1 ||
    fail "cpack: $(cat "$work/cpack.out")"
deb=$(ls "$work"/out/talvik_*.deb)
echo "   $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

# Every part of the install, and no internal header.
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in /usr/bin/rangecal /usr/bin/boardsim /usr/bin/hdtcheck /usr/include/talvik/talvik.h \
    "/usr/$libdir/libtalvik.a" "/usr/$libdir/libtalvik.so.0" "/usr/$libdir/pkgconfig/talvik.pc" \
    "/usr/$libdir/cmake/Talvik/TalvikConfig.cmake" "$robotbin/usbSearch"; do
    printf '%s\n' "$files" | grep -qx ".$f" || fail "$f not in the package"
done
if printf '%s\n' "$files" | grep -E '/(paths|board)\.h$|_internal\.h$'; then fail "internal header in the package"; fi
apt-get install --simulate -qq "$deb" >/dev/null || fail "apt cannot resolve the dependencies"

case "${TALVIK_PACKAGE_INSTALL:-0}" in 1 | true) system=1 ;; *) system="" ;; esac
if [ -n "$system" ] && dpkg-query -W -f='${Status}' talvik 2>/dev/null | grep -q "ok installed"; then
    echo "   talvik is installed here already: extracting instead"
    system=""
fi
if [ -n "$system" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
    installed=1
    sys=""
    echo "   installed with apt-get"
else
    dpkg -x "$deb" "$work/sys"
    sys=$work/sys
    echo "   extracted with dpkg -x"
fi
bin=$sys/usr/bin
"$sys$robotbin/usbSearch" >/dev/null || fail "usbSearch failed"

# The board, in a robot root of its own.
robot=$work/robot
"$bin/boardsim" --sysroot "$robot" >"$work/boardsim.out" 2>&1 &
pids="$pids $!"
wait_for "grep -qx ready '$work/boardsim.out'" 10 || fail "boardsim: $(cat "$work/boardsim.out")"
# hdtcheck ends with 1 when it finds a problem in the file, 2 when it cannot read it.
status=0
TALVIK_ROOT=$robot "$bin/hdtcheck" >"$work/hdtcheck.out" 2>&1 || status=$?
if [ "$status" -gt 1 ] || ! grep -q '^Result: ' "$work/hdtcheck.out"; then
    fail "hdtcheck: $(cat "$work/hdtcheck.out")"
fi

# A C program built against the package, through its talvik.pc, with $CC
# (the cross compiler for an arm64 package).
cp -r examples/c-pkgconfig "$work/c"
if ! PKG_CONFIG_PATH=$sys/usr/$libdir/pkgconfig make -s -C "$work/c" CC="${CC:-cc}" >"$work/make.out" 2>&1 ||
    [ ! -x "$work/c/sensors" ]; then
    fail "examples/c-pkgconfig: $(cat "$work/make.out")"
fi

# A private X server; no frame buffer (fbset finds none), so 640 x 480 windows.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$pids $!"
wait_for "[ -s '$work/display' ]" 10 || fail "Xvfb did not start"
DISPLAY=":$(cat "$work/display")"
export DISPLAY
mkdir -p "$work/stub" "$work/run"
printf '#!/bin/sh\nexit 0\n' >"$work/stub/fbset"
chmod +x "$work/stub/fbset"

window() { xwininfo -name Talvik7 >/dev/null 2>&1; }
for prog in "$bin/rangecal" "$bin/drivetune" "$bin/drivescope" "$sys/usr/$libexecdir"/talvik/* "$work/c/sensors"; do
    [ -x "$prog" ] || continue
    (cd "$work/run" && PATH="$work/stub:$PATH" TALVIK_ROOT=$robot LD_LIBRARY_PATH="$sys/usr/$libdir" \
        exec "$prog" >"$work/prog.out" 2>&1) &
    pid=$!
    wait_for "window || ! kill -0 $pid 2>/dev/null" 10 || true
    if ! window; then
        status=0
        wait "$pid" || status=$?
        # A program may end without a window of its own only with success.
        [ "$status" -eq 0 ] || fail "$(basename "$prog") showed no window: $(cat "$work/prog.out")"
    else
        kill "$pid"
        { wait "$pid"; } 2>/dev/null || true
        wait_for "! window" 10 || fail "$(basename "$prog")'s window stayed"
    fi
    echo "   $(basename "$prog") started"
done
