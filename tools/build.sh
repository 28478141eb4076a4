#!/usr/bin/env bash
# Configures (once) and builds Verlaxo into build/. Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -f build/CMakeCache.txt ]]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
fi
cmake --build build --parallel "$(nproc)" | grep -v -E '^(\[[0-9]+/[0-9]+\] |ninja: no work to do)' || true
test "${PIPESTATUS[0]}" -eq 0
