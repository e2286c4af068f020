#!/usr/bin/env bash
# Packs sample/ with folderpack, lists the archive, unpacks it again and compares the two trees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

# Quiet unless it fails, then the whole output.
quietly() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; exit 1; fi
}

# Reuse build/ as configured (the test command configures it too); configure it only when new.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== configuring build/"
  quietly cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
echo "== building folderpack"
quietly cmake --build "$build" --target folderpack -j "$(nproc)"
tool="$build/tools/folderpack"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive="$work/sample.zip"

echo "== folderpack zip sample $archive"
"$tool" zip "$root/sample" "$archive"

echo "== what the archive holds (unzip -v)"
# Our entry names start with '\', which unzip notes with a warning (status 1); worse fails.
status=0
unzip -v "$archive" || status=$?
[ "$status" -le 1 ] || exit "$status"

echo "== folderpack unzip $archive unpacked"
"$tool" unzip "$archive" "$work/unpacked"

echo "== diff -r sample unpacked"
diff -r "$root/sample" "$work/unpacked"
echo "the trees are equal"
