#!/usr/bin/env bash
# Installs everything the build, the demo and the tests need on a Debian 12 machine.
# Idempotent: when every package is present and qemu-i386 is registered, it returns at once.
set -euo pipefail
trap 'echo "scripts/setup.sh: FAILED (exit $?, line $LINENO)" >&2' ERR

PKGS=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libgtest-dev libgmock-dev libtomlplusplus-dev
  wine wine64 wine32:i386 libwine:i386
  xvfb xauth x11-utils imagemagick
  qemu-user qemu-user-binfmt
  msitools wixl python3 time osslsigncode openssl
  clang libclang-rt-14-dev llvm-14  # the fuzz targets: libFuzzer, the sanitizers and their symbolizer
  golang-golang-x-image-dev  # its test font glyfTest.ttf: a face no system has, for the font registration tests
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

missing=()
need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "$need_i386" -eq 1 ]; then
  $SUDO dpkg --add-architecture i386
fi
if [ "${#missing[@]}" -gt 0 ] || [ "$need_i386" -eq 1 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -q >&2
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# 32-bit Linux binaries (wine's 32-bit loader) cannot run natively on this kernel: let qemu-i386 run them.
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
fi
if [ -e /proc/sys/fs/binfmt_misc/register ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  QEMU=$(command -v qemu-i386 || true)
  if [ -n "$QEMU" ]; then
    # The standard i386 ELF magic and mask; F keeps the interpreter open so it works in other mount namespaces.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU"':F' \
      | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null || echo "setup: could not register qemu-i386 with binfmt_misc" >&2
  fi
fi
exit 0
