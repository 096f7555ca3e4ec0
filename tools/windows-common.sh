# Shared by the Windows scripts (sourced, from the repository's top folder): their messages, the
# cross tools, the Qt for Windows, the Windows build of the whole program and Wine prefixes.

# Messages go to standard error, named after the script that sources this file.
windows_script=$(basename "$0" .sh)
say() { echo "$windows_script: $*" >&2; }
fail() {
    say "error: $*"
    exit 1
}

windows_compiler=x86_64-w64-mingw32-g++-posix
windows_packages=(g++-mingw-w64-x86-64-posix wine64)
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

# The Qt for Windows that tools/qt-windows.sh gives: its folder, cache and archive
# (<name>.tar.xz) all carry this name.
qt_windows_version=6.4.2
qt_windows_name=qt-$qt_windows_version-mingw64

# The MinGW runtime DLLs that the Qt DLLs and the program load.
mingw_runtime_dlls() {
    local dll
    for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
        realpath "$("$windows_compiler" -print-file-name="$dll")"
    done
}

# The folders holding the DLLs a Windows program built against the Qt prefix $1 loads, one a
# line: Qt's own and the MinGW runtime's.
windows_dll_dirs() {
    echo "$1/bin"
    mingw_runtime_dlls | xargs -r -n1 dirname | sort -u
}

# Wine sees the build machine's root as drive Z:.
windows_path() {
    local path
    path=$(realpath -m "$1")
    echo "Z:${path//\//\\}"
}

# Uses the Wine prefix $1 from now on (creating it when it is new), without .NET's and the HTML
# engine's installers (nothing here needs them) and without Wine's debug messages.
use_wine_prefix() {
    export WINEPREFIX=$1 WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=" WINEDEBUG=-all
    [[ -f $WINEPREFIX/system.reg ]] && return 0
    say "creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    timeout 240 "$wine" wineboot -i >"$WINEPREFIX.wineboot.log" 2>&1 ||
        { cat "$WINEPREFIX.wineboot.log" >&2; fail "wineboot failed"; }
    timeout 60 "$wineserver" -w
}

# Configures (once) and builds the whole program for Windows in $1 against the Qt prefix $2
# with the CMake preset $3 (mingw, or mingw-release for the package); further arguments name
# the targets (default all).
build_for_windows() {
    local build=$1 qt=$2 preset=$3 targets=()
    shift 3
    (($#)) && targets=(--target "$@")
    mkdir -p "$build"
    VELQOR_QT_WINDOWS=$qt timeout 300 cmake --preset "$preset" -B "$build" \
        >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; return 1; }
    timeout 3000 cmake --build "$build" -j"$(nproc)" "${targets[@]}"
}
