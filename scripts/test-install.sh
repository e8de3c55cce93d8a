#!/usr/bin/env bash
# Installs a release build as a user would and uses what was installed: into a temporary prefix,
# then a program of a user's own built against it with find_package and with pkg-config, run
# against the installed simulated device; then on Linux the Debian packages made, their contents
# and dependencies checked, checked by lintian, installed with dpkg into a system of their own
# (tests/install/debian_system.sh) and used there. The Windows download, one zip for both
# bitnesses, is made by scripts/release.sh and tested by scripts/test-windows-zip.sh.
#
#     bash scripts/test-install.sh PRESET      native-release, win32-release or win64-release
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
preset=$1
build=$root/build/$preset
work=$(mktemp -d)
source tests/install/device.sh
source scripts/processors.sh
wine_session=
cleanup() {
  stop_device
  if [ -n "$wine_session" ]; then
    "$build/wine-run.sh" --end-session
  fi
  rm -rf "$work"
}
trap cleanup EXIT

case $preset in
native-release) target=native ;;
win32-release) target=win32; triplet=i686-w64-mingw32; clang_target=i686-pc-windows-msvc ;;
win64-release) target=win64; triplet=x86_64-w64-mingw32; clang_target=x86_64-pc-windows-msvc ;;
*) fail "unknown preset $preset" ;;
esac

# An address of this script's own, 127.251.x.y from its process id (tests/addresses.txt).
address=127.251.$((($$ / 254) % 256)).$((1 + $$ % 254))
# And 127.250.x.y for the device the Debian packages install.
system_address=127.250.$((($$ / 254) % 256)).$((1 + $$ % 254))

# Runs a program of the target: under the build tree's Wine for Windows. Not a branch in a
# function: the simulated device is started in the background, and its process id must be the
# program's own (or Wine's), not that of a shell waiting for it, for the clean-up to stop it.
launcher=()
if [ "$target" != native ]; then
  launcher=("$build/wine-run.sh")
fi
run() {
  "${launcher[@]}" "$@"
}

echo "== $preset: build and install"
# What ships, and nothing of the tests or benchmarks; cpack below packs it without building the
# rest first (the install step's usual dependency on the whole build).
cmake --preset "$preset" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build --preset "$preset" -j "$(usable_processors)" --target kevu_shipped >/dev/null
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f | sort) >"$work/installed"
cat "$work/installed"

exe=
if [ "$target" != native ]; then
  exe=.exe
  wine_session=1
  "$build/wine-run.sh" --start-session
fi
start_device "$work/device.log" "$address" "${launcher[@]}" "$prefix/bin/kevusim$exe" "$address"

