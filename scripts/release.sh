#!/usr/bin/env bash
# Builds the Windows download: one zip for both bitnesses, as a Windows user unpacks it.
#   build/release/vbkevu-VERSION-windows.zip, holding the folder vbkevu-VERSION-windows:
#     32-bit\  VBKEVU.dll, kevu.dll and the tools for VB5, VB6, 32-bit Office and 32-bit programs;
#               lib\ their import libraries (Microsoft's .lib, mingw's .dll.a)
#     64-bit\  the same for 64-bit Office and 64-bit programs
#     python\  the Python package's wheels, each with its bitness's kevu.dll inside
#     VBKEVU.bas, include\ (the C headers), vb6\ (a Visual Basic 6 project), LICENSE.txt,
#     README.html (docs/windows.md) and docs\ (the guides), the pictures inside the pages,
#     reference\ (the HTML references of kevu.h and of the Python package, from the Linux release build)
# Each DLL is checked as built: its machine, no debug sections, exactly the names and ordinals of
# VBKEVU/VBKEVU.def for VBKEVU.dll, and no import but the system's own DLLs; each wheel as pip takes
# it (tests/install/check_wheel.py).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^project(VBKEVU VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vbkevu-$version-windows
out=build/release
folder=$out/$name
source scripts/processors.sh
jobs=$(usable_processors)
rm -rf "$out"
mkdir -p "$folder"

# "1 _KEVU_Connect@8" and so on: the ordinal and exported name of each line of the export list.
expected_exports=$(sed -n 's/^ *[^ ;]* @\([0-9]*\) == \([^ ]*\).*/\1 \2/p' VBKEVU/VBKEVU.def)
if [ -z "$expected_exports" ]; then
    echo "release: no exports read from VBKEVU/VBKEVU.def" >&2
    exit 1
fi

# check_build FILE TRIPLET FORMAT: its machine, no debug sections left, and no DLL needed beside it
# but ours and the system's own (Windows compares DLL names without regard to case).
check_build() {
    local file=$1 objdump=$2-objdump format=$3 import
    if ! "$objdump" -f "$file" | grep -q "file format $format\$"; then
        echo "release: $file is not $format" >&2
        return 1
    fi
    if "$objdump" -h "$file" | grep -q '\.debug'; then
        echo "release: $file still has debug sections" >&2
        return 1
    fi
    for import in $("$objdump" -p "$file" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z'); do
        case $import in
        kernel32.dll | user32.dll | gdi32.dll | wsock32.dll | ws2_32.dll | advapi32.dll | msvcrt.dll) ;;
        vbkevu.dll | kevu.dll) ;;
        *)
            echo "release: $file imports $import" >&2
            return 1
            ;;
        esac
    done
}

# check_exports DLL TRIPLET: VBKEVU.dll exports exactly the names and ordinals of VBKEVU.def, and
# imports exactly the system DLLs it always has.
check_exports() {
    local dll=$1 objdump=$2-objdump exports imports
    # The name table lists each name at its ordinal less the base, which is 1.
    exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *\([0-9]*\)\] \(.*\)/\1 \2/p' |
              while read -r index name; do echo "$((index + 1)) $name"; done)
    if [ "$exports" != "$expected_exports" ]; then
        printf 'release: %s exports\n%s\ninstead of\n%s\n' "$dll" "$exports" "$expected_exports" >&2
        return 1
    fi
    imports=$("$objdump" -p "$dll" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    if [ "$imports" != "gdi32.dll kernel32.dll msvcrt.dll user32.dll wsock32.dll " ]; then
        echo "release: $dll imports $imports" >&2
        return 1
    fi
}

# Text files as Windows programs read them: CR LF line ends.
crlf() {
    sed 's/\r*$/\r/' "$1" >"$2"
}

# bitness PRESET TRIPLET FORMAT FOLDER WHEEL_PLATFORM: the release build installed, and its DLLs,
# tools and import libraries laid out in FOLDER; its wheel in python\.
bitness() {
    local preset=$1 triplet=$2 format=$3 bits=$folder/$4 stage=$out/stage/$4 platform=$5 file wheel
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" --target kevu_shipped >/dev/null
    cmake --install "build/$preset" --prefix "$stage" >/dev/null
    mkdir -p "$bits/lib"
    cp "$stage"/bin/*.dll "$stage"/bin/*.exe "$bits/"
    cp "$stage"/lib/*.lib "$stage"/lib/*.dll.a "$bits/lib/"
    for file in "$bits"/*.dll "$bits"/*.exe; do
        check_build "$file" "$triplet" "$format"
    done
    check_exports "$bits/VBKEVU.dll" "$triplet"
    echo "release: $4 ($format): $(cd "$bits" && ls | tr '\n' ' ')"
    wheel=build/$preset/wheels/kevu-$version-py3-none-$platform.whl
    /usr/bin/python3 tests/install/check_wheel.py "$wheel" "$platform" "$version" >/dev/null
    mkdir -p "$folder/python"
    cp "$wheel" "$folder/python/"
    echo "release: python\\$(basename "$wheel")"
}

bitness win32-release i686-w64-mingw32 pei-i386 32-bit win32
bitness win64-release x86_64-w64-mingw32 pei-x86-64 64-bit win_amd64
# The references are the same for every target: made in the Linux release build's tree.
cmake --preset native-release >/dev/null
cmake --build --preset native-release --target kevu_reference >/dev/null
mkdir "$folder/reference"
cp -r build/native-release/reference/c build/native-release/reference/python "$folder/reference/"
rm -f "$folder/reference/python/.buildinfo"
cp -r "$out/stage/32-bit/include" "$folder/"
cp VBKEVU/VBKEVU.bas "$folder/"
crlf LICENSE "$folder/LICENSE.txt"
mkdir "$folder/vb6"
cp samples/vb6/KevuViewer.frm "$folder/vb6/"
# The project names the module where the zip has it.
sed 's/^Module=VBKEVU; .*/Module=VBKEVU; ..\\VBKEVU.bas\r/' samples/vb6/KevuViewer.vbp >"$folder/vb6/KevuViewer.vbp"

# The guides as HTML pages, each a file of its own with its pictures inside, linking each other.
# page SOURCE OUTPUT FOLDER
page() {
    local title
    title=$(sed -n '1s/^# //p' "$1")
    KEVU_PAGE_FOLDER=$3 pandoc --from=gfm --to=html5 --standalone --self-contained --resource-path=docs \
        --lua-filter=scripts/html_pages.lua --metadata title="$title" --shift-heading-level-by=-1 \
        --output="$2" "$1"
}
page docs/windows.md "$folder/README.html" ""
mkdir "$folder/docs"
for guide in docs/*.md; do
    [ "$guide" = docs/windows.md ] || page "$guide" "$folder/docs/$(basename "$guide" .md).html" docs
done

(cd "$out" && rm -f "$name.zip" && zip -qrX "$name.zip" "$name")
rm -rf "$out/stage"
echo "release: $out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
