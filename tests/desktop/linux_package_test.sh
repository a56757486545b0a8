#!/usr/bin/env bash
# Checks the Debian package of Kestrim with lintian, installs it on this
# machine as a user would (apt-get install ./kestrim_<version>_amd64.deb),
# starts the installed program under the offscreen platform, compares two
# folders with the installed kestrim-compare, sees Help find its document
# where the package put it, then removes the package and sees that nothing of
# it is left.
#
#     tests/desktop/linux_package_test.sh PACKAGE.deb HELP_CLICK
#
# HELP_CLICK is the test build's help_click (tests/desktop/helpclick.cpp).
# Installs as root, or through sudo. A kestrim package already installed, as
# a run that was stopped leaves it, is removed first, and not put back.
#
# Every step that fails says what failed. The check of Help needs a mount
# namespace of its own; where the system gives none (a chroot whose root is
# no mount point, many containers), it is skipped, saying why.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
deb="$(realpath "$1")"
help_click="$(realpath "$2")"
fail() { echo "FAIL: $*" >&2; exit 1; }
# A step that fails without its own message names itself.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND (status $?)" >&2' ERR
[ -x "$help_click" ] || fail "no help_click at $help_click"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
"$top/scripts/install-deps.sh" lintian desktop-file-utils man-db util-linux mount

