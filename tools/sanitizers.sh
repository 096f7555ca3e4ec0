#!/usr/bin/env bash
# The test suite under sanitizers (gcc; clang 14 can't build the simulator's coroutines):
#   asan: AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer over every test
#         (but the Windows and package checks), in build-asan;
#   tsan: ThreadSanitizer over the connection worker, the window tests, the core and the capture
#         store, in build-tsan.
# Every report counts as a failure, also one from a child process such as the device simulator:
# ASan, LSan and TSan write theirs to <build>/sanitizer-reports/; gcc's UBSan can only print on
# stderr, so the tests' full output (ctest's LastTest.log) is searched for them too.
# Suppressions: tools/lsan.supp, tools/tsan.supp. The TSan run preloads tools/tsan_clone_shim.cpp
# (see there why): to run a TSan test by hand, set LD_PRELOAD and TSAN_OPTIONS as below.
# Usage: tools/sanitizers.sh [asan] [tsan]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

phases=("$@")
if ((${#phases[@]} == 0)); then
    phases=(asan tsan)
fi
for phase in "${phases[@]}"; do
    [[ $phase == asan || $phase == tsan ]] || {
        echo "usage: $0 [asan] [tsan]" >&2
        exit 2
    }
done

# The build's packages; gcc's sanitizer runtimes come with g++.
tools/install-packages.sh

export QT_QPA_PLATFORM=offscreen
# Tests that a sanitizer build runs: the ctest names, which are also the target names.
tsan_tests=(core_tests capture_tests test_telnet_thread test_window test_window_commands test_window_files)
[[ -f tests/qt/test_flood.cpp ]] && tsan_tests+=(test_flood)

# Configures (once) and builds build-`preset` with the CMake preset of that name (asan, tsan);
# further arguments are targets.
build() {
    local preset=$1 dir=build-$1
    shift
    if [[ ! -f $dir/build.ninja ]]; then
        cmake --preset "$preset"
    fi
    local targets=()
    (($#)) && targets=(--target "$@")
    cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

# Runs ctest in `dir` with the given selection; fails if a test fails or anything was reported.
run_tests() {
    local dir=$1
    shift
    local reports=$PWD/$dir/sanitizer-reports
    rm -rf "$reports"
    mkdir -p "$reports"
    local status=0
    ASAN_OPTIONS=log_path=$reports/asan:$ASAN_OPTIONS \
        TSAN_OPTIONS=log_path=$reports/tsan:$TSAN_OPTIONS \
        ctest --test-dir "$dir" --output-on-failure -j2 "$@" || status=$?
    local log=$dir/Testing/Temporary/LastTest.log
    if [[ -f $log ]] && grep -q -E 'runtime error:|Sanitizer' "$log"; then
        grep -E -B2 -A30 'runtime error:|Sanitizer' "$log" >"$reports/in-test-output"
    fi
    local report
    for report in "$reports"/*; do
        [[ -e $report ]] || continue
        echo "---- $report"
        cat "$report"
        status=1
    done
    return "$status"
}

export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
ASAN_OPTIONS+=:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$root/tools/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1
# Qt isn't instrumented: check only our own code's memory accesses (see tools/tsan.supp).
export TSAN_OPTIONS=suppressions=$root/tools/tsan.supp:print_suppressions=0:second_deadlock_stack=1
TSAN_OPTIONS+=:ignore_noninstrumented_modules=1

summary=()
failed=0
for phase in "${phases[@]}"; do
    start=$SECONDS
    status=0
    if [[ $phase == asan ]]; then
        echo "== ASan + UBSan + LSan: build-asan, all tests"
        build asan &&
            run_tests build-asan -E '^(windows_tests|package_check)$' || status=$?
    else
        echo "== TSan: build-tsan, ${tsan_tests[*]}"
        regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
        shim=$PWD/build-tsan/libtsan_clone_shim.so
        build tsan "${tsan_tests[@]}" &&
            g++ -shared -fPIC -O2 -Wall -Wextra -Werror tools/tsan_clone_shim.cpp -o "$shim" -ldl &&
            LD_PRELOAD=$shim run_tests build-tsan -R "$regex" || status=$?
    fi
    result=passed
    if ((status != 0)); then
        result=FAILED
        failed=1
    fi
    summary+=("$phase: $result in $((SECONDS - start)) s")
done

echo "== Sanitizer summary"
printf '  %s\n' "${summary[@]}"
exit "$failed"
