#!/bin/sh
# Installs Debian packages (needs root or sudo):
#
#   scripts/install-deps.sh run    what building and running needs (scripts/packages-run.txt)
#   scripts/install-deps.sh [all]  that and what testing adds (scripts/packages.txt)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
case "${1:-all}" in
  run) lists="$here/packages-run.txt" ;;
  all) lists="$here/packages-run.txt $here/packages.txt" ;;
  *) echo "usage: scripts/install-deps.sh [run|all]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
pkgs=$(cat $lists | grep -v '^[[:space:]]*#' | tr '\n' ' ')
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# name:arch entries (the cross build's arm64 libraries) need their architecture added.
native=$(dpkg --print-architecture)
# shellcheck disable=SC2086
for arch in $(printf '%s\n' $missing | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
  if [ "$arch" != "$native" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    $sudo dpkg --add-architecture "$arch"
  fi
done
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
