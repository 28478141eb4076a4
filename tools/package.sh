#!/usr/bin/env bash
# Builds the Debian package verlaxo_<version>_<arch>.deb from a Release build in build-package/
# and prints its path on standard output (the steps go to standard error).
#   tools/package.sh [--check]
# --check also runs lintian, appstreamcli, desktop-file-validate and the manual page checks on
# what the package holds.
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "${1:-}" in
    "") ;;
    --check) check=true ;;
    *) echo "usage: tools/package.sh [--check]" >&2; exit 2 ;;
esac

groups=(package)
$check && groups+=(lint)
./tools/deps.sh "${groups[@]}" >&2

# A configure again, so that this run's DEBFULLNAME and DEBEMAIL name the maintainer.
[[ ! -f build-package/CMakeCache.txt ]] || cmake build-package >/dev/null

# Debian's own compiler and linker flags, hardening included, as a Debian build of it would have.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
./tools/build.sh --dir build-package -DCMAKE_BUILD_TYPE=Release -DVERLAXO_BUILD_TESTS=OFF \
    "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" >&2

out=$PWD/build-package/out
rm -rf "$out"
echo "Packaging ..." >&2
if ! cpack -G DEB --config build-package/CPackConfig.cmake -B "$out" >build-package/cpack.log 2>&1; then
    cat build-package/cpack.log >&2
    exit 1
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package/CMakeCache.txt)
deb=$out/verlaxo_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]]
# Verlaxo has no address of its own: the Maintainer field names whoever builds the package.
maintainer="Maintainer: $(dpkg-deb --field "$deb" Maintainer)"
[[ -n ${DEBEMAIL:-}${EMAIL:-} ]] || maintainer+=" (set DEBFULLNAME and DEBEMAIL to name yourself)"
echo "$maintainer" >&2

if $check; then
    root=$out/root
    dpkg-deb --extract "$deb" "$root"
    status=0
    echo "lintian:" >&2
    lintian --info --display-info --fail-on error "$deb" >&2 || status=1
    echo "appstreamcli:" >&2
    appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.metainfo.xml >&2 || status=1
    echo "desktop-file-validate:" >&2
    desktop-file-validate "$root"/usr/share/applications/*.desktop >&2 || status=1
    for page in "$root"/usr/share/man/man1/*.1.gz; do
        echo "man -l, lexgrog: $(basename "$page")" >&2
        # groff's warnings are the page's faults; the page's text itself is of no interest here.
        warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || { echo "$warnings" >&2; status=1; }
        lexgrog "$page" >&2 || status=1
    done
    [[ $status -eq 0 ]] || { echo "package.sh: the checks above found faults" >&2; exit 1; }
fi
echo "$deb"
