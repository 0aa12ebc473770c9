#!/bin/sh
# The manual pages tell what the programs do: boardsim's page lists every
# option of its usage text, every page has its OPTIONS and EXIT STATUS and
# names every program page in SEE ALSO, and man reads each without a warning.
#
#     manpages.sh BIN_DIR MAN_DIR PROGRAM...
set -eu
bin=$1 man=$2
shift 2
status=0
say() { echo "$*" >&2; status=1; }
# boardsim prints its usage on a bad command line.
options=$("$bin/boardsim" --no-such-option 2>&1 | grep -o -- '--[a-z-]*' | grep -v -- '--no-such-option' | sort -u)
[ -n "$options" ] || say "no options read from boardsim's usage"
for o in $options; do
  roff=$(printf '%s' "$o" | sed 's/-/\\\\-/g')
  grep -q -- "^\.BI* $roff\b" "$man/boardsim.1" || say "boardsim.1 does not list $o"
  grep -qE -- "(\[|\| )${o}[] ]" "$man/boardsim.1" || say "boardsim.1's SYNOPSIS lacks $o"
done
for p in "$@"; do
  page=$man/$p.1
  for section in OPTIONS "EXIT STATUS" "SEE ALSO"; do
    grep -q "^\.SH $section\$" "$page" || say "$p.1 has no $section"
  done
  for other in "$@"; do
    grep -q "^\.BR $other (1)" "$page" || say "$p.1's SEE ALSO lacks $other"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || say "$p.1: $warnings"
done
exit $status
