#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with ASan and UBSan) in build-fuzz and runs each one for
# the given time on its committed seeds; exits non-zero if any target fails.
# Usage: tools/fuzz.sh [--smoke SECONDS | --long SECONDS] [target...]
#   --smoke (the default, 30 s): starts from a fresh copy of the seeds every time (CI).
#   --long: the corpus grows across runs in build-fuzz/corpus/<target>.
# The seeds in fuzz/corpus/ are never changed. An input that fails is kept in
# build-fuzz/artifacts/; run it again with: build-fuzz/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 [--smoke SECONDS | --long SECONDS] [target...]" >&2
    exit 2
}

mode=smoke
seconds=30
case ${1:-} in
--smoke | --long)
    mode=${1#--}
    seconds=${2:-}
    [[ $seconds =~ ^[0-9]+$ ]] || usage
    shift 2
    ;;
-*) usage ;;
esac
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(fuzz_telnet_decoder fuzz_settings_reader fuzz_ansi_splitter fuzz_ansi_stream
             fuzz_capture_store)
fi
for target in "${targets[@]}"; do
    [[ -f fuzz/$target.cpp ]] || { echo "error: no fuzz target $target" >&2; exit 2; }
done

# The build's packages, plus clang and its libFuzzer and sanitizer runtimes.
tools/install-packages.sh clang libclang-rt-14-dev

build="build-fuzz"
if [[ ! -f $build/build.ninja ]]; then
    cmake --preset fuzz
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export UBSAN_OPTIONS=print_stacktrace=1
mkdir -p "$build/artifacts" "$build/logs"
failed=()
summary=()
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    [[ $mode == long ]] || rm -rf "$corpus"
    mkdir -p "$corpus"
    cp fuzz/corpus/"$target"/* "$corpus"/
    log=$build/logs/$target.log
    echo "== $target: $mode run, $seconds s (log: $log)"
    status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -dict="fuzz/$target.dict" -artifact_prefix="$build/artifacts/$target-" \
        "$corpus" >"$log" 2>&1 || status=$?
    done_line=$(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" || true)
    if ((status == 0)); then
        count=$(find "$corpus" -type f | wc -l)
        summary+=("$target: ${done_line:-no final stats}, corpus $count inputs")
    else
        tail -n 60 "$log"
        failed+=("$target")
        summary+=("$target: FAILED (exit $status), see $log and $build/artifacts/")
    fi
done

echo "== Fuzzing summary ($mode, $seconds s per target)"
printf '  %s\n' "${summary[@]}"
if ((${#failed[@]})); then
    echo "Fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
