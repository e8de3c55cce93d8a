#!/bin/sh
# A shipped library or program holds none of the stand-in's hooks for the tests: its test seam is
# the empty one.
# Usage: check_no_test_hooks.sh NM FILE...   (files with their symbols, as a debug build has them)
set -u
NM=$1
shift
status=0
for FILE in "$@"; do
    symbols=$("$NM" -C "$FILE")
    if ! printf '%s\n' "$symbols" | grep -q 'winapi_seam::Called'; then
        echo "FAILED: $FILE shows no symbols of the stand-in's test seam (stripped, or built without the stand-in)"
        status=1
    elif printf '%s\n' "$symbols" | grep 'winapi_hooks::'; then
        echo "FAILED: $FILE holds the tests' hooks above"
        status=1
    else
        echo "ok: $FILE holds none of the tests' hooks"
    fi
done
exit $status
