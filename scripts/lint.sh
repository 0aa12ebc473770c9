#!/bin/sh
# clang-tidy over the library, programs, simulator and tools (with the compile
# database of the given build folder), then a clang-format check of all sources.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
files=$(git ls-files 'lib/*.cpp' 'demo/*.cpp' 'sim/*.cpp' 'tools/*.cpp' 'python/src/*.cpp')
if [ -n "$files" ]; then
  # shellcheck disable=SC2086
  clang-tidy -p "$build" --quiet --warnings-as-errors='*' $files 2>/dev/null
fi
fmt=$(git ls-files '*.cpp' '*.h' '*.c')
# shellcheck disable=SC2086
clang-format --dry-run -Werror $fmt
