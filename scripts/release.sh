#!/usr/bin/env bash
# Builds the DLL to ship for both bitnesses and lays the two out side by side, each stripped of
# debug information, with the module and the header they go with:
#   build/release/VBKEVU.dll       32-bit: VB5, VB6 and 32-bit Office
#   build/release/x64/VBKEVU.dll   64-bit: 64-bit Office
# Each is checked as built: its machine, no debug sections, exactly the names and ordinals of
# VBKEVU/VBKEVU.def, and no import but the system's own DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/release
jobs=${KEVU_JOBS:-8}
rm -rf "$out"
mkdir -p "$out/x64"

# "1 _KEVU_Connect@8" and so on: the ordinal and exported name of each line of the export list.
expected_exports=$(sed -n 's/^ *[^ ;]* @\([0-9]*\) == \([^ ]*\).*/\1 \2/p' VBKEVU/VBKEVU.def)
if [ -z "$expected_exports" ]; then
    echo "release: no exports read from VBKEVU/VBKEVU.def" >&2
    exit 1
fi

# check_dll DLL TRIPLET FORMAT: the checks above, with the toolchain's objdump.
check_dll() {
    local dll=$1 objdump=$2-objdump format=$3 exports imports
    if ! "$objdump" -f "$dll" | grep -q "file format $format\$"; then
        echo "release: $dll is not $format" >&2
        return 1
    fi
    if "$objdump" -h "$dll" | grep -q '\.debug'; then
        echo "release: $dll still has debug sections" >&2
        return 1
    fi
    # The name table lists each name at its ordinal less the base, which is 1.
    exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *\([0-9]*\)\] \(.*\)/\1 \2/p' |
              while read -r index name; do echo "$((index + 1)) $name"; done)
    if [ "$exports" != "$expected_exports" ]; then
        printf 'release: %s exports\n%s\ninstead of\n%s\n' "$dll" "$exports" "$expected_exports" >&2
        return 1
    fi
    # Windows compares DLL names without regard to case.
    imports=$("$objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    if [ "$imports" != "gdi32.dll kernel32.dll msvcrt.dll user32.dll wsock32.dll " ]; then
        echo "release: $dll imports $imports" >&2
        return 1
    fi
}

# release PRESET TRIPLET FORMAT FOLDER
release() {
    local preset=$1 triplet=$2 format=$3 folder=$4
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" --target VBKEVU -j "$jobs" >/dev/null
    "$triplet-strip" --strip-all -o "$folder/VBKEVU.dll" "build/$preset/bin/VBKEVU.dll"
    check_dll "$folder/VBKEVU.dll" "$triplet" "$format"
    cp VBKEVU/VBKEVU.bas VBKEVU/VBKEVU.h "$folder/"
    echo "release: $folder/VBKEVU.dll ($format, $(stat -c %s "$folder/VBKEVU.dll") bytes)"
}

release win32-release i686-w64-mingw32 pei-i386 "$out"
release win64-release x86_64-w64-mingw32 pei-x86-64 "$out/x64"
