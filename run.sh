#!/usr/bin/env bash
# Installs what is missing, builds the program alone, and starts Verlaxo. Each step that has
# work to do says so in one line; a second run starts at once.
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh
./tools/build.sh --target verlaxo --target verlaxo-decode
echo "Starting verlaxo ..."
exec ./build/ui/verlaxo "$@"
