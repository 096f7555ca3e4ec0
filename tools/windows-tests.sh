#!/usr/bin/env bash
# Cross-builds the connection core and its tests for 64-bit Windows (MinGW-w64) and runs them
# under Wine. Without the cross compiler or Wine it says so and passes, unless
# VELQOR_REQUIRE_WINDOWS=1, which installs them (needs root) and goes on.
# Usage: tools/windows-tests.sh   (build directory: build-win, Wine prefix inside it)
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
packages=(g++-mingw-w64-x86-64-posix wine64)
build=$PWD/build-win

say() { echo "windows-tests: $*"; }

missing=""
command -v "$compiler" >/dev/null || missing="the cross compiler $compiler"
[[ -x $wine ]] || missing="${missing:+$missing and }Wine ($wine)"
if [[ -n $missing ]]; then
    if [[ ${VELQOR_REQUIRE_WINDOWS:-0} != 1 ]]; then
        say "Windows tests skipped: $missing not installed (packages: ${packages[*]})"
        exit 0
    fi
    if [[ $(id -u) -ne 0 ]]; then
        say "error: $missing missing, and installing ${packages[*]} needs root" >&2
        exit 1
    fi
    say "installing ${packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    timeout 300 apt-get update -q
    timeout 600 apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

say "building core_tests.exe in $build"
generator=()
[[ ! -f $build/CMakeCache.txt ]] && command -v ninja >/dev/null && generator=(-G Ninja)
mkdir -p "$build"
timeout 120 cmake -S . -B "$build" "${generator[@]}" -DVELQOR_CORE_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
timeout 600 cmake --build "$build" -j2 --target core_tests

# A private prefix, no windows on any display, and none of the installers Wine offers for
# .NET and the HTML engine (the tests need neither).
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    say "creating the Wine prefix $WINEPREFIX"
    timeout 240 "$wine" wineboot -i >"$build/wineboot.log" 2>&1 ||
        { cat "$build/wineboot.log"; say "error: wineboot failed" >&2; exit 1; }
    timeout 60 "$wineserver" -w
fi

# German messages from the system have letters beyond ASCII, which the error text tests need.
say "running core_tests.exe under Wine"
status=0
LC_ALL=de_DE.UTF-8 timeout 300 "$wine" "$build/tests/core/core_tests.exe" --gtest_color=no ||
    status=$?
timeout 60 "$wineserver" -w || true
if ((status != 0)); then
    say "FAILED (exit status $status)"
    exit "$status"
fi
say "all Windows core tests passed"
