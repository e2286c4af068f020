#!/usr/bin/env bash
# Fails when the shared library exports any symbol other than those of its two public classes.
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only -C "$lib" | awk '{ $1=""; $2=""; sub(/^  /, ""); print }')
[ -n "$symbols" ] || { echo "no exported symbols in $lib"; exit 1; }
stray=$(printf '%s\n' "$symbols" | grep -v -E '(ZipInterface::CFolderPack::|CZipException)' || true)
if [ -n "$stray" ]; then
  echo "unexpected exports:"; printf '%s\n' "$stray"; exit 1
fi
printf '%s\n' "$symbols" | grep -q 'ZipInterface::CFolderPack::CreateInstance()' || { echo "CreateInstance not exported"; exit 1; }
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -n "$soname" ] || { echo "no SONAME"; exit 1; }
echo "exports ok (SONAME $soname)"
