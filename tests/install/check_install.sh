#!/usr/bin/env bash
# check_install.sh: installs a build into a temporary prefix and builds a host against it both ways.
#
#   check_install.sh BUILD_DIR LIBDIR VERSION CXX GENERATOR BUILD_TYPE [HOST_FLAGS [ENGINE]]
#
# The host is built once as a separate CMake project through find_package(FolderPack) and once
# with the compiler and `pkg-config --cflags --libs folderpack`; both builds must run. HOST_FLAGS
# go to both host builds (the sanitizer build passes its -fsanitize flags, so hosts match it).
# ENGINE (isal or zlib) is the library's Deflate engine: with ISA-L both the CMake package and
# folderpack.pc must name it as a dependency.
set -euo pipefail
build=$1 libdir=$2 version=$3 cxx=$4 generator=$5 config=$6 flags=${7:-} engine=${8:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "check_install: $*" >&2; exit 1; }
# Quiet unless it fails, then the whole output.
quietly() {
  local out
  if ! out=$("$@" 2>&1); then echo "$out" >&2; fail "failed: $*"; fi
}

# DESTDIR would move the whole install somewhere outside the temporary prefix.
unset DESTDIR
quietly cmake --install "$build" --prefix "$prefix"
while IFS= read -r file; do
  case $file in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
done <"$build/install_manifest.txt"

echo "== installed tree"
lib=$prefix/$libdir
[ -f "$prefix/include/FolderPack.h" ] || fail "no include/FolderPack.h"
real=libFolderPack.so.$version major=libFolderPack.so.${version%%.*}
[ -f "$lib/$real" ] && [ ! -L "$lib/$real" ] || fail "no $libdir/$real"
[ "$(readlink "$lib/$major")" = "$real" ] || fail "$major does not link to $real"
[ "$(readlink "$lib/libFolderPack.so")" = "$major" ] || fail "libFolderPack.so does not link to $major"
soname=$(objdump -p "$lib/$real" | awk '/SONAME/ {print $2}')
[ "$soname" = "$major" ] || fail "SONAME is '$soname', not $major"
package=$lib/cmake/FolderPack
for file in FolderPackConfig.cmake FolderPackConfigVersion.cmake FolderPackTargets.cmake; do
  [ -f "$package/$file" ] || fail "no $libdir/cmake/FolderPack/$file"
done
# The package exports the shared library with its include folder, nothing internal and no zlib.
targets=$(grep -ho 'add_library([^ ]*' "$package"/FolderPackTargets*.cmake | sort -u)
[ "$targets" = "add_library(FolderPack::FolderPack" ] || fail "exported targets: $targets"
! grep -q -e folderpack_objs -e INTERFACE_LINK_LIBRARIES -e ZLIB "$package"/FolderPackTargets*.cmake \
  || fail "the export set leaks internal targets or link dependencies"
grep -q "set(FolderPack_DEFLATE_ENGINE \"$engine\")" "$package/FolderPackConfig.cmake" \
  || fail "the package does not name the engine '$engine'"
pc=$lib/pkgconfig/folderpack.pc
if [ "$engine" = isal ]; then
  grep -q '^Requires.private: libisal$' "$pc" || fail "folderpack.pc does not require libisal"
elif grep -q '^Requires' "$pc"; then
  fail "folderpack.pc requires a package though the engine is '$engine'"
fi
[ -x "$prefix/bin/folderpack" ] || fail "no bin/folderpack"
# The licence travels with the library, in share/doc/FolderPack.
license=$(grep '/doc/FolderPack/LICENSE$' "$build/install_manifest.txt" || true)
[ -n "$license" ] && [ -f "$license" ] || fail "no doc/FolderPack/LICENSE"
cmp -s "$license" "$here/../../LICENSE" || fail "the installed LICENSE differs from the project's"
# The installed tool finds the installed library by itself (its rpath), and it works.
mkdir -p "$work/tool/in/sub" && echo tool >"$work/tool/in/sub/t.txt"
quietly env -u LD_LIBRARY_PATH "$prefix/bin/folderpack" zip "$work/tool/in" "$work/tool/t.zip"
quietly env -u LD_LIBRARY_PATH "$prefix/bin/folderpack" unzip "$work/tool/t.zip" "$work/tool/out"
diff -r "$work/tool/in" "$work/tool/out" || fail "the installed tool did not unpack what it packed"

# The program resolves the library from the prefix, not from some other installed copy.
resolves_to_prefix() {
  local found
  found=$(ldd "$1" | awk '/libFolderPack\.so/ {print $3}')
  [ "$(readlink -f "$found")" = "$(readlink -f "$lib/$real")" ] || fail "$1 loads '$found'"
}

echo "== host through find_package(FolderPack)"
quietly cmake -S "$here/host" -B "$work/host-cmake" -G "$generator" -DCMAKE_BUILD_TYPE="$config" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
found_dir=$(sed -n 's/^FolderPack_DIR:PATH=//p' "$work/host-cmake/CMakeCache.txt")
[ "$found_dir" = "$package" ] || fail "find_package found '$found_dir', not $package"
quietly cmake --build "$work/host-cmake"
resolves_to_prefix "$work/host-cmake/host"
# No LD_LIBRARY_PATH here: CMake gives the program an rpath to the imported library.
mkdir "$work/run-cmake"
env -u LD_LIBRARY_PATH "$work/host-cmake/host" "$work/run-cmake" || fail "the find_package host failed"

echo "== host through pkg-config"
command -v pkg-config >/dev/null || fail "pkg-config is not installed"
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion folderpack)" = "$version" ] || fail "pkg-config gives another version"
pc_flags=$(pkg-config --cflags --libs folderpack)
echo "pkg-config --cflags --libs folderpack: $pc_flags"
# shellcheck disable=SC2086  # both flag lists are meant to split into words
quietly "$cxx" -std=c++17 $flags "$here/host/host.cpp" $pc_flags -o "$work/host-pc"
LD_LIBRARY_PATH=$lib resolves_to_prefix "$work/host-pc"
mkdir "$work/run-pc"
LD_LIBRARY_PATH=$lib "$work/host-pc" "$work/run-pc" || fail "the pkg-config host failed"
echo "install ok"
