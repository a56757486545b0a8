#!/usr/bin/env bash
# Installs Kestrim with its installer under Wine, silently, as a user would:
# for the current user, then for every user of the machine. Each time it
# checks what was installed, starts the installed program on a display of
# its own (with none of the build's DLLs on its path: it must run on what was
# installed, with the platform plugin it ships) and sees its window
# 「ファイル比較」 appear, then uninstalls and sees that nothing is left behind.
#
#     tests/desktop/windows_installer_test.sh SETUP.EXE
#
# Runs in the Wine prefix of the caller (WINEPREFIX), with its wine server.
# Needs Xvfb and xdotool. With KESTRIM_PICTURES naming a folder, saves a
# picture of the installed program's window there.
set -euo pipefail
setup="$1"
top="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
unset WINEPATH QT_QPA_PLATFORM

# A display of our own, on the first free number.
exec 3< <(Xvfb -displayfd 4 -screen 0 1024x768x24 -nolisten tcp 4>&1 2>/dev/null)
read -r -u 3 display || fail "Xvfb did not start"
export DISPLAY=":$display"
xvfb=$(pgrep -n -f "Xvfb -displayfd 4")
trap 'kill "$xvfb" 2>/dev/null || true' EXIT

# A wine server that is still running (the caller keeps one for its whole
# run) holds the desktop that wineboot started without a display: a program
# started now would get no display driver and show no window. End it, so
# that the next wine command starts a server, and a desktop, on our display.
fresh_server() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
fresh_server

winvar() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }

# show MODE PICTURE PROGRAM [ARGUMENTS...]: starts the program on our
# display, waits for its window 「ファイル比較」, saves a picture of the screen
# as PICTURE.png where KESTRIM_PICTURES names a folder, and ends it.
show() {
    local mode="$1" picture="$2"
    shift 2
    fresh_server
    local log="${TMPDIR:-/tmp}/kestrim-installed.log"
    LC_ALL=C.UTF-8 wine "$@" >"$log" 2>&1 &
    local program=$!
    local shown=""
    for _ in $(seq 60); do
        shown="$(xdotool search --name 'ファイル比較' 2>/dev/null | head -n 1)" && [ -n "$shown" ] && break
        kill -0 "$program" 2>/dev/null || break
        sleep 0.5
    done
    if [ -z "$shown" ]; then
        cat "$log" >&2
        fail "$mode: the installed program showed no window ($picture)"
    fi
    if [ -n "${KESTRIM_PICTURES:-}" ]; then
        sleep 3
        xwd -root | xwdtopnm 2>/dev/null | pnmtopng >"$KESTRIM_PICTURES/$picture.png"
    fi
    wine taskkill /f /im Kestrim.exe >/dev/null 2>&1 || true
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
}

# Two folders with Japanese names, which the Explorer entries hand over.
drive_c="$(winepath -u 'C:\')"
rm -rf "$drive_c/比較"
mkdir -p "$drive_c/比較/フォルダーA" "$drive_c/比較/フォルダーB"
printf 'a' >"$drive_c/比較/フォルダーA/Aだけ.txt"
printf 'same' >"$drive_c/比較/フォルダーA/同じ.txt"
printf 'same' >"$drive_c/比較/フォルダーB/同じ.txt"
printf 'short' >"$drive_c/比較/フォルダーA/違う.txt"
printf 'longer' >"$drive_c/比較/フォルダーB/違う.txt"
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$drive_c/比較"' EXIT
folder_a='C:\比較\フォルダーA'
folder_b='C:\比較\フォルダーB'

# The default value of a registry key as text, Japanese and all: reg export
# writes UTF-16, where reg query writes the console's code page.
value() {
    local exported="${TMPDIR:-/tmp}/kestrim-key.reg"
    rm -f "$exported"
    wine reg export "$1" "$(winepath -w "$exported")" /y >/dev/null 2>&1 || return 1
    # The key's own default value, in the first section, before its subkeys.
    iconv -f UTF-16LE -t UTF-8 "$exported" | tr -d '\r' |
        awk '/^\[/ { n++ } n == 1 && /^@="/ { print; exit }' |
        sed 's/^@="\(.*\)"$/\1/; s/\\\\/\\/g; s/\\"/"/g'
}
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrim'

