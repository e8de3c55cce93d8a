#!/usr/bin/env bash
# The Windows download as a Windows user meets it, after scripts/release.sh made it: unpacked, its
# files where the readme says, its text files with Windows line ends, its pages whole (every link
# leads to a page of the zip, every picture inside its page); then each bitness used from the
# unpacked folder under Wine: its simulated device and tools, its VBKEVU.dll as the VBA guide loads
# it (tests/install/office_caller.c), and the C example built against its header and import library.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(VBKEVU VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vbkevu-$version-windows
zip=build/release/$name.zip
work=$(mktemp -d)
source tests/install/device.sh
wine=
cleanup() {
  stop_device
  if [ -n "$wine" ]; then
    "$wine" --end-session
  fi
  rm -rf "$work"
}
trap cleanup EXIT

[ -f "$zip" ] || fail "no $zip: run scripts/release.sh first"
echo "== $zip ($(stat -c %s "$zip") bytes)"
unzip -q "$zip" -d "$work"
top=$work/$name
(cd "$top" && find . -type f | sort)

for bits in 32-bit 64-bit; do
  for file in VBKEVU.dll kevu.dll kevu.exe kevusim.exe kevuarray.exe kevudump.exe kevuview.exe lib/VBKEVU.lib \
    lib/kevu.lib lib/VBKEVU.dll.a lib/kevu.dll.a; do
    [ -f "$top/$bits/$file" ] || fail "the zip lacks $bits/$file"
  done
done
for file in README.html LICENSE.txt VBKEVU.bas include/kevu/kevu.h include/VBKEVU/VBKEVU.h vb6/KevuViewer.vbp \
  vb6/KevuViewer.frm docs/vba.html docs/c.html docs/tools.html docs/python.html reference/c/index.html \
  reference/c/kevu_8h.html reference/python/index.html; do
  [ -f "$top/$file" ] || fail "the zip lacks $file"
