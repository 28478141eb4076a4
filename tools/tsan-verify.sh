#!/usr/bin/env bash
# Runs `verlaxo-decode --extract --verify`, whose signature checks run on worker threads, under
# ThreadSanitizer: verlaxo-decode built with -fsanitize=thread into build-tsan, on a response of
# COUNT documents of every signature state made by make-signed-sample (built in build/ with the
# tests). Four runs: against the response's root (--ca-dir), without it, from standard input, and
# on the response cut in the middle (the reading stops while documents wait for the workers).
# Fails at the first report. libxml2, xmlsec and OpenSSL are not instrumented: their own locking
# is invisible here, so a report that lies wholly inside them needs a second look before it is
# taken for ours.
#   tools/tsan-verify.sh [COUNT]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-300}
./tools/deps.sh tests
./tools/build.sh --target make-signed-sample -DVERLAXO_BUILD_TESTS=ON
./tools/build.sh --dir build-tsan --target verlaxo-decode -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
decode=build-tsan/cli/verlaxo-decode

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build/tests/support/make-signed-sample --response "$count" "$work"
head -c "$(( $(wc -c < "$work/resposta.xml") / 2 ))" "$work/resposta.xml" > "$work/cortada.xml"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"

run() { # name, then verlaxo-decode's arguments; its own exit status 0 or 1 is no finding here
    local status=0
    rm -rf "$work/docs"
    "$decode" "${@:2}" -d "$work/docs" > "$work/out" 2> "$work/err" || status=$?
    if [[ $status -gt 1 ]] || grep -q ThreadSanitizer "$work/err"; then
        cat "$work/err" >&2
        echo "tsan-verify.sh: $1: exit status $status" >&2
        exit 1
    fi
    echo "$1: $(wc -l < "$work/out") lines, exit status $status, no report"
}
run "--ca-dir" --extract --verify --ca-dir "$work" "$work/resposta.xml"
run "no --ca-dir" --extract --verify "$work/resposta.xml"
run "standard input" --extract --verify --ca-dir "$work" - < "$work/resposta.xml"
run "cut in the middle" --extract --verify "$work/cortada.xml"
