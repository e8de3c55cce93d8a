#!/usr/bin/env bash
# The Debian packages installed with dpkg as on a Debian machine, and used as their users use them,
# inside a mount namespace of their own whose /usr, /etc and /var are layers over the machine's:
# whatever dpkg changes there is gone when the namespace ends, and nothing outside sees it.
#
#     unshare -m bash tests/install/debian_system.sh PACKAGES_DIR WORK ADDRESS
# PACKAGES_DIR holds the .deb files; WORK is an empty folder; ADDRESS a loopback address to serve at.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
packages=$1
work=$2
address=$3
source tests/install/device.sh
trap stop_device EXIT

mount --make-rprivate /
for folder in usr etc var; do
  mkdir -p "$work/layers/$folder/upper" "$work/layers/$folder/work"
  mount -t overlay overlay -o "lowerdir=/$folder,upperdir=$work/layers/$folder/upper,workdir=$work/layers/$folder/work" "/$folder"
done

# dpkg checks every dependency against what the machine has; the ldconfig trigger runs.
dpkg -i "$packages"/*.deb >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
echo "ok: dpkg installed $(cd "$packages" && ls *.deb | tr '\n' ' ')"

start_device "$work/device.log" "$address" /usr/bin/kevusim "$address"

# saves_png PROGRAM ARGUMENTS...: the program saves the file $work/picture.png.
saves_png() {
  rm -f "$work/picture.png"
  "$@" >"$work/run.log" 2>&1 || fail "$*: $(cat "$work/run.log")"
  [ "$(od -An -tx1 -N8 "$work/picture.png" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$* saved no PNG file"
  echo "ok: $*"
}

# The C guide's program, built against the development package as a Debian user builds it: with
# pkg-config and with CMake's find_package, nothing pointed anywhere, and run without
# LD_LIBRARY_PATH.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH PKG_CONFIG_LIBDIR CMAKE_PREFIX_PATH
cc -std=c89 -Wall -Wextra -pedantic -Werror samples/c/kevu_example.c $(pkg-config --cflags --libs kevu) \
  -o "$work/pkg_config_consumer"
saves_png "$work/pkg_config_consumer" "$address" "$work/picture.png"
cmake -S tests/install -B "$work/find_package" -DKEVU_CONSUMER_SOURCE="$root/samples/c/kevu_example.c" >/dev/null
cmake --build "$work/find_package" >/dev/null
saves_png "$work/find_package/kevu_consumer" "$address" "$work/picture.png"
readelf -d "$work/find_package/kevu_consumer" | grep -qE 'R(UN)?PATH' && fail "the find_package program carries a search path"

# The tools, their manual pages where man looks, and the Python package in Debian's Python.
saves_png kevu snap "$address" "$work/picture.png"
for page in kevu kevu-record kevu-serve kevusim kevuarray kevudump; do
  man -w "$page" | grep -q "^/usr/share/man/man1/$page.1.gz$" || fail "man does not find $page(1)"
done
echo "ok: man finds every tool's page"
(cd "$work" && saves_png /usr/bin/python3 -m kevu snap "$address" "$work/picture.png")
# The package holds no library: it loads libkevu1's by its soname, from the folder ldconfig knows.
read -r version mapped < <(cd "$work" && /usr/bin/python3 -c 'import kevu
version = kevu.library_version()
(mapped,) = {line.split()[-1] for line in open("/proc/self/maps") if "libkevu" in line}
print(version, mapped)')
[ "$version" = "$(dpkg-query -W -f='${Version}' libkevu1)" ] || fail "the Python package loads library $version"
[ "$(realpath "$mapped")" = "$(realpath "$(dpkg -L libkevu1 | grep '/libkevu\.so\.1$')")" ] ||
  fail "the Python package loads $mapped, not libkevu1's library"
echo "ok: the Python package loads the installed library $version, $mapped"
# The references where the -doc package says, each page's links leading to its files.
for page in /usr/share/doc/libkevu-doc/html/c/index.html /usr/share/doc/libkevu-doc/html/python/index.html; do
  [ -f "$page" ] || fail "no $page"
  { grep -o 'href="[^"]*"' "$page" || true; } | sed 's/^href="//; s/"$//; s/#.*//' | while read -r target; do
    case $target in *:* | '') continue ;; esac
    [ -e "$(dirname "$page")/$target" ] || fail "$page links $target, which libkevu-doc lacks"
  done
done
echo "ok: libkevu-doc's references, their links whole"

stop_device

# Removed, they leave nothing behind.
installed=$(dpkg-query -W -f='${Package} ' $(cd "$packages" && ls *.deb | sed 's/_.*//'))
files=$(dpkg -L $installed | sort -u)
dpkg --purge $installed >"$work/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$work/dpkg.log")"
left=$(for file in $files; do [ -f "$file" ] || [ -L "$file" ] && echo "$file"; done || true)
[ -z "$left" ] || fail "left after purging: $left"
echo "ok: purged, no file of theirs is left"
