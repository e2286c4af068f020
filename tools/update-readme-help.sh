#!/bin/sh
# Writes the tool's --help text into README.md, between its marker lines, as the test
# ToolTest.HelpIsTheReadmesUsageSection expects it: tools/update-readme-help.sh build/tools/folderpack
set -eu
tool=${1:?usage: $0 PATH_TO_FOLDERPACK [README]}
readme=${2:-$(dirname "$0")/../README.md}
help=$(mktemp)
trap 'rm -f "$help" "$help.new"' EXIT
"$tool" --help >"$help"
awk -v help="$help" '
  /^<!-- folderpack --help:/ { print; print "```"; while ((getline line < help) > 0) print line; print "```"; skip = 1; next }
  /^<!-- end of folderpack --help -->/ { skip = 0 }
  !skip { print }
' "$readme" >"$help.new"
grep -q '^<!-- end of folderpack --help -->' "$help.new" || { echo "$0: no marker lines in $readme" >&2; exit 1; }
cat "$help.new" >"$readme"
