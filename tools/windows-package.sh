#!/usr/bin/env bash
# Builds the Windows program as its users get it, in dist/:
#   velqor-debug-<version>-win64.zip        the portable folder velqor-debug/: velqor-debug.exe,
#       the demo's device simulator velqor-device-sim.exe, the Qt and MinGW runtime DLLs the
#       program loads, the plugins (platforms/qwindows.dll, styles/qwindowsvistastyle.dll,
#       imageformats/qico.dll), documentation/ and icon/ (the layout windeployqt gives);
#   velqor-debug-<version>-win64-setup.exe  the same folder as a per-user installer
#       (packaging/velqor-debug.nsi).
# Then it checks them under Wine, each in a fresh prefix on a virtual display, so nothing of the
# build machine can help them:
#   zip:       unpacked; the program, started from another folder, finds its icon and guide;
#              with --demo it shows the simulator's green INFO and yellow WARN on the screen;
#              closed, it writes its settings file;
#   installer: silent install (files, Start-menu shortcut, uninstall entry with version and
#              publisher); the same checks with the program started from its shortcut; silent
#              uninstall removes program, shortcut and entry and keeps the storage folder;
#   upgrade:   version N installed, the user's files in the storage folder, N+1 installed over
#              it: the files are kept, byte for byte.
#
# Usage: tools/windows-package.sh [--no-check | --look PNG [--dpi N] | --screenshots]
#   --no-check     only build the zip and the installer
#   --look PNG     only build the zip, start the unpacked program with --demo in a fresh prefix
#                  and save a screenshot as PNG; with --dpi N the prefix's display runs at N dots
#                  per inch (96 is 100 %, 144 is 150 %, 192 is 200 %)
#   --screenshots  only build the zip and save the window, cut out of the screen, at 96 and 144
#                  dpi into dist/screenshots/: sessions-1-<dpi>dpi.png, the program with --demo
#                  (one session, no tab bar); sessions-3-<dpi>dpi.png, three sessions reopened
#                  from a storage folder seeded as a user's (two connected, one not, the one
#                  behind counting unseen alerts)
# Qt for Windows comes from tools/qt-windows.sh (VELQOR_QT_WINDOWS_ARCHIVE makes it quick).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows-common.sh
repo=$PWD

check=1
look=""
dpi=96
screenshots=0
while (($#)); do
    case $1 in
    --no-check) check=0 ;;
    --look) look=$(realpath -m "${2:?--look needs a PNG file name}"); shift ;;
    --dpi) dpi=${2:?--dpi needs a number}; shift ;;
    --screenshots) screenshots=1 ;;
    *) fail "unknown argument '$1' (usage: tools/windows-package.sh [--no-check | --look PNG [--dpi N] | --screenshots])" ;;
    esac
    shift
done
[[ $dpi =~ ^[0-9]+$ ]] || fail "--dpi takes a number of dots per inch, not '$dpi'"
[[ -n $look ]] && ((screenshots)) && fail "--look and --screenshots go one at a time"
[[ -n $look ]] || ((screenshots)) && check=0

extra=(zip unzip nsis)
((check || screenshots)) || [[ -n $look ]] && extra+=(xvfb)
tools/install-packages.sh "${windows_packages[@]}" "${extra[@]}"
qt=$(tools/qt-windows.sh)

build=$repo/build-win-release
say "building velqor-debug.exe (Release) in $build"
build_for_windows "$build" "$qt" mingw-release velqor-debug velqor-device-sim install_check
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