# try MODE INSTALL_FOLDER START_MENU_FOLDER REGISTRY_ROOT
try() {
    local mode="$1" instdir shortcut root="$4"
    instdir="$(winepath -u "$2\\Kestrim")"
    shortcut="$(winepath -u "$3\\Microsoft\\Windows\\Start Menu\\Programs")/ファイル比較.lnk"

    wine "$setup" /S "/$mode"
    for f in Kestrim.exe kestrim-compare.exe Kestrimhelp.htm Qt6Widgets.dll platforms/qwindows.dll \
             translations/qtbase_ja.qm uninstall.exe; do
        [ -f "$instdir/$f" ] || fail "$mode: not installed: $instdir/$f"
    done
    [ -f "$shortcut" ] || fail "$mode: no Start menu entry: $shortcut"
    # The licences, each the very text Debian's package installed here.
    cmp -s "$top/LICENSE" "$instdir/LICENSE.txt" || fail "$mode: LICENSE.txt is not Kestrim's licence"
    grep -q 'Kestrim-[0-9.]*-qt-source\.tar\.xz' "$instdir/THIRD-PARTY-NOTICES.txt" \
        || fail "$mode: the notices do not name Qt's source"
    local text
    for text in LGPL-3.txt:/usr/share/common-licenses/LGPL-3 GPL-3.txt:/usr/share/common-licenses/GPL-3 \
                qt6-base-copyright.txt:/usr/share/doc/libqt6core6/copyright \
                qt6-translations-copyright.txt:/usr/share/doc/qt6-translations-l10n/copyright \
                gcc-mingw-w64-copyright.txt:/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright \
                mingw-w64-copyright.txt:/usr/share/doc/mingw-w64-x86-64-dev/copyright; do
        cmp -s "${text#*:}" "$instdir/licenses/${text%%:*}" \
            || fail "$mode: licenses/${text%%:*} is not ${text#*:}"
    done
    grep -qx 'GCC RUNTIME LIBRARY EXCEPTION' "$instdir/licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt" \
        && grep -q '^Version 3.1, 31 March 2009$' "$instdir/licenses/GCC-RUNTIME-LIBRARY-EXCEPTION-3.1.txt" \
        || fail "$mode: no GCC Runtime Library Exception 3.1"
    wine reg query "$root\\$key" /v DisplayVersion >/dev/null 2>&1 \
        || fail "$mode: no uninstall entry"

    # The command line runs on what was installed.
    wine "$instdir/kestrim-compare.exe" --help 2>/dev/null | grep -q '^Usage: kestrim-compare ' \
        || fail "$mode: the installed kestrim-compare.exe does not run"

    # Explorer's entries: 「ファイル比較で開く」 on a folder and on its
    # background, each starting the program on the folder; 「ファイル比較」 in
    # the user's Send To.
    local sendto verb command
    sendto="$(winepath -u "$(winvar APPDATA)\\Microsoft\\Windows\\SendTo")/ファイル比較.lnk"
    [ -f "$sendto" ] || fail "$mode: no Send To entry: $sendto"
    for verb in 'shell' 'Background\shell'; do
        [ "$(value "$root\\Software\\Classes\\Directory\\$verb\\Kestrim")" = 'ファイル比較で開く' ] \
            || fail "$mode: no folder entry 「ファイル比較で開く」 under Directory\\$verb"
        command="$(value "$root\\Software\\Classes\\Directory\\$verb\\Kestrim\\command")"
        [ "$command" = "\"$2\\Kestrim\\Kestrim.exe\" \"%V\"" ] \
            || fail "$mode: the folder entry under Directory\\$verb starts '$command'"
    done

    # The installed program opens its window, on our display: as the folder
    # entry starts it, on a folder with a Japanese name; as Send To starts it
    # with two folders selected, each an argument, comparing them at once.
    show "$mode" "installed-$mode" "$instdir/Kestrim.exe"
    show "$mode" "explorer-open-$mode" "$instdir/Kestrim.exe" "$folder_a"
    show "$mode" "sendto-$mode" "$instdir/Kestrim.exe" "$folder_a" "$folder_b"

    # The uninstaller runs a copy of itself from a temporary folder and
    # returns at once: wait for the copy to finish its work.
    wine "$instdir/uninstall.exe" /S "/$mode"
    for _ in $(seq 60); do
        [ -e "$instdir" ] || break
        sleep 1
    done
    [ ! -e "$instdir" ] || fail "$mode: left behind: $(find "$instdir" | head -5)"
    [ ! -e "$shortcut" ] || fail "$mode: the Start menu entry is left behind"
    [ ! -e "$sendto" ] || fail "$mode: the Send To entry is left behind"
    for verb in 'shell' 'Background\shell'; do
        if wine reg query "$root\\Software\\Classes\\Directory\\$verb\\Kestrim" >/dev/null 2>&1; then
            fail "$mode: the folder entry under Directory\\$verb is left behind"
        fi
    done
    if wine reg query "$root\\$key" >/dev/null 2>&1; then
        fail "$mode: the uninstall entry is left behind"
    fi
    echo "PASS: $mode: installed, started and uninstalled, leaving nothing behind"
}

try CurrentUser "$(winvar LOCALAPPDATA)\\Programs" "$(winvar APPDATA)" HKCU
try AllUsers "$(winvar ProgramW6432)" "$(winvar ProgramData)" HKLM
