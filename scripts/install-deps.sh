#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, only those that are missing.
#     bash scripts/install-deps.sh           the Linux library and tools (scripts/quickstart.sh)
#     bash scripts/install-deps.sh --tests   and every test besides (scripts/test-all.sh, CI)
set -euo pipefail

# What configuring and building the Linux library and tools needs, tests off.
BUILD_PACKAGES=(cmake make g++ libstb-dev zlib1g-dev
                # kevu shell's line editing and history (libedit: BSD-licensed, beside our MIT code),
                # found through pkg-config.
                libedit-dev pkgconf
                # kevu serve (its HTTP is Boost.Beast on Boost.Asio, headers alone; its MQTT front's
                # client, libmosquitto).
                libboost-dev libmosquitto-dev
                # The manual pages, from the tools' --help: the configure looks for it.
                help2man)
# GoogleTest: built for Linux (libgtest-dev), and its sources (googletest), which the Windows builds
# build from.
TEST_PACKAGES=(libgtest-dev googletest libz-mingw-w64-dev g++-mingw-w64-i686 wine wine32:i386
               g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev xvfb xauth
               # The Python package and its tests.
               python3 python3-numpy python3-pil python3-pytest python3-setuptools python3-venv
               # setuptools' bdist_wheel, for pip's build of the package with no index, and pip
               # itself, which builds the wheels of scripts/build-wheels.py.
               python3-wheel python3-pip
               # kevu serve's page tested in a real browser.
               chromium chromium-driver python3-selenium
               # kevu serve's MQTT front: a real broker, its password tool and clients, Python's
               # MQTT client as the tests' subscriber, certificates for the broker's TLS.
               mosquitto mosquitto-clients python3-paho-mqtt openssl
               # Packaging and its tests: the .deb's dependencies, the MSVC import libraries and a
               # link with Microsoft's kind of linker, the zip, Debian's checks of a package.
               dpkg-dev llvm lld zip unzip lintian
               # man to read the manual pages, the HTML references of kevu.h and of the Python
               # package, the Windows download's HTML pages.
               man-db doxygen python3-sphinx pandoc
               # The network test: namespaces, partitions, and a link with delay and jitter.
               iproute2 nftables vde-switch vde-wirefilter)

PACKAGES=("${BUILD_PACKAGES[@]}")
case "${1:-}" in
  "") ;;
  --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" != 0 ]; then
  SUDO=sudo
fi

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
# The 32-bit Wine comes from the i386 architecture, added only when a package of it is wanted.
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
