#!/usr/bin/env bash
# Installs what is missing, builds the program with its tests (a warning fails the build), and
# runs every test (the package test, labelled "package", too: ctest -L package runs it alone).
set -euo pipefail
cd "$(dirname "$0")"
./tools/deps.sh tests
./tools/build.sh -DVERLAXO_BUILD_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)"
