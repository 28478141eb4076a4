#!/usr/bin/env bash
# Writes the fuzz targets' seed corpus into fuzz/corpus (kept in the repository, replayed by ctest).
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
rm -rf fuzz/corpus
./build/fuzz/make_corpus fuzz/corpus
find fuzz/corpus -type f | wc -l
