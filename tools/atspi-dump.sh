#!/usr/bin/env bash
# Shows what a screen reader sees of Verlaxo: starts the real program under Xvfb with its own
# session bus and AT-SPI bus, optionally types a Base64 text into the upper box and presses
# "Converter" (both through AT-SPI, as assistive tools do), and prints the AT-SPI tree: roles,
# names, states, labels and the text interface of both boxes.
#   tools/atspi-dump.sh [SAMPLE.b64]
set -euo pipefail
cd "$(dirname "$0")/.."
sample=${1:-}
./tools/deps.sh atspi
./tools/build.sh

display=:$((80 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY=$display
sleep 1

args=()
if [[ -n "$sample" ]]; then
    args=(--type "$(cat "$sample")" --press Converter)
fi

# A session bus of our own; the launcher puts the accessibility bus and its registry on it.
# Qt's AT-SPI bridge switches itself on only when a reader is running, unless told to always.
# Debian's python3 is the one with pyatspi.
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    launcher=$!
    sleep 1
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb ./build/ui/verlaxo >/dev/null 2>&1 &
    app=$!
    status=0
    /usr/bin/python3 tools/atspi-dump.py verlaxo "$@" || status=$?
    kill "$app" "$launcher" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    exit $status
' atspi-dump "${args[@]}"
