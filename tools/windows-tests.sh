#!/usr/bin/env bash
# Builds the whole program for 64-bit Windows (MinGW-w64, against the Qt for Windows that
# tools/qt-windows.sh gives) and runs its tests under Wine: the core's GoogleTest suite and the
# Qt Test programs (offscreen, against the cross-built device simulator over loopback).
#
# Without the cross compiler or Wine it says so and passes; without a Qt for Windows (none
# given, cached or archived) it runs the Qt-free tests only (core and capture store). VELQOR_REQUIRE_WINDOWS=1 (CI) installs
# what is missing (needs root) and builds Qt from source when there is no archive.
# Usage: tools/windows-tests.sh   (build directory: build-win, Wine prefix inside it)
# VELQOR_WINDOWS_TESTS="test_window test_settings" runs only those Qt Test programs.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows-common.sh
build=$PWD/build-win
require=${VELQOR_REQUIRE_WINDOWS:-0}

phase_start=$SECONDS
phase() { say "$1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

missing=""
command -v "$windows_compiler" >/dev/null || missing="the cross compiler $windows_compiler"
[[ -x $wine ]] || missing="${missing:+$missing and }Wine ($wine)"
if [[ -n $missing ]]; then
    if [[ $require != 1 ]]; then
        say "Windows tests skipped: $missing not installed (packages: ${windows_packages[*]})"
        exit 0
    fi
    tools/install-packages.sh "${windows_packages[@]}"
fi

# The Qt for Windows: outside CI only one that is at hand, not the long build from source.
qt_status=0
if [[ $require == 1 ]]; then
    qt=$(tools/qt-windows.sh) || qt_status=$?
else
    qt=$(tools/qt-windows.sh --no-build) || qt_status=$?
fi
phase "getting Qt for Windows"

if ((qt_status == 0)); then
    say "building the program and its tests for Windows in $build"
    build_for_windows "$build" "$qt" mingw
    qt_tests=(${VELQOR_WINDOWS_TESTS:-$(cd "$build/tests/qt" && ls test_*.exe | sed 's/\.exe$//')})
elif ((qt_status == 3)); then
    say "no Qt for Windows (see tools/qt-windows.sh): the Qt tests are left out, Qt-free tests only"
    mkdir -p "$build"
    timeout 300 cmake --preset mingw -B "$build" -DVELQOR_CORE_ONLY=ON >"$build/configure.log" 2>&1 ||
        { cat "$build/configure.log"; exit 1; }
    timeout 1200 cmake --build "$build" -j"$(nproc)" --target core_tests capture_tests
    qt_tests=()
else
    fail "tools/qt-windows.sh failed (status $qt_status)"
fi
phase "building for Windows"

# A private prefix, and no windows on any display.
unset DISPLAY WAYLAND_DISPLAY
use_wine_prefix "$build/wineprefix"
# Whatever ends this script (success, failure, a time-out's signal) ends every process in the
# prefix too: a test program that hung or aborted may leave the simulator running under Wine.
end_prefix() { timeout 30 "$wineserver" -k >/dev/null 2>&1 || true; }
trap end_prefix EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
phase "the Wine prefix"
# Wine hands no QT_* variable of the build machine to Windows programs, so the Qt programs'
# platform (offscreen) and its font folder are set in the private prefix's own environment.
# A Qt Test function that hangs fails after 3 minutes (Qt's default is 5), well inside the
# program's own time-out below, which is well inside ctest's for this script. The capture model's
# random walk takes 5000 steps here (20 000 in the Linux suite), to keep this leg short.
for setting in QT_QPA_PLATFORM=offscreen QTEST_FUNCTION_TIMEOUT=180000 VELQOR_MODEL_STEPS=5000 \
               "QT_QPA_FONTDIR=$(windows_path /usr/share/fonts/truetype/dejavu)"; do
    timeout 60 "$wine" reg add 'HKCU\Environment' /v "${setting%%=*}" /t REG_SZ \
        /d "${setting#*=}" /f >/dev/null
done

failed=()
# German messages from the system have letters beyond ASCII, which the error text tests need.
# Each program's output goes to a file, never to this script's own output: a Windows process
# left behind must not hold the pipe that ctest or a shell reads. `timeout -k` kills what a
# TERM leaves, and after a failure the prefix's processes are ended before the next program.
run_windows_program() {
    local log=$1
    shift
    timeout -k 10 "$@" >"$log" 2>&1 </dev/null
}
say "running core_tests.exe under Wine"
if ! LC_ALL=de_DE.UTF-8 run_windows_program "$build/tests/core/core_tests.log" 300 "$wine" \
        "$build/tests/core/core_tests.exe" --gtest_color=no; then
    failed+=(core_tests)
    end_prefix
fi
cat "$build/tests/core/core_tests.log"
phase "core tests"
# The capture store's model walk takes VELQOR_MODEL_STEPS (5000) here too.
say "running capture_tests.exe under Wine"
if ! run_windows_program "$build/tests/capture/capture_tests.log" 300 "$wine" \
        "$build/tests/capture/capture_tests.exe" --gtest_color=no; then
    failed+=(capture_tests)
    end_prefix
fi
cat "$build/tests/capture/capture_tests.log"
phase "capture tests"

if ((${#qt_tests[@]})); then
    # The Qt DLLs and the MinGW runtime are found through WINEPATH, the plugins beside the Qt
    # DLLs; the tests start the cross-built simulator. The results go to a file, since Wine
    # passes on no standard output of a Qt Test program here.
    winepath=""
    while read -r dir; do winepath+="${winepath:+;}$(windows_path "$dir")"; done < <(windows_dll_dirs "$qt")
    export WINEPATH=$winepath LC_ALL=C.UTF-8
    export VELQOR_DEVICE_SIM=$(windows_path "$build/velqor-device-sim.exe")
    for test in "${qt_tests[@]}"; do
        # The whole script stays inside ctest's time-out for it (2400 s), so it always ends by
        # itself and ends the prefix: a program gets at most 480 s, and none starts past 2100 s.
        limit=$((2100 - SECONDS))
        ((limit > 480)) && limit=480
        if ((limit < 30)); then
            say "out of time: $test not run"
            failed+=("$test")
            continue
        fi
        say "running $test.exe under Wine"
        start=$SECONDS
        result=$build/tests/qt/$test.result.txt
        rm -f "$result"
        if ! (cd "$build/tests/qt" && run_windows_program "$test.log" "$limit" "$wine" "./$test.exe" \
                  -o "$(windows_path "$result"),txt"); then
            failed+=("$test")
            cat "$build/tests/qt/$test.log"
            end_prefix
        fi
        cat "$result" 2>/dev/null || say "$test wrote no results"
        say "$test: $((SECONDS - start)) s"
    done
    phase "Qt tests"
fi
timeout 60 "$wineserver" -w || true

if ((${#failed[@]})); then
    say "FAILED: ${failed[*]}"
    exit 1
fi
say "all Windows tests passed"
