#!/usr/bin/env bash
# verlaxo-decode --extract with and without --verify on one response of COUNT signed NF-e of
# about 10 KB, side by side in one run: the three cases taken in turns (extract, verify, verify
# on one core, extract, ...) so that a busy machine weighs on all alike; the median of ROUNDS
# runs of each. "one core" pins the same program to processor 0 (taskset), as --verify ran
# before its workers. Then verify_bench's figure for one 10 KB NF-e. Prints Markdown.
#   bench/extract_verify.sh [--dir BUILD] [COUNT] [ROUNDS]
# BUILD (default build/) gets -DVERLAXO_BUILD_BENCH=ON and its three targets built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
if [[ ${1:-} == --dir ]]; then
    dir=$2
    shift 2
fi
count=${1:-10000}
rounds=${2:-3}

./tools/build.sh --dir "$dir" --target verlaxo-decode --target make_signed_response \
    --target verify_bench -DVERLAXO_BUILD_BENCH=ON >/dev/null
decode=$dir/cli/verlaxo-decode

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/bench/make_signed_response" "$count" "$work/resp.xml"

# One run: "wall user+sys peak_kB" of verlaxo-decode with the given arguments.
timed() {
    local out=$work/out
    rm -rf "$work/docs"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" "$work/resp.xml" -d "$work/docs" \
        > "$out" 2> "$work/err" || { cat "$work/err" >&2; return 1; }
    [[ $(wc -l < "$out") == "$count" ]] || { echo "extract_verify.sh: lines missing" >&2; return 1; }
    awk '{ printf "%s %.2f %d\n", $1, $2 + $3, $4 }' "$work/time"
}

: > "$work/runs"
for ((round = 0; round < rounds; ++round)); do
    echo "extract $(timed "$decode" --extract)" >> "$work/runs"
    echo "verify $(timed "$decode" --extract --verify)" >> "$work/runs"
    echo "onecore $(timed taskset -c 0 "$decode" --extract --verify)" >> "$work/runs"
done

echo "## verlaxo-decode --extract --verify ($count signed NF-e of about 10 KB, $(du -m "$work/resp.xml" | cut -f1) MB response)"
echo
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; medians of $rounds runs in turns."
echo
python3 - "$work/runs" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    case, wall, cpu, peak = line.split()
    runs.setdefault(case, []).append((float(wall), float(cpu), int(peak)))
names = {"extract": "`--extract`", "verify": "`--extract --verify`",
         "onecore": "`--extract --verify`, one core (`taskset -c 0`)"}
print("| run | wall (s) | CPU user+sys (s) | peak memory (MB) |")
print("|---|---:|---:|---:|")
for case in ("extract", "verify", "onecore"):
    r = runs[case]
    print("| %s | %.2f | %.2f | %.0f |" % (names[case], statistics.median(x[0] for x in r),
          statistics.median(x[1] for x in r), statistics.median(x[2] for x in r) / 1024))
base = statistics.median(x[0] for x in runs["extract"])
print()
print("Wall time against `--extract` alone: --verify %.2f, on one core %.2f." % (
    statistics.median(x[0] for x in runs["verify"]) / base,
    statistics.median(x[0] for x in runs["onecore"]) / base))
PY
echo
echo "## One 10 KB NF-e verified (verify_bench; µs per document)"
echo
echo "| check | wall | CPU |"
echo "|---|---:|---:|"
"$dir/bench/verify_bench" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $1 ~ /VerifyNfe|ParseNfeOnly/ {
        gsub(/"/, "", $1); printf "| `%s` | %.0f | %.0f |\n", $1, $3, $4 }'
