#!/usr/bin/env bash
# Builds the portable Windows program: dist/velqor-debug-<version>-win64.zip, one folder
# velqor-debug/ with velqor-debug.exe, the Qt and MinGW runtime DLLs it loads, the plugins
# (platforms/qwindows.dll, styles/qwindowsvistastyle.dll, imageformats/qico.dll), documentation/
# and icon/: the layout windeployqt gives. Then it unpacks the zip and starts the program in a
# fresh Wine prefix on a virtual display, so nothing of the build machine can help it: the
# program must come up, create its storage folder and, closed, write its settings file.
#
# Usage: tools/windows-package.sh [--no-check] [--look PNG]
#   --no-check  only build the zip
#   --look PNG  after the check, start the program again beside the (cross-built) simulator,
#               type 127.0.0.1, Tab, Space as a user would, and save a screenshot as PNG
# Qt for Windows comes from tools/qt-windows.sh (VELQOR_QT_WINDOWS_ARCHIVE makes it quick).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows-common.sh
repo=$PWD

check=1
look=""
while (($#)); do
    case $1 in
    --no-check) check=0 ;;
    --look) look=$(realpath -m "${2:?--look needs a PNG file name}"); shift ;;
    *) fail "unknown argument '$1' (usage: tools/windows-package.sh [--no-check] [--look PNG])" ;;
    esac
    shift
done

extra=(zip unzip)
((check)) && extra+=(xvfb)
[[ -n $look ]] && extra+=(xdotool)
tools/install-packages.sh "${windows_packages[@]}" "${extra[@]}"
qt=$(tools/qt-windows.sh)

build=$repo/build-win-release
say "building velqor-debug.exe (Release) in $build"
build_for_windows "$build" "$qt" mingw-release velqor-debug velqor-device-sim
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"

# ---- the folder -----------------------------------------------------------------------------
stage=$build/package
app=$stage/velqor-debug
rm -rf "$stage"
mkdir -p "$app/platforms" "$app/styles" "$app/imageformats" "$app/documentation" "$app/icon"
cp "$build/velqor-debug.exe" "$app/"
x86_64-w64-mingw32-strip --strip-unneeded "$app/velqor-debug.exe"
cp "$qt/plugins/platforms/qwindows.dll" "$app/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$app/styles/"
cp "$qt/plugins/imageformats/qico.dll" "$app/imageformats/"
cp documentation/* "$app/documentation/"
cp icon/vq.ico "$app/icon/"

# Every DLL the program and its plugins load, found among Qt's and the MinGW runtime's, goes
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
queue=("$app/velqor-debug.exe" "$app"/platforms/*.dll "$app"/styles/*.dll "$app"/imageformats/*.dll)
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
((check)) || [[ -n $look ]] || exit 0

# ---- started from the zip in a fresh prefix ---------------------------------------------------
trial=$(mktemp -d "${TMPDIR:-/tmp}/velqor-windows-check.XXXXXX")
trap 'WINEPREFIX=$trial/prefix timeout 30 "$wineserver" -k 2>/dev/null || true; rm -rf "$trial"' EXIT
unzip -q "$zip_file" -d "$trial"
unset WINEPATH
use_wine_prefix "$trial/prefix"
storage=$(echo "$WINEPREFIX"/drive_c/users/*/AppData/Local)/"Velqor Debug"

# Runs the given commands on a virtual display with the program started from the unpacked zip.
on_display() {
    xvfb-run -a -s "-screen 0 1024x768x24 -fbdir $trial" bash -c "$1" >"$trial/run.log" 2>&1
}
export -f say fail
export windows_script trial wine wineserver storage look repo build

if ((check)); then
    say "starting the unpacked program in the fresh prefix"
    on_display '
        cd "$trial/velqor-debug"
        "$wine" velqor-debug.exe &
        for _ in $(seq 120); do [[ -d $storage ]] && break; sleep 0.5; done
        [[ -d $storage ]] || { say "the program did not come up"; exit 1; }
        sleep 3
        # Closing it as the desktop does (WM_CLOSE): the window saves its settings.
        "$wine" taskkill /IM velqor-debug.exe >/dev/null 2>&1
        for _ in $(seq 60); do [[ -f $storage/Velqor_Debug.json ]] && break; sleep 0.5; done
        "$wineserver" -w
    ' || { cat "$trial/run.log"; fail "the unpacked program did not start and close"; }
    settings=$(cat "$storage/Velqor_Debug.json" 2>/dev/null || echo "<missing>")
    [[ $settings == '{"last_ip": ""}' ]] ||
        { cat "$trial/run.log"; fail "settings file after closing: $settings"; }
    say "the unpacked program started in a fresh prefix, made $storage and wrote $settings"
fi

if [[ -n $look ]]; then
    say "starting it beside the simulator, typing 127.0.0.1, Tab, Space; screenshot $look"
    cp "$build/velqor-device-sim.exe" "$trial/"
    on_display '
        "$wine" "$trial/velqor-device-sim.exe" --interval-ms 300 > "$trial/sim.log" 2>&1 &
        cd "$trial/velqor-debug"
        "$wine" velqor-debug.exe &
        for _ in $(seq 120); do
            xdotool search --name "Velqor Debug v" >/dev/null 2>&1 && break; sleep 0.5
        done
        sleep 2
        window=$(xdotool search --name "Velqor Debug v" | head -1)
        xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
        xdotool type --delay 60 "127.0.0.1"
        xdotool key Tab
        sleep 0.3
        xdotool key space
        sleep 8
        python3 "$repo/tools/xwd-to-png.py" "$trial/Xvfb_screen0" "$look"
        "$wine" taskkill /IM velqor-debug.exe >/dev/null 2>&1
        sleep 3
        "$wineserver" -k
    ' || { cat "$trial/run.log"; fail "the look at the running program failed"; }
    say "screenshot in $look; settings file: $(cat "$storage/Velqor_Debug.json" 2>/dev/null)"
fi
