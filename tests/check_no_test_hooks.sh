#!/bin/sh
# A shipped library holds none of the stand-in's hooks for the tests: its test seam is the empty one.
# Usage: check_no_test_hooks.sh NM LIBRARY...   (libraries with their symbols, as a debug build has)
set -u
NM=$1
shift
status=0
for LIBRARY in "$@"; do
    symbols=$("$NM" -C "$LIBRARY")
    if ! printf '%s\n' "$symbols" | grep -q 'winapi_seam::Called'; then
        echo "FAILED: $LIBRARY shows no symbols of the stand-in's test seam (stripped, or built without the stand-in)"
        status=1
    elif printf '%s\n' "$symbols" | grep 'winapi_hooks::'; then
        echo "FAILED: $LIBRARY holds the tests' hooks above"
        status=1
    else
        echo "ok: $LIBRARY holds none of the tests' hooks"
    fi
done
exit $status
