#!/usr/bin/env bash
# pack.sh: times folderpack zip (on each engine) against zip -1, Python's zipfile and the floors.
# Options go to bench.py (for example --runs 3). The data sets are made once in bench/data/.
source "$(dirname "$0")/setup.sh"
bench pack "$@"
