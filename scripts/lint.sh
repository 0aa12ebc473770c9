#!/bin/sh
# clang-tidy over the library, programs, simulator and tools (with the compile
# database of the given build folder), then a clang-format check of all sources.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
# One clang-tidy per file, as many at once as there are cores; any finding fails.
git ls-files 'lib/*.cpp' 'demo/*.cpp' 'sim/*.cpp' 'tools/*.cpp' 'python/src/*.cpp' |
  xargs -r -n 1 -P "$(nproc)" sh -c 'clang-tidy -p "$0" --quiet --warnings-as-errors="*" "$1" 2>/dev/null' "$build"
fmt=$(git ls-files '*.cpp' '*.h' '*.c')
# shellcheck disable=SC2086
clang-format --dry-run -Werror $fmt
# The opening comments' Depends on: lines against the includes.
python3 scripts/check-depends.py .