# check_consumer PROGRAM: the C guide's program, built against the installed files, saves a PNG.
check_consumer() {
  local program=$1 dir
  dir=$(dirname "$program")
  rm -f "$work/picture.png"
  (cd "$dir" && run "$program" "$address" "$work/picture.png") || fail "$program did not run"
  [ "$(od -An -tx1 -N8 "$work/picture.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$program saved no PNG file"
  echo "ok: $program against the installed device"
}

echo "== $preset: a program built with find_package"
toolchain=()
if [ "$target" != native ]; then
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-${triplet%%-*}.cmake")
fi
cmake -S tests/install -B "$work/find_package" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DKEVU_CONSUMER_SOURCE="$root/samples/c/kevu_example.c" >/dev/null
cmake --build "$work/find_package" >/dev/null
consumer=$work/find_package/kevu_consumer$exe
if [ "$target" != native ]; then
  # A Windows program finds its DLLs beside it.
  cp "$prefix/bin/kevu.dll" "$work/find_package/"
fi
check_consumer "$consumer"

echo "== $preset: a program built with pkg-config"
# The libraries' folder under the prefix: on Debian its multiarch folder (lib/x86_64-linux-gnu).
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
export PKG_CONFIG_LIBDIR=$libdir/pkgconfig
if [ "$target" = native ]; then
  cc -std=c89 -Wall -Wextra -pedantic -Werror samples/c/kevu_example.c $(pkg-config --cflags --libs kevu) \
    -Wl,-rpath,"$libdir" -o "$work/pkg_config_consumer"
else
  "$triplet-gcc" -std=c89 -Wall -Wextra -pedantic -Werror samples/c/kevu_example.c $(pkg-config --cflags --libs kevu) \
    -o "$work/pkg_config_consumer.exe"
  cp "$prefix/bin/kevu.dll" "$work/"
fi
unset PKG_CONFIG_LIBDIR
check_consumer "$work/pkg_config_consumer$exe"

if [ "$target" != native ]; then
  echo "== $preset: Microsoft's kind of linker against the installed .lib files"
  clang --target="$clang_target" -Itests/install/msvc_headers -I"$prefix/include" -c tests/install/msvc_caller.c \
    -o "$work/msvc_caller.obj"
  lld-link /nodefaultlib /entry:mainCRTStartup /subsystem:console "$work/msvc_caller.obj" "$prefix/lib/VBKEVU.lib" \
    "$prefix/lib/kevu.lib" /out:"$work/msvc_caller.exe" >/dev/null
  imports=$(llvm-readobj --coff-imports "$work/msvc_caller.exe")
  for ordinal in 1 2 3 4 5 6 7 8 9; do
    grep -q "Symbol:  ($ordinal)" <<<"$imports" || fail "VBKEVU.lib does not import ordinal $ordinal: $imports"
  done
  grep -q "Symbol: kevu_open (0)" <<<"$imports" || fail "kevu.lib does not import kevu_open by name: $imports"
  echo "ok: VBKEVU.lib imports ordinals 1 to 9, kevu.lib imports kevu_open by name"
fi

if [ "$target" = native ]; then
  echo "== $preset: the Debian packages"
  rm -rf "$build/packages"
  (cd "$build" && cpack >/dev/null)
  expected="kevu-tools libkevu-dev libkevu-doc libkevu1 libvbkevu1 python3-kevu"
  found=$(for deb in "$build"/packages/*.deb; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
  [ "$found" = "$expected " ] || fail "the packages are $found, not $expected"
  # contains PACKAGE FILE...: the files each package must hold.
  contains() {
    local package=$1 deb
    shift
    deb=$(ls "$build"/packages/"$package"_*.deb)
    dpkg-deb -c "$deb" | awk '{print $6}' >"$work/packaged"
    for file in "$@" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
      grep -qx "./$file" "$work/packaged" || fail "$package lacks $file"
    done
  }
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  contains libkevu1 "usr/lib/$multiarch/libkevu.so.1"
  contains libvbkevu1 "usr/lib/$multiarch/libVBKEVU.so.1"
  contains libkevu-dev "usr/lib/$multiarch/libkevu.so" "usr/lib/$multiarch/libVBKEVU.so" usr/include/kevu/kevu.h \
    usr/include/VBKEVU/VBKEVU.h "usr/lib/$multiarch/pkgconfig/kevu.pc" "usr/lib/$multiarch/cmake/VBKEVU/VBKEVUConfig.cmake"
  contains kevu-tools usr/bin/kevu usr/bin/kevusim usr/bin/kevuarray usr/bin/kevudump usr/share/man/man1/kevu.1.gz \
    usr/share/man/man1/kevu-serve.1.gz usr/share/man/man1/kevusim.1.gz
  contains python3-kevu usr/lib/python3/dist-packages/kevu/__init__.py usr/lib/python3/dist-packages/kevu/_library.py
  # Pure Python, over libkevu1's library.
  dpkg-deb -c "$build"/packages/python3-kevu_*.deb | grep -E '\.so|\.dll' && fail "python3-kevu holds a library"
  contains libkevu-doc usr/share/doc/libkevu-doc/html/c/index.html usr/share/doc/libkevu-doc/html/c/kevu_8h.html \
    usr/share/doc/libkevu-doc/html/python/index.html
  for deb in python3-kevu libkevu-doc; do
    [ "$(dpkg-deb -f "$build"/packages/"$deb"_*.deb Architecture)" = all ] || fail "$deb is not of architecture all"
  done
  for deb in "$build"/packages/*.deb; do
    printf '%s %s: %s\n' "$(dpkg-deb -f "$deb" Package)" "$(stat -c %s "$deb") bytes" "$(dpkg-deb -f "$deb" Depends)"
  done
  dpkg-deb -f "$build"/packages/libkevu1_*.deb Depends | grep -q libc6 || fail "libkevu1 declares no dependencies"
  # Debian's own checks of a package: no error, and each warning listed.
  lintian_status=0
  lintian --fail-on error --display-level '>=warning' "$build"/packages/*.deb >"$work/lintian" 2>&1 || lintian_status=$?
  grep -v 'running with root privileges' "$work/lintian" || true
  [ "$lintian_status" = 0 ] || fail "lintian found errors"
  echo "ok: lintian finds no error"
  # Installed with dpkg into a system of their own, and used there.
  mkdir "$work/system"
  unshare -m bash tests/install/debian_system.sh "$build/packages" "$work/system" "$system_address" ||
    fail "the installed packages do not serve their users"
else
  # Nothing but system DLLs is needed beside the shipped ones.
  for dll in VBKEVU.dll kevu.dll; do
    "$triplet-objdump" -p "$prefix/bin/$dll" | grep -q "\.debug_" && fail "$dll keeps its debug sections"
    "$triplet-objdump" -p "$prefix/bin/$dll" | awk '/DLL Name:/ {print $3}' | grep -viE \
      '^(KERNEL32|WSOCK32|WS2_32|GDI32|USER32|msvcrt|ADVAPI32)\.dll$' && fail "$dll imports more than system DLLs"
  done
  ls -l "$prefix/bin/VBKEVU.dll" "$prefix/bin/kevu.dll"
fi
echo "ok: $preset installs, packages and serves programs built against it"
