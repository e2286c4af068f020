#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and runs each for SECONDS, all at once; fails when any
# run found a crash, leak, timeout, memory blow-up or (the inflate harness) engines that disagree.
# usage: fuzz/run.sh SECONDS
#   FUZZ_BUILD the build folder (default build-fuzz)
#   FUZZ_WORK  where corpora, logs and findings go (default build-fuzz/work; kept between runs)
#   FUZZ_TMP   where the harnesses' scratch folders go (default /dev/shm when writable: the
#              extractor's many small files and links cost far less there)
#   FUZZ_ONLY  the harnesses to run (default "reader extractor", and "inflate" where the build has
#              ISA-L: both engines inflate each input and must agree)
#   FUZZ_FORK  0 (default): one process per harness, stopping at the first finding; N > 0: N
#              worker processes per harness that keep going after findings (for long runs)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: fuzz/run.sh SECONDS}
build=${FUZZ_BUILD:-$root/build-fuzz}
work=${FUZZ_WORK:-$build/work}
fork=${FUZZ_FORK:-0}
harnesses=${FUZZ_ONLY:-}
tmp=${FUZZ_TMP:-}
if [ -z "$tmp" ]; then
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=/dev/shm; else tmp=$work/tmp; fi
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFOLDERPACK_FUZZ=ON -DFOLDERPACK_TESTS=OFF >/dev/null
# The harnesses alone (the shared library is not built with the fuzzer's runtime); the
# differential one exists where the build found ISA-L beside zlib.
if [ -z "$harnesses" ]; then
  harnesses="reader extractor"
  targets_known=$(cmake --build "$build" --target help)
  case $targets_known in *fuzz_inflate*) harnesses+=" inflate" ;; esac
fi
targets=()
for h in $harnesses; do targets+=("fuzz_$h"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$work"
work=$(cd "$work" && pwd)
[ -d "$work/seed" ] || "$root/fuzz/make_corpus.sh" "$work/seed"
[ -d "$work/seed-raw" ] || python3 "$root/fuzz/make_raw_corpus.py" "$work/seed" "$work/seed-raw"
mkdir -p "$tmp"
scratch=$(mktemp -d "$tmp/folderpack-fuzz-run-XXXXXX")
pids=()
trap 'rm -rf "$scratch"' EXIT
# Stopped from outside: the harnesses stop too, and the scratch folders go.
trap 'kill "${pids[@]}" 2>/dev/null; wait; exit 143' TERM INT

# Larger inputs only slow the executions down: the seeds stay below these.
declare -A max_len=([reader]=32768 [extractor]=16384 [inflate]=32768)
# The archive harnesses read ZIP records (and know their signatures); the inflate harness reads
# raw Deflate streams.
declare -A seeds=([reader]="$work/seed" [extractor]="$work/seed" [inflate]="$work/seed-raw")
for h in $harnesses; do
  mkdir -p "$work/corpus/$h" "$work/findings/$h"
  mkdir -p "$scratch/$h"
  opts=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$h]}"
        -artifact_prefix="$work/findings/$h/" -print_final_stats=1)
  [ "$h" = inflate ] || opts+=(-dict="$root/fuzz/zip.dict")
  if [ "$fork" -gt 0 ]; then
    opts+=(-fork="$fork" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
  fi
  (cd "$scratch/$h" && TMPDIR="$scratch/$h" exec "$build/fuzz/fuzz_$h" "${opts[@]}" \
    "$work/corpus/$h" "${seeds[$h]}" >"$work/$h.log" 2>&1) &
  pids+=($!)
done

status=0
i=0
for h in $harnesses; do
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  findings=$(find "$work/findings/$h" -type f | wc -l)
  echo "== fuzz_$h: exit $rc, $findings finding(s), corpus $(find "$work/corpus/$h" -type f | wc -l) inputs (log $work/$h.log)"
  grep -a -E '^#[0-9]+.*(DONE|cov:)' "$work/$h.log" | tail -1 || true
  # In fork mode the status line above sums the workers; the parent's own statistics are empty.
  [ "$fork" -gt 0 ] || grep -a -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$h.log" || true
  if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
    status=1
    find "$work/findings/$h" -type f | head -5
    grep -a -E -m1 -A12 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error|FUZZ FAILURE|deadly signal' \
      "$work/$h.log" || tail -20 "$work/$h.log"
  fi
done
exit $status
