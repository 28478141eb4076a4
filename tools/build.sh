#!/usr/bin/env bash
# Configures and builds Verlaxo, saying in one line each what it does and silent when there is
# nothing to do.
#   tools/build.sh [--dir DIR] [--target TARGET]... [CMAKE-CONFIGURE-ARGUMENT...]
# DIR is build/ unless given; without a target everything configured is built. The configure
# step runs when DIR has no cache yet, and again whenever an argument is given that the cache
# does not already hold (a -DNAME=VALUE with that value is taken as held), so options passed
# here always take effect. A first configure uses Ninja and RelWithDebInfo unless told otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build
targets=()
configure=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --dir) dir=$2; shift 2 ;;
        --target) targets+=("$2"); shift 2 ;;
        *) configure+=("$1"); shift ;;
    esac
done

held() { # -DNAME[:TYPE]=VALUE already in the cache?
    [[ $1 =~ ^-D([^:=]+)(:[A-Z]+)?=(.*)$ ]] || return 1
    local name=${BASH_REMATCH[1]} value=${BASH_REMATCH[3]} line
    line=$(grep -E "^${name}:[A-Z]+=" "$dir/CMakeCache.txt" 2>/dev/null) || return 1
    [[ ${line#*=} == "$value" ]]
}

needed=false
if [[ ! -f $dir/CMakeCache.txt ]]; then
    needed=true
    configure=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${configure[@]}")
else
    for arg in "${configure[@]}"; do
        held "$arg" || needed=true
    done
fi
if $needed; then
    echo "Configuring $dir/ ..."
    log=$(mktemp)
    if ! cmake -S . -B "$dir" "${configure[@]}" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
fi

what=${targets[*]:-everything}
build=(cmake --build "$dir" --parallel "$(nproc)")
[[ ${#targets[@]} -eq 0 ]] || build+=(--target "${targets[@]}")
# Ninja's progress lines become one line that says what is being built; its other output
# (warnings, errors) passes through.
announced=false
status=1
while IFS= read -r line; do
    if [[ $line =~ ^build\.sh-status\ ([0-9]+)$ ]]; then
        status=${BASH_REMATCH[1]}
    elif [[ $line =~ ^\[[0-9]+/[0-9]+\]\  ]]; then
        $announced || echo "Building ${what// /, } in $dir/ ..."
        announced=true
    elif [[ ! $line =~ ^(ninja:\ no\ work\ to\ do|--\ ) ]]; then
        printf '%s\n' "$line"
    fi
done < <("${build[@]}" 2>&1; echo "build.sh-status $?")
exit "$status"
