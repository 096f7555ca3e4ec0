#!/usr/bin/env bash
# Installs what velqor-bench's side-by-side parts need besides the build (xterm, qterminal, socat
# and an X server without a screen), then builds the bench.
# Usage: bench/setup.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh xterm qterminal socat xvfb

build=${1:-build}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target velqor-bench
