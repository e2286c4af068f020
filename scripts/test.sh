#!/usr/bin/env bash
# Sets up a fresh machine when needed (scripts/setup.sh), then builds and runs every test twice: a
# normal build on the default Deflate engine (ISA-L where it is found) and one with
# AddressSanitizer and UndefinedBehaviorSanitizer on the other engine, zlib, so that the library
# runs whole on each. The engine tests of both builds run on both engines. A ThreadSanitizer build
# runs the tests of the work on worker threads (label "threads"). The archive tests and
# the host program of the normal build also run under valgrind, and each fuzz harness runs briefly.
# Then it cross-builds for 32-bit Windows and runs that build's tests under Wine
# (FOLDERPACK_SKIP_WINDOWS=1 leaves that stage out).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/scripts/setup.sh"

jobs=$(nproc)
run_suite() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# The executables whose tests carry the label "valgrind" (tests/CMakeLists.txt says which, and why
# the others are left out), each once, in the order CTest lists them.
valgrind_executables() {
  (cd "$1" && ctest -L '^valgrind$' --show-only=json-v1) | python3 -c '
import json, sys
executables = []
for test in json.load(sys.stdin)["tests"]:
    if test["command"][0] not in executables:
        executables.append(test["command"][0])
print("\n".join(executables))'
}

# Every test of those executables runs; each is split into shards that run side by side.
VALGRIND_SHARDS=3
valgrind_suite() {
  local dir=$1 out=$1/valgrind
  rm -rf "$out"
  mkdir -p "$out"
  local vg=(valgrind --leak-check=full --num-callers=30 -q)
  local start=$SECONDS pids=() names=() failed=() list executables=()
  list=$(valgrind_executables "$dir")
  [ -n "$list" ] || { echo "valgrind: no test in $dir carries the label valgrind" >&2; return 1; }
  mapfile -t executables <<<"$list"
  for exe in "${executables[@]}"; do
    local name=${exe##*/}
    name=${name%_tests}
    # Shards by filter rather than GTEST_TOTAL_SHARDS, which a test that starts its own program
    # again would pass on to that copy.
    local tests=() filters=()
    mapfile -t tests < <("$exe" --gtest_list_tests | awk '/^[^ ]/ {s = $1} /^  / {print s $1}')
    for i in "${!tests[@]}"; do
      filters[i % VALGRIND_SHARDS]+="${tests[$i]}:"
    done
    for i in "${!filters[@]}"; do
      "${vg[@]}" --error-exitcode=1 "$exe" --gtest_filter="${filters[$i]}" >"$out/$name.$i.log" 2>&1 &
      pids+=($!)
      names+=("$name.$i")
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

echo "== normal build, default engine"
run_suite "$root/build" -DFOLDERPACK_DEFLATE=auto
"$root/build/tools/folderpack" --version
echo "== valgrind on the normal build"
valgrind_suite "$root/build"
echo "== AddressSanitizer + UndefinedBehaviorSanitizer build, zlib engine"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_suite "$root/build-asan" -DFOLDERPACK_SANITIZE=ON \
  -DFOLDERPACK_DEFLATE=zlib
echo "== ThreadSanitizer build, zlib engine: the tests labelled threads"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLDERPACK_TSAN=ON \
  -DFOLDERPACK_DEFLATE=zlib >/dev/null
cmake --build "$root/build-tsan" -j "$jobs"
# A race, or a lock taken in two orders, fails its test at once; a label that matched nothing fails too.
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --output-on-failure -j "$jobs" -L '^threads$' --no-tests=error)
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
