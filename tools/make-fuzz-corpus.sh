#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs into fuzz/corpus (kept in the repository, replayed by
# ctest). Inputs that fuzzing found and merged there (fuzz_x -merge=1 fuzz/corpus/x fuzz-out/x)
# stay.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh --target make_corpus --target make_verify_corpus -DVERLAXO_BUILD_TESTS=ON
./build/fuzz/make_corpus fuzz/corpus
./build/fuzz/make_verify_corpus fuzz/corpus
find fuzz/corpus -type f | wc -l
