#!/usr/bin/env bash
# compare.sh: packing and unpacking of all three data sets by ours on each Deflate engine, against
# the peers and the ISA-L and zlib floors, in one run, printed as one Markdown table with the
# machine it ran on.
# Options go to bench.py (for example --runs 3). The data sets are made once in bench/data/.
source "$(dirname "$0")/setup.sh"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
bench compare "$@" >"$build/compare.md"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)," \
  "$(awk '/^MemTotal/ {printf "%.0f GiB RAM", $2 / 1048576}' /proc/meminfo)," \
  "Linux $(uname -r); load average (1, 5, 15 min) $load_before before, $load_after after."
echo "Threads: $(nproc) CPUs usable of $(grep -c '^processor' /proc/cpuinfo); ours at -j 1, 4 and 8 and at its" \
  "default (every usable CPU), 7-Zip at -mmt=on; the load average above counts the other work on the machine."
echo "folderpack $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '(no git)'), Release builds:" \
  "$(for t in "${tools[@]}"; do [ "$t" = --tool ] || "${t#*=}" --version; done | paste -sd ';' | sed 's/;/; /g'), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo
cat "$build/compare.md"
