#!/bin/sh
# A shared library exports exactly the functions its header declares, and nothing else.
# Usage: check_exports.sh LIBRARY HEADER PATTERN NM OBJDUMP
#   PATTERN   an extended regular expression for the declared names, such as "kevu_[a-z_]+"
#   NM        the toolchain's nm, for an ELF library; OBJDUMP its objdump, for a DLL
set -u
LIBRARY=$1
HEADER=$2
PATTERN=$3
NM=$4
OBJDUMP=$5
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

grep -Eo "KEVU_CALL +($PATTERN) *\(" "$HEADER" | sed -E 's/KEVU_CALL +//; s/ *\($//' | sort -u >"$WORK/declared"
case "$LIBRARY" in
*.dll)
    # The names of the export table: the lines after "[Ordinal/Name Pointer] Table".
    "$OBJDUMP" -p "$LIBRARY" | awk '/\[Ordinal\/Name Pointer\] Table/ {f = 1; next} f && /^[ \t]*\[/ {print $NF; next} f {f = 0}' |
        sort -u >"$WORK/exported" ;;
*)
    "$NM" -D --defined-only "$LIBRARY" | awk '{print $NF}' | sort -u >"$WORK/exported" ;;
esac
if [ ! -s "$WORK/declared" ]; then
    echo "FAILED: no declarations of $PATTERN found in $HEADER"; exit 1
fi
if ! diff "$WORK/declared" "$WORK/exported"; then
    echo "FAILED: $LIBRARY exports other names than $HEADER declares (< declared only, > exported only)"; exit 1
fi
echo "ok: $LIBRARY exports the $(wc -l <"$WORK/declared") functions of $HEADER and nothing else"
