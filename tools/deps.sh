#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Verlaxo need.
# Quiet when everything is already there; uses sudo when not run as root.
#   tools/deps.sh [GROUP...]
# Without a group: what building and running the program needs (./run.sh). The groups add what
# a script needs besides: ./tools/deps.sh tests
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-qpa-plugins zlib1g-dev
    libxml2-dev                  # the distribution responses and the documents' keys
    qt6-tools-dev qt6-l10n-tools # qt_add_translations and lrelease for the tool's catalogues
    qt6-translations-l10n        # Qt's own catalogues, in the user's language at run time
    fonts-dejavu-core fontconfig
    libxmlsec1-dev libxmlsec1-openssl libxml2-dev libssl-dev # signatures (signature/)
)
# The manual pages (scdoc) and the Debian package (CPack's DEB generator runs file and
# dpkg-shlibdeps).
package=(scdoc file dpkg-dev)
for group in "$@"; do
    case "$group" in
        # ./test.sh; its ctest builds the package. The accessibility tests switch accessibility
        # on as a platform bridge does, through Qt's private platform integration; the primary
        # selection is tested on X11, under Xvfb, and the window's place under openbox there.
        # The reading's PDF is read back as text (pdftotext).
        tests) packages+=(libgtest-dev qt6-base-private-dev xvfb xauth openbox poppler-utils
                          "${package[@]}") ;;
        package) packages+=("${package[@]}") ;;             # tools/package.sh
        lint) packages+=(lintian appstream desktop-file-utils man-db) ;; # tools/package.sh --check
        screenshots) packages+=(xvfb xdotool xclip x11-utils imagemagick openbox) ;;
        bench) packages+=(libgtest-dev qt6-base-private-dev libbenchmark-dev hyperfine time python3 python3-lxml isal) ;;
        fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
        atspi) packages+=(xvfb dbus-daemon at-spi2-core python3-pyatspi) ;;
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
echo "Installing: ${missing[*]} ..."
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
