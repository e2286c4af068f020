# setup.sh: sourced by compare.sh, pack.sh and unpack.sh; builds folderpack (Release) once per
# Deflate engine, ISA-L (where it is found) and zlib, and the floor program for both engines, in
# BENCH_BUILD (default build-bench).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
quietly() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; exit 1; fi
}
# The default engine's build first: the ratios are taken against it.
engines=(zlib)
if [ -f /usr/include/isa-l/igzip_lib.h ]; then engines=(isal zlib); fi
declare -A engine_names=([isal]=ISA-L [zlib]=zlib)
tools=()
for engine in "${engines[@]}"; do
  dir="$build/$engine"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    quietly cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DFOLDERPACK_TESTS=OFF -DFOLDERPACK_DEFLATE="$engine"
  fi
  quietly cmake --build "$dir" --target folderpack -j "$(nproc)"
  tools+=(--tool "${engine_names[$engine]}=$dir/tools/folderpack")
done
floor="$build/deflate_floor"
if [ ! -x "$floor" ] || [ "$root/bench/deflate_floor.cpp" -nt "$floor" ]; then
  if [ "${engines[0]}" = isal ]; then
    quietly g++ -O2 -DFLOOR_WITH_ISAL=1 -o "$floor" "$root/bench/deflate_floor.cpp" -lz -lisal
  else
    quietly g++ -O2 -o "$floor" "$root/bench/deflate_floor.cpp" -lz
  fi
fi
floor_engines=$(IFS=,; echo "${engines[*]}")
bench() {
  python3 "$root/bench/bench.py" "$1" "${tools[@]}" --floor "$floor" --floor-engines "$floor_engines" \
    --data "$root/bench/data" "${@:2}"
}
