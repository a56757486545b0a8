#!/usr/bin/env bash
# Installs Kestrim with its installer under Wine, silently and for the
# current user, as a user would; starts the installed program (with none of
# the build's DLLs on its path: it must run on what was installed) and sees
# it stay up; then uninstalls and sees that nothing is left behind.
#
#     tests/desktop/windows_installer_test.sh SETUP.EXE
#
# Runs in the Wine prefix of the caller (WINEPREFIX), with its wine server.
set -euo pipefail
setup="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

unset WINEPATH
appdata="$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')"
programs="$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs"
instdir="$(winepath -u "$appdata\\Kestrim")"
shortcut="$(winepath -u "$programs")/ファイル比較.lnk"

wine "$setup" /S /CurrentUser
for f in Kestrim.exe Kestrimhelp.htm Qt6Widgets.dll platforms/qwindows.dll \
         translations/qtbase_ja.qm uninstall.exe; do
    [ -f "$instdir/$f" ] || fail "not installed: $instdir/$f"
done
[ -f "$shortcut" ] || fail "no Start menu entry: $shortcut"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrim' \
    /v DisplayVersion >/dev/null 2>&1 || fail "no uninstall entry"

# The installed program stays up until it is ended.
QT_QPA_PLATFORM=offscreen wine "$instdir/Kestrim.exe" >"${TMPDIR:-/tmp}/kestrim-installed.log" 2>&1 &
program=$!
sleep 5
kill -0 "$program" 2>/dev/null || {
    cat "${TMPDIR:-/tmp}/kestrim-installed.log" >&2
    fail "the installed program ended at once"
}
kill "$program" 2>/dev/null || true
wine taskkill /f /im Kestrim.exe >/dev/null 2>&1 || true
wait "$program" 2>/dev/null || true

# The uninstaller runs a copy of itself from a temporary folder and returns
# at once: wait for the copy to finish its work.
wine "$instdir/uninstall.exe" /S /CurrentUser
for _ in $(seq 60); do
    [ -e "$instdir" ] || break
    sleep 1
done
[ ! -e "$instdir" ] || fail "left behind: $(find "$instdir" | head -5)"
[ ! -e "$shortcut" ] || fail "the Start menu entry is left behind"
if wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrim' >/dev/null 2>&1; then
    fail "the uninstall entry is left behind"
fi
echo "PASS: installed, started and uninstalled leaving nothing behind"
