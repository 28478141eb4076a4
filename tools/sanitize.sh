#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan (a warning fails the build) and runs it. Leaks inside the system's libraries
# (fontconfig, Qt's plugins) are not ours to fix and are listed in tools/lsan.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/deps.sh tests
./tools/build.sh --dir build-asan -DCMAKE_BUILD_TYPE=Debug -DVERLAXO_SANITIZE=ON -DVERLAXO_BUILD_TESTS=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0
ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)"
