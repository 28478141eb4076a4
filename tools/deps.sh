#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Verlaxo need.
# Quiet when everything is already there; uses sudo when not run as root.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins zlib1g-dev
    libgtest-dev libbenchmark-dev
    fonts-dejavu-core fontconfig
)
# Extra groups for the helper scripts, asked for by name: ./tools/deps.sh screenshots
for group in "$@"; do
    case "$group" in
        screenshots) packages+=(xvfb xdotool xclip x11-utils imagemagick openbox) ;;
        bench) packages+=(hyperfine time python3 isal) ;;
        fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
        *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
