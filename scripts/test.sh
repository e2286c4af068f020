#!/usr/bin/env bash
# Sets up a fresh machine when needed, then builds and runs every test twice: a normal build and
# one with AddressSanitizer and UndefinedBehaviorSanitizer. The archive tests and the host program
# of the normal build also run under valgrind, and each fuzz harness runs briefly. Then it
# cross-builds for 32-bit Windows and runs that build's tests under Wine
# (FOLDERPACK_SKIP_WINDOWS=1 leaves that stage out).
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
have pkg-config || missing+=(pkg-config)
have valgrind || missing+=(valgrind)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/zlib.h ] || missing+=(zlib1g-dev)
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

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# Every test of these executables runs; each is split into shards that run side by side. Left
# out: the tools tests, which start the host program through the shell, where valgrind would not
# follow (the program is run under valgrind directly instead), and the heap tests, whose own
# operator new valgrind replaces with its own, so that they could inject nothing.
VALGRIND_EXECUTABLES=(foundation writer reader interface platform fault)
VALGRIND_SHARDS=3
valgrind_suite() {
  local dir=$1 out=$1/valgrind
  rm -rf "$out"
  mkdir -p "$out"
  local vg=(valgrind --leak-check=full --num-callers=30 -q)
  local start=$SECONDS pids=() names=() failed=()
  for exe in "${VALGRIND_EXECUTABLES[@]}"; do
    # Shards by filter rather than GTEST_TOTAL_SHARDS, which a test that starts its own program
    # again would pass on to that copy.
    local tests=() filters=()
    mapfile -t tests < <("$dir/tests/${exe}_tests" --gtest_list_tests | awk '/^[^ ]/ {s = $1} /^  / {print s $1}')
    for i in "${!tests[@]}"; do
      filters[i % VALGRIND_SHARDS]+="${tests[$i]}:"
    done
    for i in "${!filters[@]}"; do
      "${vg[@]}" --error-exitcode=1 "$dir/tests/${exe}_tests" --gtest_filter="${filters[$i]}" >"$out/$exe.$i.log" 2>&1 &
      pids+=($!)
      names+=("$exe.$i")
    done
  done
  # The host program: a round trip of the sample folder, two runs that fail (exit status 1)
  # through the exception paths, and a disk that fills part-way (a 16 KiB limit on file size,
  # SIGXFSZ ignored so that the write fails instead) while packing and unpacking the sources;
  # valgrind's own findings give 99.
  local tool=$dir/tools/folderpack work=$out/tool
  mkdir -p "$work"
  (
    set -e
    vgt() { local want=$1; shift; local rc=0; "${vg[@]}" --error-exitcode=99 "$tool" "$@" || rc=$?;
            [ "$rc" = "$want" ] || { echo "folderpack $*: exit status $rc, expected $want"; exit 1; }; }
    vgt 0 zip "$root/sample" "$work/sample.zip"
    vgt 0 unzip "$work/sample.zip" "$work/out"
    diff -r "$root/sample" "$work/out"
    vgt 1 unzip "$root/README.md" "$work/bad"
    vgt 1 zip "$root/sample" "$work/missing/sample.zip"
    vgt 0 zip "$root/src" "$work/src.zip"
    (trap '' XFSZ; ulimit -f 16; vgt 1 zip "$root/src" "$work/limited.zip")
    (trap '' XFSZ; ulimit -f 16; vgt 1 unzip "$work/src.zip" "$work/src")
  ) >"$out/folderpack.log" 2>&1 &
  pids+=($!)
  names+=(folderpack)
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${names[$i]}")
  done
  for name in "${failed[@]}"; do
    echo "-- valgrind: $name failed"
    cat "$out/$name.log"
  done
  echo "valgrind: ${#pids[@]} runs in $((SECONDS - start)) s, ${#failed[@]} failed"
  [ ${#failed[@]} -eq 0 ]
}

echo "== normal build"
run_suite "$root/build"
echo "== valgrind on the normal build"
valgrind_suite "$root/build"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite "$root/build-asan" -DFOLDERPACK_SANITIZE=ON
echo "== fuzz smoke run"
fuzz/run.sh "${FUZZ_SMOKE_SECONDS:-45}"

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