work="$(mktemp -d)"
known() { dpkg-query -W kestrim >/dev/null 2>&1; }
# apt's and dpkg's account goes to a log, shown when they fail.
apt() {
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -qq -o=Dpkg::Use-Pty=0 "$@" \
        >"$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}
purge() { apt purge -y kestrim; }
cleanup() {
    if known; then
        purge || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# What the package holds: exactly these files, every one root's.
version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "kestrim_${version}_amd64.deb" ] || fail "$deb holds version $version"
dpkg-deb -c "$deb" >listing
awk '$2 != "root/root" { print "not root'\''s: " $6; bad = 1 } END { exit bad }' listing >&2 \
    || fail "files in the package that root does not own"
awk '$1 !~ /^d/ { print substr($6, 2) }' listing | sort >files
{
    printf '%s\n' /usr/bin/Kestrim /usr/bin/kestrim-compare \
        /usr/share/applications/kestrim.desktop /usr/share/kestrim/Kestrimhelp.htm \
        /usr/share/kio/servicemenus/kestrim-compare-folders.desktop \
        /usr/share/man/man1/Kestrim.1.gz /usr/share/man/man1/kestrim-compare.1.gz \
        /usr/share/doc/kestrim/copyright /usr/share/doc/kestrim/changelog.gz
    for size in 16 24 32 48 64 128 256; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/kestrim.png"
    done
} | sort >expected
diff -u expected files >&2 || fail "the package's files differ from those expected (-, +)"

# Beside the libraries dpkg-shlibdeps found: what the program loads at run time.
depends="$(dpkg-deb -f "$deb" Depends)"
for needed in 'libqt6widgets6' 'libicu[0-9]+' 'qt6-translations-l10n'; do
    [[ ", $depends," =~ ", "$needed[\ ,] ]] || fail "Depends lacks $needed: $depends"
done
[[ "$(dpkg-deb -f "$deb" Recommends)" == *fonts-ipafont-gothic* ]] \
    || fail "no Japanese font recommended"

# As root, on purpose: the test installs what it checks.
as_root=()
if [ "$(id -u)" -eq 0 ]; then
    as_root=(--allow-root)
fi
lintian "${as_root[@]}" --fail-on error "$deb" || fail "lintian reports an error"

removed=""
if known; then
    removed="$(dpkg-query -W -f='${Version}' kestrim)"
    echo "removing the kestrim package already installed ($removed); it is not put back"
    purge
fi
# The package's folders that are there without it (/usr/bin, ...) stay.
awk '{ print substr($6, 2) }' listing | sed 's|/$||' | while read -r path; do
    if [ -e "$path" ]; then echo "$path"; fi
done >before

apt install -y "$deb"
[ "$(dpkg-query -W -f='${db:Status-Status} ${Version}' kestrim)" = "installed $version" ] \
    || fail "kestrim $version is not installed"

entry=/usr/share/applications/kestrim.desktop
desktop-file-validate "$entry" || fail "the menu entry does not validate"
for line in 'Name=ファイル比較' 'Exec="/usr/bin/Kestrim" %F' 'TryExec=/usr/bin/Kestrim' 'Icon=kestrim'; do
    grep -qxF "$line" "$entry" || fail "the menu entry lacks $line"
done
# It takes folders, but is not offered to open every folder with.
! grep -q '^MimeType=' "$entry" || fail "the menu entry claims a type: $(grep '^MimeType=' "$entry")"
menu=/usr/share/kio/servicemenus/kestrim-compare-folders.desktop
desktop-file-validate "$menu" || fail "Dolphin's service menu does not validate"
for line in 'MimeType=inode/directory;' 'Actions=compareFolders;' 'X-KDE-MinNumberOfUrls=1' \
            'X-KDE-MaxNumberOfUrls=2' 'Name=ファイル比較で比べる' 'Exec="/usr/bin/Kestrim" %F'; do
    grep -qxF "$line" "$menu" || fail "Dolphin's service menu lacks $line"
done

# The copyright file, in Debian's machine-readable format: Kestrim is MIT.
copyright=/usr/share/doc/kestrim/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in Debian's format"
awk '/^Files: \*$/ { files = 1; next } files && /^Copyright:/ { c = $0 } files && /^License:/ { l = $0; exit }
     END { exit !(c == "Copyright: 2026 Kestrim developers" && l == "License: MIT") }' "$copyright" \
    || fail "the copyright file does not give Kestrim as MIT, 2026 Kestrim developers"
# The licence's own paragraph holds the text of LICENSE, line by line.
awk 'on { print } prev == "" && $0 == "License: MIT" { on = 1 } { prev = $0 }' "$copyright" |
    sed 's/^ //; s/^\.$//' >licence.txt
tail -n +5 "$top/LICENSE" | diff -u - licence.txt >&2 || fail "the copyright file's MIT text is not LICENSE's"

# The installed program starts, with nothing of the build on its paths, and
# stays up.
env -u LD_LIBRARY_PATH -u QT_PLUGIN_PATH QT_QPA_PLATFORM=offscreen /usr/bin/Kestrim 2>program.log &
program=$!
sleep 3
if ! kill -0 "$program" 2>/dev/null; then
    cat program.log >&2
    fail "/usr/bin/Kestrim ended at once"
fi
kill "$program"
wait "$program" 2>/dev/null || true

# The installed command line compares two folders.
mkdir A B
printf s >A/same.txt
printf s >B/same.txt
printf 22 >A/differs.txt
printf 2 >B/differs.txt
printf a >A/only-a.txt
printf b >B/only-b.txt
for pair in differing:differs.txt only-a:only-a.txt both:differs.txt,same.txt only-b:only-b.txt; do
    which="${pair%%:*}"
    status=0
    names="$(/usr/bin/kestrim-compare --list "$which" A B | sort | paste -sd, -)" || status=$?
    [ "$status" -eq 1 ] || fail "kestrim-compare --list $which ended with $status"
    [ "$names" = "${pair#*:}" ] || fail "kestrim-compare --list $which wrote '$names'"
done
/usr/bin/kestrim-compare --help >help.txt
[ "$(tail -n 1 help.txt)" = "kestrim-compare (Kestrim) $version" ] \
    || fail "kestrim-compare --help ends with '$(tail -n 1 help.txt)', the package is $version"

# The manual pages are where man looks among the system's pages (a page
# that `cmake --install` put in /usr/local comes first otherwise) and read
# without a warning; kestrim-compare's has every option of --help.
for page in Kestrim kestrim-compare; do
    found="$(MANPATH=/usr/share/man man -w "$page")" || fail "man does not find $page(1)"
    [ "$found" = "/usr/share/man/man1/$page.1.gz" ] || fail "man finds $page(1) at $found"
    MANWIDTH=80 man --warnings -l "$found" >"$page.txt" 2>warnings.txt \
        || { cat warnings.txt >&2; fail "man cannot show $found"; }
    [ ! -s warnings.txt ] || { cat warnings.txt >&2; fail "the manual page $found has warnings"; }
done
grep -q 'Kestrimhelp\.htm' Kestrim.txt || fail "Kestrim(1) does not name the help page"
mv kestrim-compare.txt page.txt
# An option with a short name and a long one ("-r, --recursive") is found by
# the first.
grep -o '^  -[^ ]*' help.txt | while read -r option; do
    option=${option%,}
    grep -qe "^       $option\b" page.txt || fail "the manual page lacks $option"
done
grep -q "^Kestrim $version " page.txt || fail "the manual page is not of version $version"

# Help, started as /usr/bin/Kestrim (the test's help_click put in its place,
# in a mount namespace of its own: nothing is written to /usr/bin), opens the
# document the package installed.
if ! $SUDO unshare --mount true 2>unshare.log; then
    echo "SKIP: Help's document as the installed program finds it: this system gives no" \
         "mount namespace of its own to put help_click in /usr/bin/Kestrim's place" \
         "(unshare --mount: $(tr '\n' ' ' <unshare.log | sed 's/ $//'))" >&2
else
    opened="$($SUDO unshare --mount sh -c \
        'mount --bind "$1" /usr/bin/Kestrim && QT_QPA_PLATFORM=offscreen exec /usr/bin/Kestrim' \
        sh "$help_click" 2>help.log)" \
        || { status=$?; cat help.log >&2; fail "help_click as /usr/bin/Kestrim ended with $status"; }
    [ "$opened" = /usr/share/kestrim/Kestrimhelp.htm ] \
        || { cat help.log >&2; fail "Help opened '$opened'"; }
fi

# Removed, nothing of it is left: no file, no folder it made, no record.
purge
! known || fail "dpkg still knows kestrim after purging it"
awk '{ print substr($6, 2) }' listing | sed 's|/$||' | while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" before; then
        fail "left after removing the package: $path"
    fi
done
echo "kestrim $version installed, run and removed"
if [ -n "$removed" ]; then
    echo "the kestrim package $removed installed before was removed and is not put back:" \
         "install it again if it is wanted"
fi
