#!/usr/bin/env bash
# progress.sh: times folderpack zip and unzip (the default engine's Release build) with stderr on a
# pseudo-terminal, where the progress line is drawn, against stderr to /dev/null and against -q.
# Options go to progress.py (for example --runs 9 or --sets large). The data sets are made once in
# bench/data/.
source "$(dirname "$0")/setup.sh"
python3 "$root/bench/progress.py" "${tools[@]}" --data "$root/bench/data" "$@"
