#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each for a while.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default: 60 s; all targets)
# Working corpora grow in fuzz-out/<target>; seeds come from fuzz/corpus/<target>. A crash is
# saved as fuzz-out/<target>/crash-*; add it to fuzz/corpus/<target> once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("${@:-base64 road codepage savename extract verify}")
read -r -a targets <<< "${targets[*]}"

./tools/deps.sh fuzz
if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVERLAXO_FUZZ=ON >/dev/null
fi
cmake --build build-fuzz >/dev/null

for target in "${targets[@]}"; do
    out=fuzz-out/$target
    mkdir -p "$out"
    echo "== fuzz_$target for ${seconds}s"
    (cd "$out" && ../../build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 \
        -timeout=10 -rss_limit_mb=4096 -max_len=16384 . ../../fuzz/corpus/"$target" 2>&1) \
        | grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|.*property failed)|Done [0-9]+ runs' || true
done
