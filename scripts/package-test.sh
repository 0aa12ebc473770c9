#!/bin/sh
# The Debian packages (libtalvik0, libtalvik-dev, talvik-tools): made by the
# build's `deb` target, checked by lintian (any error fails the test; the
# warnings are listed), their files checked, installed on a clean root, the
# external consumers built against them (examples/c-pkgconfig with the
# packages' talvik.pc, examples/cxx-cmake and tests/external/c-cmake with
# their CMake package), and the programs started (an arm64 package's under
# qemu-user): boardsim as the board, hdtcheck on that board's HDT file,
# usbSearch, and rangecal, drivetune, drivescope, the examples and the consumers, each
# until its window shows on a private Xvfb.
#
# The clean root is an empty folder that dpkg --root installs into; with
# TALVIK_PACKAGE_INSTALL=1 or true (CI: root on a throwaway machine) apt-get
# installs into the real system instead, and purges the packages at the end.
#
#     [CC=compiler] scripts/package-test.sh [build folder, default build]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
pids=""
installed=""
packages="libtalvik0 libtalvik-dev talvik-tools"
cleanup() {
    for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
    # shellcheck disable=SC2086
    if [ -n "$installed" ]; then dpkg --purge $packages >/dev/null || true; fi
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

cmake --build "$build" --target deb >"$work/deb.out" 2>&1 || fail "packages: $(cat "$work/deb.out")"
debs=$(ls "$(cd "$build" && pwd)"/deb/*.deb)
# The Python module's package, when the build has the module.
if ls "$build"/deb/python3-talvik_*.deb >/dev/null 2>&1; then packages="$packages python3-talvik"; fi
for p in $packages; do
    deb=$(ls "$build/deb/${p}_"*.deb) || fail "no package $p"
    echo "   $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done
arch=$(dpkg-deb -f "$(ls "$build"/deb/libtalvik0_*.deb)" Architecture)

# lintian: errors fail the test; warnings are shown.
# shellcheck disable=SC2086 # the paths hold no spaces
lintian --fail-on error --no-tag-display-limit $debs >"$work/lintian.out" 2>&1 || {
    cat "$work/lintian.out" >&2
    fail "lintian found errors"
}
grep '^[EW]: ' "$work/lintian.out" | sed 's/^/   lintian /' || echo "   lintian: no errors, no warnings"

# Every part of the install in its package, and no internal header.
has() {
    files=$(dpkg-deb -c "$(ls "$build/deb/${1}_"*.deb)" | awk '{print $6}')
    shift
    for f in "$@"; do
        printf '%s\n' "$files" | grep -qx ".$f" || fail "$f not in the package"
    done
}
has libtalvik0 "/usr/$libdir/libtalvik.so.0"
has libtalvik-dev /usr/include/talvik/talvik.h "/usr/$libdir/libtalvik.a" "/usr/$libdir/libtalvik.so" \
    "/usr/$libdir/pkgconfig/talvik.pc" "/usr/$libdir/cmake/Talvik/TalvikConfig.cmake"
case "$packages" in *python3-talvik*) has python3-talvik /usr/lib/python3/dist-packages/talvik/__init__.py ;; esac
has talvik-tools /usr/bin/rangecal /usr/bin/drivetune /usr/bin/boardsim /usr/bin/hdtcheck \
    /usr/share/man/man1/rangecal.1.gz "$robotbin/usbSearch"
if dpkg-deb -c "$(ls "$build"/deb/libtalvik-dev_*.deb)" | grep -E '_internal\.h$'; then
    fail "internal header in the package"
fi
# shellcheck disable=SC2086
apt-get install --simulate -qq $debs >/dev/null || fail "apt cannot resolve the dependencies"

case "${TALVIK_PACKAGE_INSTALL:-0}" in 1 | true) system=1 ;; *) system="" ;; esac
if [ -n "$system" ] && dpkg-query -W -f='${Status}' talvik-tools 2>/dev/null | grep -q "ok installed"; then
    echo "   talvik-tools is installed here already: a clean root instead"
    system=""
fi
if [ -n "$system" ]; then
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $debs >/dev/null
    installed=1
    sys=""
    echo "   installed with apt-get"
else
    # An empty root with a dpkg database of its own: the packages alone, their
    # maintainer scripts run from here (DPKG_ROOT).
    sys=$work/sys
    mkdir -p "$sys/var/lib/dpkg/info" "$sys/var/lib/dpkg/updates"
    : >"$sys/var/lib/dpkg/status"
    force="--force-depends --force-script-chrootless"
    [ "$(id -u)" -eq 0 ] || force="$force --force-not-root"
    [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --root="$sys" --add-architecture "$arch"
    # shellcheck disable=SC2086
    dpkg --root="$sys" --log=/dev/null $force -i $debs >"$work/dpkg.out" 2>&1 ||
        fail "dpkg: $(cat "$work/dpkg.out")"
    for p in $packages; do
        dpkg-query --root="$sys" -W -f='${Status}' "$p" | grep -q "ok installed" || fail "$p not installed"
    done
    echo "   installed with dpkg on a clean root"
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
case "$packages" in *python3-talvik*)
    # The installed module, with Debian's interpreter: an image operation and a reading from the board.
    TALVIK_ROOT=$robot PYTHONPATH=$sys/usr/lib/python3/dist-packages /usr/bin/python3 -c '
import numpy, talvik
assert talvik.image.sobel(numpy.full((120, 160), 9, numpy.uint8)).max() == 0
print("   python3-talvik:", talvik.__file__, "front sensor", talvik.psd.raw(2))
' || fail "python3-talvik does not work"
    ;;
esac

# The consumers, built against the installed packages only: C through
# talvik.pc with $CC (the cross compiler for an arm64 package), C++ and C
# alone through the CMake package (with the build's toolchain file).
prefix=$sys/usr
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags talvik >/dev/null ||
    fail "pkg-config --cflags talvik fails"
cp -r examples/c-pkgconfig "$work/c"
if ! PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig make -s -C "$work/c" CC="${CC:-cc}" >"$work/make.out" 2>&1 ||
    [ ! -x "$work/c/sensors" ]; then
    fail "examples/c-pkgconfig: $(cat "$work/make.out")"
fi
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
case "$toolchain" in "" | /*) ;; *) toolchain=$(pwd)/$toolchain ;; esac
for project in examples/cxx-cmake tests/external/c-cmake; do
    name=$(basename "$project")
    if ! { cmake -S "$project" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
        ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} && cmake --build "$work/$name"; } >"$work/cmake.out" 2>&1; then
        fail "$project: $(cat "$work/cmake.out")"
    fi
done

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
for prog in "$bin/rangecal" "$bin/drivetune" "$bin/drivescope" "$sys/usr/$libexecdir"/talvik/* "$work/c/sensors" \
    "$work/cxx-cmake/boardinfo" "$work/c-cmake/cversion"; do
    [ -x "$prog" ] || continue
    # The colour follower has no window and needs a board and a red box to succeed: it is
    # tested end to end against the simulated board and camera (tests/test_colour_follower.cpp).
    [ "$(basename "$prog")" = colour_follower ] && continue
    # A camera program watches GStreamer's test pattern: there is no camera here.
    (cd "$work/run" && PATH="$work/stub:$PATH" TALVIK_ROOT=$robot LD_LIBRARY_PATH="$sys/usr/$libdir" \
        TALVIK_CAMERA_SOURCE="videotestsrc is-live=true" exec "$prog" >"$work/prog.out" 2>&1) &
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
