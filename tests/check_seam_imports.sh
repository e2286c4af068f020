#!/usr/bin/env bash
# Windows builds: fails when the tests' objects import a system call that does not go through the
# seam's counting wrappers (src/platform/win32/seam/SeamHooks.h), so that the fault sweeps would
# never see it fail, or when the DLL carries any of the seam.
# Arguments: the tests' objects as one ';'-separated list, and the DLL.
set -euo pipefail
objects=$1 dll=$2 nm=${NM:-i686-w64-mingw32-nm}
# Calls that cannot fail, or whose failure changes nothing but words: the last error, the process's
# own handle and id, its start time (unknown start: names go by the id alone), an error's text
# (falls back to its number), the processors it may use (falls back to one) and the C runtime's
# character classes.
allowed='^(GetLastError|SetLastError|GetCurrentProcess|GetCurrentProcessId|GetProcessTimes|FormatMessageA|GetProcessAffinityMask|isalpha|tolower|toupper)$'
IFS=';' read -r -a files <<<"$objects"
stray=""
for file in "${files[@]}"; do
  # The wrappers themselves are the one place that calls the real functions.
  case "$file" in */SeamCalls.cpp.obj) continue ;; esac
  for name in $("$nm" -u "$file" | awk '/__imp_/ {print $2}' | sed -E 's/^__imp__?//; s/@[0-9]+$//'); do
    [[ $name =~ $allowed ]] || stray+="$name (${file##*/})"$'\n'
  done
done
if [ -n "$stray" ]; then
  echo "system calls the seam does not count; wrap them in SeamHooks.h:"; printf '%s' "$stray" | sort -u; exit 1
fi
if "$nm" "$dll" | grep -q 'Seam'; then
  echo "the DLL carries seam symbols:"; "$nm" -C "$dll" | grep 'Seam' | head; exit 1
fi
echo "seam ok: every system call of ${#files[@]} objects is counted, and the DLL has none of it"
