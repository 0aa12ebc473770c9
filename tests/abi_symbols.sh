#!/bin/sh
# Compares the dynamic symbols that a shared library defines with the
# prototypes and extern variables of the public headers; prints both
# differences and fails on either.
#
#     abi_symbols.sh CTAGS NM LIBRARY HEADER...
set -eu
ctags=$1 nm=$2 lib=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$ctags" -x --language-force=C --kinds-C=px -o - "$@" | awk '{print $1}' | sort -u >"$work/declared"
# Defined dynamic symbols, without their version; the version node itself is
# an absolute symbol of its own.
"$nm" -D --defined-only "$lib" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort -u >"$work/exported"
[ -s "$work/declared" ] || { echo "no declarations read from $*" >&2; exit 1; }

status=0
if comm -13 "$work/declared" "$work/exported" | grep .; then
    echo "^ exported by $(basename "$lib") but declared in no public header" >&2
    status=1
fi
if comm -23 "$work/declared" "$work/exported" | grep .; then
    echo "^ declared in a public header but not exported" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "$(wc -l <"$work/exported") symbols, as the headers declare"
exit "$status"
