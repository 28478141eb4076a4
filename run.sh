#!/usr/bin/env bash
# Installs what is missing, builds, and starts Verlaxo.
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
./tools/build.sh
exec ./build/ui/verlaxo "$@"
