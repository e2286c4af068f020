# setup.sh: sourced by pack.sh and unpack.sh; builds folderpack (Release) and the zlib floor.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
quietly() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; exit 1; fi
}
if [ ! -f "$build/CMakeCache.txt" ]; then
  quietly cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFOLDERPACK_TESTS=OFF
fi
quietly cmake --build "$build" --target folderpack -j "$(nproc)"
if [ ! -x "$build/zlib_floor" ] || [ "$root/bench/zlib_floor.cpp" -nt "$build/zlib_floor" ]; then
  quietly g++ -O2 -o "$build/zlib_floor" "$root/bench/zlib_floor.cpp" -lz
fi
bench() {
  python3 "$root/bench/bench.py" "$1" --tool "$build/tools/folderpack" --floor "$build/zlib_floor" \
    --data "$root/bench/data" "${@:2}"
}
