#!/usr/bin/env bash
# The benchmark suite in one run: the core road, verlaxo-decode by output route, --extract
# against the same work in Python with lxml, and the window against a stock QPlainTextEdit.
# Prints the tables in Markdown.
#   bench/compare.sh [--only core|cli|extract|window] [--cli-sizes "MB..."] [--previous REV]
#                    [SIZES_MB...]
# --previous REV builds verlaxo-decode of the commit REV (default HEAD~1) beside this one and
# times its --extract in the same run, so that a change is measured against what came before.
# SIZES_MB (default 1 4 16 64) are the documents of the core road and the window; the command
# line's routes take --cli-sizes (default 64 256 1024). The 1 GiB run needs about 3 GB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."
only=""
previous=HEAD~1
cli_sizes=(64 256 1024)
while [[ $# -gt 0 && $1 == --* ]]; do
    case "$1" in
        --only) only=$2; shift 2 ;;
        --cli-sizes) read -r -a cli_sizes <<< "$2"; shift 2 ;;
        --previous) previous=$2; shift 2 ;;
        *) echo "compare.sh: unknown option '$1'" >&2; exit 2 ;;
    esac
done
sizes=("${@:-1 4 16 64}")
read -r -a sizes <<< "${sizes[*]}"
run_core=yes run_cli=yes run_extract=yes run_window=yes
case "$only" in
    "") ;;
    core) run_cli=no run_extract=no run_window=no ;;
    cli) run_core=no run_extract=no run_window=no ;;
    extract) run_core=no run_cli=no run_window=no ;;
    window) run_core=no run_cli=no run_extract=no ;;
    *) echo "compare.sh: --only takes core, cli, extract or window" >&2; exit 2 ;;
esac

./tools/deps.sh bench
build=build-bench
./tools/build.sh --dir "$build" --target core_bench --target window_bench --target textbox_bench \
    --target make_input --target make_response --target verlaxo-decode \
    -DCMAKE_BUILD_TYPE=Release -DVERLAXO_BUILD_TESTS=ON -DVERLAXO_BUILD_BENCH=ON >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "# Verlaxo benchmarks"
echo
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(date -u +%F)"
echo

# --- The core road ------------------------------------------------------------------------------
if [[ $run_core == yes ]]; then
filter="/($(IFS='|'; echo "${sizes[*]}"))/"
"$build/bench/core_bench" --benchmark_filter="^(Road|ZlibInflate)$filter" \
    --benchmark_min_time=0.5 --benchmark_format=json --benchmark_out="$work/core.json" \
    --benchmark_out_format=json >/dev/null 2>&1
python3 - "$work/core.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name, mb, lines = b["name"].split("/")[:3]
    runs[(name, int(mb), int(lines))] = b
print("## The road: Base64 text in, result text out (MB/s of document)\n")
print("| document | road | zlib inflate alone | road time outside zlib's inflate |")
print("|---|---:|---:|---:|")
for (name, mb, lines), road in sorted(runs.items(), key=lambda kv: (kv[0][2], kv[0][1])):
    if name != "Road":
        continue
    z = runs[("ZlibInflate", mb, lines)]
    share = 1 - z["real_time"] / road["real_time"]
    print(f"| {mb} MB {'lines' if lines else 'one line'} | {road['bytes_per_second']/1e6:.0f} "
          f"| {z['bytes_per_second']/1e6:.0f} | {share:.0%} |")
print()
PY
fi