# ---- the folder -----------------------------------------------------------------------------
stage=$build/package
app=$stage/velqor-debug
rm -rf "$stage"
mkdir -p "$app/platforms" "$app/styles" "$app/imageformats" "$app/documentation" "$app/icon"
cp "$build/velqor-debug.exe" "$build/velqor-device-sim.exe" "$app/"
x86_64-w64-mingw32-strip --strip-unneeded "$app/velqor-debug.exe" "$app/velqor-device-sim.exe"
cp "$qt/plugins/platforms/qwindows.dll" "$app/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$app/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$app/imageformats/"
cp documentation/* "$app/documentation/"
cp icon/vq.ico "$app/icon/"

# Every DLL the programs and the plugins load, found among Qt's and the MinGW runtime's, goes
# beside the program; the system's own (KERNEL32, USER32, ...) are not among them.
mapfile -t dll_dirs < <(windows_dll_dirs "$qt")
find_dll() {
    local dir match
    for dir in "${dll_dirs[@]}"; do
        match=$(find "$dir" -maxdepth 1 -iname "$1" -print -quit)
        [[ -n $match ]] && { echo "$match"; return 0; }
    done
    return 1
}
queue=("$app"/*.exe "$app"/platforms/*.dll "$app"/styles/*.dll "$app"/imageformats/*.dll)
while ((${#queue[@]})); do
    binary=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r name; do
        [[ -e $app/$name ]] && continue
        if source_dll=$(find_dll "$name"); then
            cp "$source_dll" "$app/$name"
            queue+=("$app/$name")
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
for needed in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
              libwinpthread-1.dll; do
    [[ -f $app/$needed ]] || fail "$needed is not in the package"
done

mkdir -p dist
zip_file=$repo/dist/velqor-debug-$version-win64.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -r -9 -X "$zip_file" velqor-debug)
say "built $zip_file ($(du -k "$zip_file" | cut -f1) KB; unpacked $(du -sk "$app" | cut -f1) KB):"
(cd "$stage" && find velqor-debug -type f | sort | sed 's/^/    /')

# ---- Wine on a virtual display --------------------------------------------------------------
trial=$(mktemp -d "${TMPDIR:-/tmp}/velqor-windows-check.XXXXXX")
xvfb_pid=""
stop_display() {
    [[ -n ${WINEPREFIX:-} ]] && timeout 30 "$wineserver" -k 2>/dev/null || true
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}
trap 'stop_display; rm -rf "$trial"' EXIT
unset WINEPATH
green=13,188,121
yellow=229,229,16

# A fresh Wine prefix in $trial/$1 at $2 dots per inch, on a virtual display of its own (big
# enough for the window at 200 %) whose screen Xvfb keeps in $trial/$1/Xvfb_screen0.
fresh_prefix() {
    local dir=$trial/$1 dots=${2:-96}
    stop_display
    mkdir -p "$dir"
    Xvfb -displayfd 3 -screen 0 1920x1440x24 -fbdir "$dir" -nolisten tcp 3>"$dir/display" \
        2>"$dir/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do [[ -s $dir/display ]] && break; sleep 0.1; done
    [[ -s $dir/display ]] || { cat "$dir/xvfb.log" >&2; fail "Xvfb did not start"; }
    export DISPLAY=:$(cat "$dir/display")
    screen=$dir/Xvfb_screen0
    use_wine_prefix "$dir/prefix"
    if ((dots != 96)); then
        timeout 60 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
            /d "$dots" /f >/dev/null
        timeout 60 "$wineserver" -w
    fi
    local_appdata=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)
    storage=$local_appdata/"Velqor Debug"
}

# What demo_shows_colours finds and leaves in the storage folder: the settings file the program
# starts with (none when empty) and the one it must have written once closed.
settings_at_start=""
settings_at_close='{"last_ip": ""}'
# How long demo_shows_colours waits once the colours show before it saves the screen (for what
# comes later, such as the alerts of another session) and the colours that screen must show,
# and whether it cuts the window out.
settle_seconds=0
settle_colours=()
crop=()

# Starts the program with "$@" (a wine command line) and --demo from the folder $trial, waits
# (60 s at most) until the screen shows the device's green and yellow, saves the screen as the
# PNG $shot, then closes the program as the desktop does (WM_CLOSE) and waits for its settings
# file. Fails when the colours do not come or the settings file is not $settings_at_close.
demo_shows_colours() {
    local shot=$1 found=0
    shift
    rm -f "$storage/Velqor_Debug.json"
    [[ -z $settings_at_start ]] || printf '%s' "$settings_at_start" >"$storage/Velqor_Debug.json"
    (cd "$trial" && "$wine" "$@" --demo >"$trial/program.log" 2>&1 &)
    for _ in $(seq 30); do
        sleep 2
        if python3 tools/xwd-to-png.py "${crop[@]}" "$screen" "$shot" "$green" "$yellow" \
            >"$trial/colours" 2>&1; then
            found=1
            break
        fi
    done
    if ((found && settle_seconds)); then
        sleep "$settle_seconds"
        python3 tools/xwd-to-png.py "${crop[@]}" "$screen" "$shot" "${settle_colours[@]}" \
            >>"$trial/colours" 2>&1 || found=0
    fi
    sed 's/^/    /' "$trial/colours"
    timeout 30 "$wine" taskkill /IM velqor-debug.exe >/dev/null 2>&1 || true
    for _ in $(seq 60); do
        [[ $(cat "$storage/Velqor_Debug.json" 2>/dev/null) == "$settings_at_close" ]] && break
        sleep 0.5
    done
    timeout 60 "$wineserver" -w || true
    ((found)) || { cat "$trial/program.log" >&2; fail "not the colours wanted on the screen (see $shot)"; }
    local settings
    settings=$(cat "$storage/Velqor_Debug.json" 2>/dev/null || echo "<missing>")
    # The demo's address is not the user's: the settings remember none.
    [[ $settings == "$settings_at_close" ]] || fail "settings file after closing: $settings"
    say "  the demo shows the device's colours (screen: $shot); closed, it wrote $settings"
}

# Runs install_check in the program's folder $1 from another working directory: the window
# finds its icon and its documentation in the program's folder.
finds_its_resources() {
    cp "$build/tests/install/install_check.exe" "$1/"
    (cd "$trial" && timeout 120 "$wine" "$1/install_check.exe" . >"$trial/install_check.log" 2>&1) ||
        { cat "$trial/install_check.log"; fail "the program does not find its resources in $1"; }
    rm "$1/install_check.exe"
    say "  started from another folder, it finds its icon and guide in its own folder"
}

if [[ -n $look ]]; then
    say "looking at the unpacked program with --demo at $dpi dpi: $look"
    fresh_prefix look "$dpi"
    unzip -q "$zip_file" -d "$trial/look"
    demo_shows_colours "$look" "$trial/look/velqor-debug/velqor-debug.exe"
    exit 0
fi

if ((screenshots)); then
    shots=$repo/dist/screenshots
    mkdir -p "$shots"
    crop=(--crop)
    for dots in 96 144; do
        say "one session at $dots dpi: $shots/sessions-1-${dots}dpi.png"
        fresh_prefix "one-$dots" "$dots"
        unzip -q "$zip_file" -d "$trial/one-$dots"
        demo_shows_colours "$shots/sessions-1-${dots}dpi.png" "$trial/one-$dots/velqor-debug/velqor-debug.exe"

        # Three tabs: two as a user's last run left them, a device that connects at the start
        # and whose warnings alert (its tab counts them) and one not connected, then the demo's
        # device, which --demo opens in a tab of its own in front of reopened ones. The demo's
        # simulator serves one client at a time, so the second device is a simulator of its own
        # on another loopback address.
        say "three sessions at $dots dpi: $shots/sessions-3-${dots}dpi.png"
        fresh_prefix "three-$dots" "$dots"
        unzip -q "$zip_file" -d "$trial/three-$dots"
        mkdir -p "$storage"
        printf '%s\n' '{"sessions": [{"address": "127.0.0.2", "connected": true},' \
            '{"address": "192.0.2.10", "connected": false}], "current_session": 0}' \
            >"$storage/window_state.json"
        printf '%s\n' '[' \
            '    {"address": "127.0.0.1", "name": "Encoder A"},' \
            '    {"address": "127.0.0.2", "name": "Decoder B"},' \
            '    {"address": "192.0.2.10", "name": "Camera 3"}' \
            ']' >"$storage/devices.json"
        printf '%s\n' '[' \
            '  {"pattern": "WARN", "color": "#4d3d0f", "color_target": "background",' \
            '   "whole_line": true, "alert": true}' \
            ']' >"$storage/highlight_rules.json"
        simulator=$trial/three-$dots/velqor-debug/velqor-device-sim.exe
        # It serves the one connection of the reopened tab and ends when the window closes it.
        (cd "$trial" && "$wine" "$simulator" --bind 127.0.0.2 --once >"$trial/simulator.log" 2>&1 &)
        for _ in $(seq 100); do grep -q '^listening on' "$trial/simulator.log" && break; sleep 0.2; done
        grep -q '^listening on' "$trial/simulator.log" ||
            { cat "$trial/simulator.log" >&2; fail "the second simulator did not start"; }
        # Three sessions with output closing: no question (a user's "Don't ask again").
        settings_at_start='{"last_ip": "", "reopen_sessions": true, "quit_without_asking": true}'
        settings_at_close=$settings_at_start
        # Then the demo's green, and the tabs' dots: green for the two connected, grey for the
        # other.
        settle_seconds=8
        settle_colours=("$green" 63,185,80 139,148,158)
        demo_shows_colours "$shots/sessions-3-${dots}dpi.png" "$trial/three-$dots/velqor-debug/velqor-debug.exe"
        settings_at_start=""
        settings_at_close='{"last_ip": ""}'
        settle_seconds=0
        settle_colours=()
    done
    exit 0
fi

# ---- the installer --------------------------------------------------------------------------
# Builds the installer of the staged folder as version $1 into $2; further arguments go to
# makensis.
make_installer() {
    local files=$stage/files.nsh path relative
    {
        echo '!macro velqor_install_files'
        while read -r relative; do
            echo "    SetOutPath \"\$INSTDIR${relative:+\\${relative//\//\\}}\""
            find "$app/$relative" -maxdepth 1 -type f | sort | while read -r path; do
                echo "    File \"$path\""
            done
        done < <(cd "$app" && find . -type d | sed 's|^\./\{0,1\}||' | sort)
        echo '!macroend'
        echo '!macro velqor_uninstall_files'
        (cd "$app" && find . -type f | sed 's|^\./||' | sort) | while read -r relative; do
            echo "    Delete \"\$INSTDIR\\${relative//\//\\}\""
        done
        (cd "$app" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r relative; do
            echo "    RMDir \"\$INSTDIR\\${relative//\//\\}\""
        done
        echo '!macroend'
    } >"$files"
    makensis -V2 -DVERSION="$1" -DFILES="$files" -DSIZE_KB="$(du -sk "$app" | cut -f1)" \
        -DICON="$repo/icon/vq.ico" -DOUTFILE="$2" "${@:3}" packaging/velqor-debug.nsi >"$stage/makensis.log" 2>&1 ||
        { cat "$stage/makensis.log" >&2; fail "makensis failed"; }
}
setup_file=$repo/dist/velqor-debug-$version-win64-setup.exe
make_installer "$version" "$setup_file"
say "built $setup_file ($(du -k "$setup_file" | cut -f1) KB)"
((check)) || exit 0

# ---- checks under Wine ----------------------------------------------------------------------
shots=$repo/dist/screenshots
mkdir -p "$shots"

start=$SECONDS
say "zip: unpacked into a fresh prefix"
fresh_prefix zip
unzip -q "$zip_file" -d "$trial/zip"
finds_its_resources "$trial/zip/velqor-debug"
demo_shows_colours "$shots/zip-demo.png" "$trial/zip/velqor-debug/velqor-debug.exe"
say "zip checked in $((SECONDS - start)) s"

start=$SECONDS
say "installer: silent install into a fresh prefix"
fresh_prefix installer
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velqor Debug'
timeout 120 "$wine" "$setup_file" /S
timeout 60 "$wineserver" -w
installed=$local_appdata/Programs/"Velqor Debug"
shortcut=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Roaming)/"Microsoft/Windows/Start Menu/Programs/Velqor Debug.lnk"
[[ -f $installed/velqor-debug.exe && -f $installed/velqor-device-sim.exe ]] ||
    fail "the program is not in $installed"
[[ -f $shortcut ]] || fail "no Start-menu shortcut $shortcut"
entry=$(timeout 60 "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
for value in "DisplayName REG_SZ Velqor Debug" "DisplayVersion REG_SZ $version" \
             "Publisher REG_SZ Velqor"; do
    grep -q "^ *${value// /  *}\$" <<<"$entry" || { echo "$entry"; fail "the uninstall entry lacks $value"; }
done
say "  installed into $installed, with the shortcut and the uninstall entry (version $version, publisher Velqor)"
finds_its_resources "$installed"
demo_shows_colours "$shots/installed-demo.png" start /unix "$shortcut"
say "installer: silent uninstall"
timeout 120 "$wine" "$installed/uninstall.exe" /S
timeout 60 "$wineserver" -w
[[ ! -e $installed ]] || { find "$installed"; fail "uninstalling left $installed"; }
[[ ! -e $shortcut ]] || fail "uninstalling left the shortcut"
! timeout 60 "$wine" reg query "$uninstall_key" >/dev/null 2>&1 || fail "uninstalling left the uninstall entry"
[[ -f $storage/Velqor_Debug.json ]] || fail "uninstalling removed the settings file"
say "  uninstalled: program folder, shortcut and entry gone, the storage folder kept"
say "installer checked in $((SECONDS - start)) s"

start=$SECONDS
next=${version%.*}.$((${version##*.} + 1))
say "upgrade: $version installed, the user's files written, $next installed over it"
make_installer "$next" "$trial/setup-next.exe" -DCOMPRESSOR=zlib
fresh_prefix upgrade
timeout 120 "$wine" "$setup_file" /S
timeout 60 "$wineserver" -w
mkdir -p "$storage"
printf '{"last_ip": "192.0.2.17"}' >"$storage/Velqor_Debug.json"
printf 'a saved capture\r\n' >"$storage/velqor_debug_20260101_120000.txt"
before=$(cd "$storage" && sha256sum ./*)
timeout 120 "$wine" "$trial/setup-next.exe" /S
timeout 60 "$wineserver" -w
entry=$(timeout 60 "$wine" reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
grep -q "^ *DisplayVersion  *REG_SZ  *$next\$" <<<"$entry" || { echo "$entry"; fail "the upgrade did not register $next"; }
[[ -f $local_appdata/Programs/"Velqor Debug"/velqor-debug.exe ]] || fail "the upgrade left no program"
after=$(cd "$storage" && sha256sum ./*)
[[ $before == "$after" ]] || { echo "before: $before"; echo "after: $after"; fail "the upgrade changed the storage folder"; }
say "  $next over $version: the storage folder's files are unchanged"
say "upgrade checked in $((SECONDS - start)) s"