done
# The Python package for each bitness, as pip takes it, its kevu.dll that of its bitness's folder,
# and the readme telling how to install it.
for platform in win32:32-bit win_amd64:64-bit; do
  bits=${platform#*:}
  platform=${platform%:*}
  wheel=python/kevu-$version-py3-none-$platform.whl
  [ -f "$top/$wheel" ] || fail "the zip lacks $wheel"
  /usr/bin/python3 tests/install/check_wheel.py "$top/$wheel" "$platform" "$version" || fail "$wheel"
  unzip -p "$top/$wheel" kevu/kevu.dll | cmp -s - "$top/$bits/kevu.dll" || fail "$wheel holds another kevu.dll than $bits"
  grep -qF "py -m pip install python\\kevu-$version-py3-none-$platform.whl" "$top/README.html" ||
    fail "README.html does not say how to install $wheel"
done
[ "$(ls "$top/python")" = "kevu-$version-py3-none-win32.whl"$'\n'"kevu-$version-py3-none-win_amd64.whl" ] ||
  fail "python\\ holds $(ls "$top/python")"
echo "ok: python\\ holds the wheel of each bitness, the readme says how to install them"
# Visual Basic reads only CR LF line ends; Notepad before 2018 shows nothing else as lines.
for file in VBKEVU.bas vb6/KevuViewer.vbp vb6/KevuViewer.frm LICENSE.txt; do
  [ "$(grep -c $'\r$' "$top/$file")" = "$(wc -l <"$top/$file")" ] || fail "$file has lines without CR LF"
done
# The project's module is the zip's VBKEVU.bas.
module=$(sed -n 's/^Module=VBKEVU; \(.*\)\r$/\1/p' "$top/vb6/KevuViewer.vbp" | tr '\\' /)
[ -f "$top/vb6/$module" ] || fail "vb6/KevuViewer.vbp names the module $module, which the zip lacks"
cmp -s "$top/VBKEVU.bas" VBKEVU/VBKEVU.bas || fail "the zip's VBKEVU.bas is not the module's"
echo "ok: every file where the readme says, text files with CR LF"

# Each page: its pictures inside it, each link to a page of the zip or to a place in a page; the
# references' pages each link to a file of theirs.
for page in "$top/README.html" "$top"/docs/*.html "$top"/reference/c/*.html "$top"/reference/python/*.html; do
  case $page in
  "$top"/reference/*) ;;
  *) grep -o '<img[^>]*src="[^"]*"' "$page" | grep -v 'src="data:image/' && fail "$page links a picture outside it" ;;
  esac
  { grep -o 'href="[^"#]*\(#[^"]*\)\?"' "$page" || true; } | sed 's/^href="//; s/"$//' | while read -r target; do
    case $target in http*:* | mailto:* | '#'* | '') continue ;; esac
    [ -f "$(dirname "$page")/${target%%#*}" ] || fail "$page links $target, which the zip lacks"
  done
done
grep -q 'src="data:image/png' "$top/README.html" || fail "README.html shows no picture"
echo "ok: the pages link only each other and hold their pictures"

# use_bitness BITS OTHER PRESET TRIPLET
use_bitness() {
  local bits=$1 other=$2 preset=$3 triplet=$4 address folder program
  folder=$top/$bits
  wine=$root/build/$preset/wine-run.sh
  [ -x "$wine" ] || fail "no $wine: build $preset first"
  # An address of this script's own, 127.249.x.y from its process id (tests/addresses.txt).
  address=127.249.$((($$ / 254) % 256)).$((1 + $$ % 254))
  echo "== $bits under Wine, from the unpacked folder"
  "$wine" --start-session
  start_device "$work/device.log" "$address" "$wine" "$folder/kevusim.exe" "$address"

  "$wine" "$folder/kevu.exe" version "$address" | grep -q "NL_Version = 260" || fail "$bits/kevu.exe version"
  "$wine" "$folder/kevu.exe" snap "$address" "$work/camera-$bits.png" >/dev/null
  [ "$(od -An -tx1 -N8 "$work/camera-$bits.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$bits/kevu.exe saved no PNG"
  "$wine" "$folder/kevuarray.exe" "$address" 21 "NL_Ticks;NL_Battery" | grep -q "^NL_Ticks=[0-9]* NL_Battery=[0-9]*" ||
    fail "$bits/kevuarray.exe"
  echo "ok: $bits/kevusim.exe, kevu.exe and kevuarray.exe"

  # The workbook's program is elsewhere than the DLL, as Excel is.
  program=$work/office-$bits
  mkdir "$program"
  "$triplet-gcc" -std=c99 -Wall -Wextra -pedantic -Werror -I"$top/include" -I"$root" tests/install/office_caller.c \
    -lgdi32 -o "$program/office_caller.exe"
  (cd "$program" && "$wine" "$program/office_caller.exe" "Z:${folder//\//\\}\\VBKEVU.dll" \
    "Z:${top//\//\\}\\$other\\VBKEVU.dll" "$address") || fail "$bits/VBKEVU.dll as the VBA guide loads it"
  echo "ok: $bits/VBKEVU.dll loaded by its path, as KevuLoadLibrary does, and called as the Declares do"

  # A C program built against the zip's header and import library, its DLL beside it.
  "$triplet-gcc" -std=c89 -Wall -Wextra -pedantic -Werror -I"$top/include" samples/c/kevu_example.c \
    "$folder/lib/kevu.dll.a" -o "$program/kevu_example.exe"
  cp "$folder/kevu.dll" "$program/"
  (cd "$program" && "$wine" "$program/kevu_example.exe" "$address" "$work/example-$bits.png") ||
    fail "kevu_example against $bits/lib/kevu.dll.a"
  [ "$(od -An -tx1 -N8 "$work/example-$bits.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "kevu_example saved no PNG"
  echo "ok: a C program built against include/ and $bits/lib/kevu.dll.a"

  stop_device
  "$wine" --end-session
  wine=
}

use_bitness 32-bit 64-bit win32-release i686-w64-mingw32
use_bitness 64-bit 32-bit win64-release x86_64-w64-mingw32
echo "ok: $zip serves both bitnesses"
