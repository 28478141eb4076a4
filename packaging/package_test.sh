#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build tree, its control fields
# and contents read back with dpkg-deb, and its verlaxo-decode run from the unpacked tree.
#   package_test.sh CPACK BUILD-DIR VERSION
set -euo pipefail
cpack=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack" >&2
    exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/out/verlaxo_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
    echo "FAIL: no $(basename "$deb") among: $(ls "$work/out")" >&2
    exit 1
fi

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
for pair in Package=verlaxo "Version=$version" "Architecture=$arch" Section=utils Priority=optional; do
    got=$(field "${pair%%=*}")
    [[ $got == "${pair#*=}" ]] || fail "${pair%%=*} is '$got', not '${pair#*=}'"
done
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer '$(field Maintainer)'"
description=$(field Description)
[[ $(head -n 1 <<<"$description") =~ [a-z] ]] || fail "no short description"
[[ $(wc -l <<<"$description") -ge 4 ]] || fail "no long description: $description"
# dpkg-shlibdeps wrote these, each with the least version that the binaries need.
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6 zlib1g; do
    [[ $depends =~ (^|,\ )"$library"\ \(\>=\ [^\)]+\) ]] || fail "Depends lacks $library: $depends"
done
[[ $depends =~ (^|,\ )qt6-qpa-plugins(,|$) ]] || fail "Depends lacks qt6-qpa-plugins: $depends"
# The standard dialogs speak the user's language only with Qt's catalogues.
[[ $(field Recommends) == qt6-translations-l10n ]] || fail "Recommends: $(field Recommends)"

# Contents: exactly these files, owned by root, with the usual modes.
expected=(
    usr/bin/verlaxo
    usr/bin/verlaxo-decode
    usr/share/applications/verlaxo.desktop
    usr/share/doc/verlaxo/changelog.gz
    usr/share/doc/verlaxo/copyright
    usr/share/icons/hicolor/scalable/apps/verlaxo.svg
    usr/share/man/man1/verlaxo-decode.1.gz
    usr/share/man/man1/verlaxo.1.gz
    usr/share/metainfo/org.verlaxo.Verlaxo.metainfo.xml
)
for size in 16 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/verlaxo.png")
done
dpkg-deb --contents "$deb" >"$work/contents"
files=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[[ $files == "$want" ]] || fail "contents differ:"$'\n'"$(diff <(echo "$want") <(echo "$files"))"
while read -r mode owner _ _ _ path; do
    [[ $owner == root/root ]] || fail "$path belongs to $owner"
    case "$mode" in
        d*) [[ $mode == drwxr-xr-x ]] || fail "$path has mode $mode" ;;
        *) [[ $path == ./usr/bin/* && $mode == -rwxr-xr-x || $path != ./usr/bin/* && $mode == -rw-r--r-- ]] ||
            fail "$path has mode $mode" ;;
    esac
done <"$work/contents"

root=$work/root
dpkg-deb --extract "$deb" "$root"

# The binaries are stripped and look for their libraries only where the system keeps them.
for program in verlaxo verlaxo-decode; do
    sections=$(readelf --section-headers --wide "$root/usr/bin/$program")
    [[ $sections != *.debug_info* && $sections != *.symtab* ]] || fail "$program is not stripped"
    ! readelf --dynamic "$root/usr/bin/$program" | grep -q -E 'RPATH|RUNPATH' || fail "$program has a run path"
done

# One version everywhere.
for page in verlaxo verlaxo-decode; do
    th=$(gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep '^\.TH')
    [[ $th == *"Verlaxo $version"* ]] || fail "$page.1 shows '$th'"
done
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.verlaxo.Verlaxo.metainfo.xml" ||
    fail "the metainfo's release is not $version"
[[ $(gzip -dc "$root/usr/share/doc/verlaxo/changelog.gz" | head -n 1) == "verlaxo ($version) "* ]] ||
    fail "the changelog does not start with $version"
[[ $("$root/usr/bin/verlaxo-decode" --version) == *"$version"* ]] || fail "verlaxo-decode --version"

# The licence in Debian's machine-readable form, and in the metainfo; no home page is claimed.
copyright=$root/usr/share/doc/verlaxo/copyright
[[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" && grep -q '^ Permission is hereby granted' "$copyright" ||
    fail "the copyright file does not give the Expat licence with its text"
metainfo=$root/usr/share/metainfo/org.verlaxo.Verlaxo.metainfo.xml
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT licence"
! grep -q -E '<url|<image' "$metainfo" || fail "the metainfo points at an address: $(grep -E '<url|<image' "$metainfo")"
[[ -z $(field Homepage) ]] || fail "Homepage is '$(field Homepage)'"

# The packaged verlaxo-decode on a document made here, with characters beyond ASCII and a text
# broken into lines as mail and web pages do.
printf '<?xml version="1.0" encoding="UTF-8"?>\n<nota><emit>Padaria Pão de Açúcar</emit><vNF>28.50</vNF></nota>' \
    >"$work/nota.xml"
gzip -9n <"$work/nota.xml" | base64 --wrap=20 >"$work/nota.b64"
if "$root/usr/bin/verlaxo-decode" "$work/nota.b64" >"$work/decoded" 2>"$work/stderr"; then
    cmp -s "$work/nota.xml" "$work/decoded" || fail "verlaxo-decode wrote other bytes"
else
    fail "verlaxo-decode failed: $(cat "$work/stderr")"
fi
if LC_ALL=C.UTF-8 "$root/usr/bin/verlaxo-decode" -o "$work/saved/nota" <"$work/nota.b64" 2>"$work/stderr"; then
    cmp -s "$work/nota.xml" "$work/saved/nota.xml" || fail "verlaxo-decode -o saved other bytes"
else
    fail "verlaxo-decode -o failed: $(cat "$work/stderr")"
fi

if [[ $failures -gt 0 ]]; then
    echo "$failures failed checks of $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Depends: $depends"
