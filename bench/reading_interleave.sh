#!/usr/bin/env bash
# The reading view's rows of two builds side by side, in one run: `window_bench SIZE single
# exact|formatted` of each build taken in turns (old exact, old formatted, new exact, new
# formatted, again...) so that a busy machine weighs on all alike. Prints the median of each
# figure, the worst lateness over all rounds, and the formatted view's peak over the exact one's.
#   bench/reading_interleave.sh OLD_WINDOW_BENCH NEW_WINDOW_BENCH [ROUNDS] [SIZE_MB]
set -euo pipefail
old=$1 new=$2 rounds=${3:-3} mb=${4:-64}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for ((round = 0; round < rounds; ++round)); do
    for side in old new; do
        bin=$old; [[ $side == new ]] && bin=$new
        for view in exact formatted; do
            printf '%s %s\n' "$side" "$("$bin" "$mb" single "$view" 2>/dev/null)" >> "$out"
        done
    done
done
python3 - "$out" <<'PY'
import json, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, data = line.split(" ", 1)
    r = json.loads(data)
    runs.setdefault((side, r["view"]), []).append(r)
print("| build | view | first screen (ms) | background, wall (ms) | background CPU (ms) "
      "| worst lateness, median / worst run (ms) | peak (MB) | peak / exact's |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for side in ("old", "new"):
    exact_peak = statistics.median(r["peak_kib"] for r in runs[(side, "exact")])
    for view in ("exact", "formatted"):
        rs = runs[(side, view)]
        med = lambda k: statistics.median(r[k] for r in rs)
        late = f"{med('worst_late_ms'):.0f} / {max(r['worst_late_ms'] for r in rs):.0f}"
        print(f"| {side} | {view} | {med('first_screen_ms'):.1f} | {med('background_ms'):.0f} "
              f"| {med('background_cpu_ms'):.0f} | {late} | {med('peak_kib') / 1024:.0f} "
              f"| {med('peak_kib') / exact_peak:.2f} |")
PY
