#!/usr/bin/env bash
# Sets up a fresh machine when needed, then builds and runs every test twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer; then cross-builds for 32-bit Windows and
# runs that build's tests under Wine (FOLDERPACK_SKIP_WINDOWS=1 leaves that stage out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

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
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
[ -f /usr/share/zoneinfo/Europe/Berlin ] || missing+=(tzdata)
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

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== normal build"
run_suite "$root/build"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite "$root/build-asan" -DFOLDERPACK_SANITIZE=ON

if [ "${FOLDERPACK_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== Windows build (mingw-w64, i686) under Wine"
  started=$(date +%s)
  # A prefix of our own inside the build folder, made without dialogs (no Mono or Gecko).
  export WINEPREFIX="$root/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$root/build-win"
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
  run_suite "$root/build-win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" \
    -DFOLDERPACK_HOST_BUILD="$root/build"
  wineserver -w
  echo "Windows stage took $(( $(date +%s) - started )) s"
fi
