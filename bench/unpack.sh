#!/usr/bin/env bash
# unpack.sh: times folderpack unzip (on each engine) against unzip, bsdtar, Python's zipfile and the floors.
# Options go to bench.py (for example --runs 3). The data sets are made once in bench/data/.
source "$(dirname "$0")/setup.sh"
bench unpack "$@"
