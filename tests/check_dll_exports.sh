#!/usr/bin/env bash
# Fails when the DLL exports any symbol other than those of its two public classes, has no import
# library, or needs a DLL that is neither Windows' own nor copied beside it.
set -euo pipefail
dll=$1 importlib=$2 objdump=${OBJDUMP:-i686-w64-mingw32-objdump} cxxfilt=${CXXFILT:-i686-w64-mingw32-c++filt}
# The export name table lists "[ordinal] name" after its heading; the names carry no extra underscore (-n).
symbols=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $3} on && /^$/ {on=0}' \
  | "$cxxfilt" -n)
[ -n "$symbols" ] || { echo "no exported symbols in $dll"; exit 1; }
stray=$(printf '%s\n' "$symbols" | grep -v -E '(ZipInterface::CFolderPack::|CZipException)' || true)
if [ -n "$stray" ]; then
  echo "unexpected exports:"; printf '%s\n' "$stray"; exit 1
fi
printf '%s\n' "$symbols" | grep -q 'ZipInterface::CFolderPack::CreateInstance()' || { echo "CreateInstance not exported"; exit 1; }
[ -s "$importlib" ] || { echo "no import library $importlib"; exit 1; }
# Every DLL it needs beyond those of Windows itself lies beside it.
for needed in $("$objdump" -p "$dll" | awk '/DLL Name:/ {print $3}'); do
  case "${needed,,}" in kernel32.dll|msvcrt.dll|ole32.dll|user32.dll|advapi32.dll) continue ;; esac
  [ -f "$(dirname "$dll")/$needed" ] || { echo "needs $needed, which is not beside it"; exit 1; }
done
echo "exports ok ($(printf '%s\n' "$symbols" | wc -l) symbols)"