# --- verlaxo-decode, by where the document goes ---------------------------------------------------
if [[ $run_cli == yes ]]; then
echo "## verlaxo-decode by output route (one-line documents)"
echo
echo "| document | gzip (MB) | route | time (s) | / \`> file\` | CPU (s) | peak memory (MB) | peak - gzip (MB) |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
decode="$PWD/$build/cli/verlaxo-decode"
for mb in "${cli_sizes[@]}"; do
    input="$work/$mb-single.b64"
    [[ -f $input ]] || "$build/bench/make_input" "$mb" single "$input"
    gzip_mb=$(python3 -c "print(f'{$(stat -c %s "$input") * 3 / 4 / 1048576:.1f}')")
    out="$work/out.xml"
    runs=$(python3 -c "print(10 if $mb <= 64 else 5 if $mb <= 256 else 3)")
    # label, command, what runs before each timed run
    # -o flushes the file to the disk before it renames it; \`> file\` is followed by a sync of
    # that file so that the two are compared for the same promise.
    routes=(
        "\`> /dev/null\`" "$decode $input > /dev/null" ":"
        "\`> file; sync file\`" "$decode $input > $out && sync $out" "touch $out"
        "\`-o NAME\`, replacing the file" "$decode -o $out $input" "touch $out"
        "\`-o NAME\`, a new file" "$decode -o $out $input" "rm -f $out"
        "\`\\| cat\`" "$decode $input | cat > /dev/null" ":"
        "\`base64 -d \\| gzip -dc > file\` (reference)" "base64 -d $input | gzip -dc > $out" "touch $out"
    )
    rows=()
    for ((i = 0; i < ${#routes[@]}; i += 3)); do
        label=${routes[i]} command=${routes[i + 1]} prepare=${routes[i + 2]}
        hyperfine -w 1 -r "$runs" --prepare "$prepare" --export-json "$work/h.json" "$command" \
            >/dev/null 2>&1
        sh -c "$prepare"
        peak=$(/usr/bin/time -f %M sh -c "$command" 2>&1 >/dev/null | tail -n 1)
        rows+=("$(python3 -c "
import json
r = json.load(open('$work/h.json'))['results'][0]
print(r['median'], r['user'] + r['system'], $peak / 1024)")")
    done
    file_s=$(echo "${rows[1]}" | cut -d' ' -f1) # the second route is \`> file; sync file\`
    for ((i = 0; i < ${#routes[@]}; i += 3)); do
        read -r s cpu peak <<< "${rows[i / 3]}"
        python3 -c "print(f'| $mb MB | $gzip_mb | ${routes[i]} | {$s:.2f} | {$s / $file_s:.2f} | {$cpu:.2f} | {$peak:.1f} | {$peak - $gzip_mb:.1f} |')"
    done
    rm -f "$out" "$input"
done
echo
echo "Time is the median wall-clock time of the runs (hyperfine), CPU the mean user + system time"
echo "of the command's processes. Peak memory is the largest single process of the command (GNU"
echo "time). The output goes to $(df -T "$work" | awk 'NR == 2 {print $2}') ($work)."
echo "Every route holds the gzip bytes (the Base64 text is decoded as it is read); to a pipe"
echo "verlaxo-decode holds the document whole too, so that a failure writes nothing there."
echo
fi

# --- Every document of a distribution response ------------------------------------------------
if [[ $run_extract == yes ]]; then
# Debian's interpreter: the one that python3-lxml serves, whatever else is first on the PATH.
py=/usr/bin/python3
# The previous commit's verlaxo-decode, built from its own tree with the same options.
rev=$(git rev-parse --short "$previous")
git archive "$rev" | (mkdir -p "$work/previous" && tar -x -C "$work/previous")
(cd "$work/previous" && ./tools/build.sh --dir build --target verlaxo-decode \
    -DCMAKE_BUILD_TYPE=Release >/dev/null)
previous_decode="$work/previous/build/cli/verlaxo-decode"
echo "## verlaxo-decode --extract against Python with lxml (NF-e documents of about 10 KB)"
echo
echo "| documents | response (MB) | tool | time (ms) | ratio | peak memory (MB) |"
echo "|---:|---:|---|---:|---:|---:|"
for count in 1000 10000; do
    response="$work/response-$count.xml"
    "$build/bench/make_response" "$count" "$response"
    response_mb=$(python3 -c "print(f'{$(stat -c %s "$response") / 1048576:.1f}')")
    # Each command takes the folder to write to as its last argument.
    declare -A tools=(
        ["verlaxo-decode --extract"]="$build/cli/verlaxo-decode --extract $response -d"
        ["python3 + lxml"]="$py bench/extract_lxml.py $response"
        ["verlaxo-decode --extract of $rev"]="$previous_decode --extract $response -d"
    )
    # Both write the same files and the same lines.
    ${tools["verlaxo-decode --extract"]} "$work/ours" > "$work/ours.txt" 2>/dev/null
    ${tools["python3 + lxml"]} "$work/theirs" > "$work/theirs.txt" 2>/dev/null
    diff -r -q "$work/ours" "$work/theirs" >/dev/null && \
        diff -q <(sed "s#$work/ours#D#" "$work/ours.txt") <(sed "s#$work/theirs#D#" "$work/theirs.txt") >/dev/null \
        || { echo "extract: the two tools disagree on $count documents" >&2; exit 1; }
    rm -rf "$work/ours" "$work/theirs"
    ours=""
    for tool in "verlaxo-decode --extract" "verlaxo-decode --extract of $rev" "python3 + lxml"; do
        hyperfine -w 1 -r 5 --prepare "rm -rf $work/out" --export-json "$work/h.json" \
            "${tools[$tool]} $work/out > /dev/null 2>&1" >/dev/null 2>&1
        ms=$(python3 -c "import json; print(f\"{json.load(open('$work/h.json'))['results'][0]['median']*1000:.0f}\")")
        [[ -z $ours ]] && ours=$ms
        rm -rf "$work/out"
        peak=$(/usr/bin/time -f %M sh -c "${tools[$tool]} $work/out > /dev/null 2>&1" 2>&1 | tail -n 1)
        rm -rf "$work/out"
        ratio=$(python3 -c "print(f'{$ms / $ours:.2f}')")
        echo "| $count | $response_mb | \`$tool\` | $ms | $ratio | $(python3 -c "print(f'{$peak / 1024:.1f}')") |"
    done
    unset tools
    rm -f "$response"
done
echo
echo "Both read the response a piece at a time, write each document to its file and print a line"
echo "for it (time includes creating the files; ratio: their time / ours). Ours makes every file"
echo "durable (one syncfs and one folder fsync per batch of up to 1000); $rev flushed nothing."
echo
fi

# --- The window ---------------------------------------------------------------------------------
if [[ $run_window == yes ]]; then
echo "## The window (offscreen; ms, peak memory in MB)"
echo
echo "| document | box | paste into texto | Converter to painted | resize +100 px | scroll to end | select all + copy | peak memory | peak / document |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for mb in "${sizes[@]}"; do
    for shape in single lines; do
        for widget in verlaxo stock; do
            # The stock box needs minutes and gigabytes beyond 16 MB of one line.
            if [[ $widget == stock ]] && python3 -c "import sys; sys.exit(0 if $mb > 16 else 1)"; then
                continue
            fi
            "$build/bench/window_bench" "$mb" "$shape" "$widget" 2>/dev/null | python3 -c "
import json, sys
r = json.loads(sys.stdin.read())
doc = r['document'] / 1048576
print(f\"| {r['megabytes']:g} MB {'lines' if r['shape'] == 'lines' else 'one line'} | {r['widget']} \"
      f\"| {r['paste_ms']:.0f} | {r['convert_ms']:.0f} | {r['resize_ms']:.1f} | {r['scroll_end_ms']:.1f} \"
      f\"| {r['select_copy_ms']:.1f} | {r['peak_kib'] / 1024:.0f} | {r['peak_kib'] / 1024 / doc:.1f} |\")
"
        done
    done
done
echo

# --- Find and a screen reader's queries ---------------------------------------------------------
"$build/bench/textbox_bench" --benchmark_min_time=0.5 --benchmark_format=json \
    --benchmark_out="$work/textbox.json" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$work/textbox.json" <<'PY'
import json, sys
runs = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def ms(name):
    b = runs.get(name)
    if b is None:
        return "–"
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
    return f"{b['real_time'] * scale:.1f}"
print("## Find in a one-line document (ms; the word is at its end, found from the start)\n")
print("| document | search, any case | search, one case | find bar Enter: search, select, scroll |")
print("|---|---:|---:|---:|")
for mb in (1, 16, 64):
    print(f"| {mb} MB | {ms(f'FindAtEnd/{mb}/0')} | {ms(f'FindAtEnd/{mb}/1')} "
          f"| {ms(f'FindBarEnter/{mb}')} |")
print("\n## A screen reader's text at an offset near the end of 64 MB of one line (µs a call)\n")
print("| unit | time |")
print("|---|---:|")
for b in runs.values():
    if b["name"].startswith("AccessibleTextAtOffset/"):
        print(f"| {b['label']} | {b['real_time'] * (1e-3 if b['time_unit'] == 'ns' else 1):.2f} |")
print()
PY
fi
reproduce="bench/compare.sh${only:+ --only $only}"
[[ $run_cli == no ]] || reproduce+=" --cli-sizes \"${cli_sizes[*]}\""
[[ $run_core == no && $run_window == no ]] || reproduce+=" ${sizes[*]}"
echo "Reproduce: $reproduce"
