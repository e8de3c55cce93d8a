#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, only those that are missing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" != 0 ]; then
  SUDO=sudo
fi

# GoogleTest: built for Linux (libgtest-dev), and its sources (googletest), which the Windows builds
# build from.
PACKAGES=(cmake make g++ libgtest-dev googletest libstb-dev zlib1g-dev libz-mingw-w64-dev g++-mingw-w64-i686 wine wine32:i386
          g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev xvfb xauth
          # kevu shell's line editing and history (libedit: BSD-licensed, beside our MIT code).
          libedit-dev
          # The Python package and its tests.
          python3 python3-numpy python3-pil python3-pytest python3-setuptools python3-venv
          # kevu serve (its HTTP is Boost.Beast on Boost.Asio, headers alone), and its page tested
          # in a real browser.
          libboost-dev chromium chromium-driver python3-selenium
          # Packaging and its tests: the .deb's dependencies, the MSVC import libraries and a link
          # with Microsoft's kind of linker, pkg-config, the zip, Debian's checks of a package.
          dpkg-dev llvm lld pkgconf zip unzip lintian
          # The manual pages (from the tools' --help) and man to read them, the HTML references of
          # kevu.h and of the Python package, the Windows download's HTML pages.
          help2man man-db doxygen python3-sphinx pandoc
          # The network test: namespaces, partitions, and a link with delay and jitter.
          iproute2 nftables vde-switch vde-wirefilter)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
# The 32-bit Wine comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
