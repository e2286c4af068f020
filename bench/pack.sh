#!/usr/bin/env bash
# pack.sh: times folderpack zip against zip -1, Python's zipfile and the zlib floor.
# Options go to bench.py (for example --runs 3). The data sets are made once in bench/data/.
source "$(dirname "$0")/setup.sh"
bench pack "$@"
