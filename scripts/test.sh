#!/bin/sh
# Runs every check of the project from a fresh Debian machine: installs the
# packages, builds, runs the tests in the normal build and under
# AddressSanitizer + UBSan, clang-tidy and clang-format, and the fuzzers briefly.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh all

jobs=$(nproc)
tjobs=$((jobs * 2))  # most tests wait on an X server or a serial line

echo "== build (Release)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
echo "== tests (Release)"
ctest --test-dir build -j "$tjobs" --output-on-failure --timeout 300

echo "== Debian package (cpack, install, its programs start)"
# CI runs as root on a throwaway machine: there it installs into the system.
TALVIK_PACKAGE_INSTALL=${TALVIK_PACKAGE_INSTALL:-${CI:-}} scripts/package-test.sh build

echo "== build (AddressSanitizer + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVIK_SANITIZE=ON -DTALVIK_BENCH=OFF
cmake --build build-asan -j "$jobs"
echo "== tests (AddressSanitizer + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$tjobs" --output-on-failure --timeout 600 -LE nosan

echo "== arm64 cross build, tests without X server under qemu-user"
JOBS=$jobs scripts/cross-test.sh build-arm64

echo "== clang-tidy and clang-format"
scripts/lint.sh build

echo "== fuzzers (short run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVIK_FUZZ=ON \
  -DTALVIK_TESTS=OFF -DTALVIK_BENCH=OFF -DFUZZ_SECONDS="${FUZZ_SECONDS:-30}"
cmake --build build-fuzz -j "$jobs"
ctest --test-dir build-fuzz -j "$jobs" --output-on-failure -L fuzz

echo "== all checks passed"
