#!/bin/sh
# The arm64 cross build (cmake/aarch64-linux-gnu.cmake) and the tests that need
# no X server, run here under qemu-user; then the arm64 Debian package, checked
# by scripts/package-test.sh. Builds only those test programs, what they start
# (boardsim, hdtcheck) and what the package holds, so it stays short. Called by
# scripts/test.sh after scripts/install-deps.sh has installed the cross
# compiler, qemu and the arm64 development packages.
#
#     scripts/cross-test.sh [build folder, default build-arm64]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-arm64}
jobs=${JOBS:-$(nproc)}
tjobs=$((jobs * 2))
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# binfmt_misc runs the arm64 programs that the tests start (boardsim,
# hdtcheck, the shell's children) through qemu as well. Without it, only the
# test programs that start no program of the build can run.
binfmt=/proc/sys/fs/binfmt_misc
have_binfmt() {
    [ -e "$binfmt/qemu-aarch64" ] && grep -qx enabled "$binfmt/qemu-aarch64"
}
if ! have_binfmt; then
    [ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    $sudo update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || true
fi

# The test programs that need no X server: neither their source nor a helper
# of tests/support/ they include (directly or through another helper) starts
# a testkit::XServer. testkit.h itself only declares it.
uses_x() {
    grep -q 'XServer' "$1" && [ "$(basename "$1")" != testkit.h ] && return 0
    # shellcheck disable=SC2013 # header names hold no spaces
    for h in $(sed -n 's/^#include "\([^"/]*\.h\)".*/\1/p' "$1"); do
        [ -f "tests/support/$h" ] && [ "$h" != testkit.h ] && uses_x "tests/support/$h" && return 0
    done
    return 1
}
programs=""
for src in tests/test_*.cpp; do
    uses_x "$src" && continue
    if ! have_binfmt && grep -q -E 'BinPath|BoardSim' "$src"; then
        echo "   no binfmt_misc for arm64: $src skipped"
        continue
    fi
    programs="$programs $(basename "$src" .cpp)"
done

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTALVIK_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $programs

# Left out: this test takes the run's start time after the frame that starts
# it, so on a slow machine (qemu) it reads less than the run lasted.
skip=${CROSS_SKIP:-}

# The ctest numbers of the tests whose command runs one of those programs
# (other tests of the tree may stand unbuilt here).
# shellcheck disable=SC2086
list=$(printf '%s\n' $programs | jq -R . | jq -s .)
numbers=$(ctest --test-dir "$build" --show-only=json-v1 |
    jq -r --arg bin "$(cd "$build" && pwd)/bin/" --argjson progs "$list" --arg skip "$skip" '
        [.tests | to_entries[] | select(any(.value.command[]?; . as $c | $progs | any($bin + . == $c)))
         | select($skip == "" or (.value.name | test($skip) | not)) | .key + 1] | map(tostring) | join(",")')
[ -n "$numbers" ] || { echo "no arm64 tests found" >&2; exit 1; }
readelf -h "$build/bin/boardsim" | grep -q 'AArch64' || { echo "not an arm64 build" >&2; exit 1; }
ctest --test-dir "$build" -j "$tjobs" --output-on-failure --timeout 300 -I "0,0,0,$numbers"

# The arm64 Debian packages, for Raspberry Pi OS: what the install takes (not
# the X tests), then the package test, on a clean root here, its programs
# under qemu.
cmake --build "$build" -j "$jobs" --target installables
if have_binfmt; then
    TALVIK_PACKAGE_INSTALL=0 CC=aarch64-linux-gnu-gcc scripts/package-test.sh "$build"
else
    cmake --build "$build" --target deb >/dev/null
    echo "   no binfmt_misc for arm64: the arm64 packages are made, not tried"
fi

# The arm64 library packages beside the native ones (of the build folder
# NATIVE_BUILD, default build, when its packages are made): Multi-Arch same.
native=${NATIVE_BUILD:-build}
if ls "$native"/deb/libtalvik0_*.deb >/dev/null 2>&1; then
    root=$(mktemp -d)
    trap 'rm -rf "$root"' EXIT
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    force="--force-depends --force-script-chrootless"
    [ "$(id -u)" -eq 0 ] || force="$force --force-not-root"
    dpkg --root="$root" --add-architecture arm64
    # shellcheck disable=SC2086
    dpkg --root="$root" --log=/dev/null $force -i "$native"/deb/libtalvik0_*.deb "$native"/deb/libtalvik-dev_*.deb \
        "$build"/deb/libtalvik0_*.deb "$build"/deb/libtalvik-dev_*.deb >"$root/dpkg.out" 2>&1 || {
        cat "$root/dpkg.out" >&2
        echo "the arm64 and the native library packages do not install side by side" >&2
        exit 1
    }
    archs=$(dpkg-query --root="$root" -W -f='${Architecture} ' libtalvik0)
    echo "   libtalvik0 and libtalvik-dev: ${archs% } side by side"
fi
