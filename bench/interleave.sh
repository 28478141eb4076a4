#!/usr/bin/env bash
# The window table of two builds side by side, in one run, each case taken in turns (A, B, A,
# B...) so that a busy machine weighs on both alike. Prints the median of each figure and the
# ratio new / old (below 1 is faster or smaller).
#   bench/interleave.sh OLD_WINDOW_BENCH NEW_WINDOW_BENCH [ROUNDS] [SIZES_MB...]
set -euo pipefail
old=$1 new=$2 rounds=${3:-3}
shift 3 || shift $#
sizes=("${@:-1 4 16 64}")
read -r -a sizes <<< "${sizes[*]}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for mb in "${sizes[@]}"; do
    for shape in single lines; do
        for ((round = 0; round < rounds; ++round)); do
            for side in old new; do
                bin=$old; [[ $side == new ]] && bin=$new
                printf '%s %s\n' "$side" "$("$bin" "$mb" "$shape" verlaxo 2>/dev/null)" >> "$out"
            done
        done
    done
done
python3 - "$out" <<'PY'
import json, statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, data = line.split(" ", 1)
    r = json.loads(data)
    runs.setdefault((r["megabytes"], r["shape"]), {}).setdefault(side, []).append(r)
keys = [("paste_ms", "paste into texto"), ("convert_ms", "Converter to painted"),
        ("resize_ms", "resize +100 px"), ("scroll_end_ms", "scroll to end"),
        ("select_copy_ms", "select all + copy"), ("peak_kib", "peak memory (MB)")]
print("| document | " + " | ".join(f"{label}: before / after (ratio)" for _, label in keys) + " |")
print("|---|" + "---:|" * len(keys))
for (mb, shape), sides in sorted(runs.items()):
    cells = []
    for key, _ in keys:
        a = statistics.median(r[key] for r in sides["old"])
        b = statistics.median(r[key] for r in sides["new"])
        if key == "peak_kib":
            a, b = a / 1024, b / 1024
        cells.append(f"{a:.1f} / {b:.1f} ({b / a if a else 1:.2f})")
    name = f"{mb:g} MB {'lines' if shape == 'lines' else 'one line'}"
    print(f"| {name} | " + " | ".join(cells) + " |")
PY
