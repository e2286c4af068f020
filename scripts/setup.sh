#!/usr/bin/env bash
# Checks that this machine has what the tests need, and installs what is missing when run as root
# (otherwise names it and fails). The packages of the Windows stage are checked as well unless
# FOLDERPACK_SKIP_WINDOWS=1.
set -euo pipefail

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || missing+=(cmake)
have g++ || missing+=(g++)
have make || missing+=(make)
have python3 || missing+=(python3)
have zip || missing+=(zip)
have unzip || missing+=(unzip)
have 7z || missing+=(p7zip-full)
have bsdtar || missing+=(libarchive-tools)
have pkg-config || missing+=(pkg-config)
have valgrind || missing+=(valgrind)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
# The methods read beyond Deflate (bzip2, LZMA and xz, zstd), and the tools that make their test data.
[ -f /usr/include/bzlib.h ] || missing+=(libbz2-dev)
[ -f /usr/include/lzma.h ] || missing+=(liblzma-dev)
[ -f /usr/include/zstd.h ] || missing+=(libzstd-dev)
have zstd || missing+=(zstd)
have xz || missing+=(xz-utils)
# ISA-L is the Deflate engine where Debian ships it (x86-64, aarch64); elsewhere the build takes zlib.
case $(uname -m) in
  x86_64 | aarch64) [ -f /usr/include/isa-l/igzip_lib.h ] || missing+=(libisal-dev) ;;
esac
[ -f /usr/share/zoneinfo/Europe/Berlin ] || missing+=(tzdata)
have clang++ || missing+=(clang)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || missing+=(libclang-rt-14-dev)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
fi

if [ "${FOLDERPACK_SKIP_WINDOWS:-0}" != 1 ]; then
  windows_missing=()
  have i686-w64-mingw32-g++-posix || windows_missing+=(g++-mingw-w64-i686)
  [ -f /usr/i686-w64-mingw32/include/zlib.h ] || windows_missing+=(libz-mingw-w64-dev)
  [ -f /usr/src/googletest/CMakeLists.txt ] || windows_missing+=(googletest)
  have wine || windows_missing+=(wine)
  dpkg -s wine32:i386 >/dev/null 2>&1 || windows_missing+=(wine32:i386)
  if [ ${#windows_missing[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ]; then
      echo "Installing: ${windows_missing[*]}"
      dpkg --add-architecture i386
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${windows_missing[@]}" >/dev/null
    else
      echo "Missing packages for the Windows build (run as root to install, or set" \
           "FOLDERPACK_SKIP_WINDOWS=1): ${windows_missing[*]}" >&2
      exit 1
    fi
  fi
fi
