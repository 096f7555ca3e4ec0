#!/usr/bin/env bash
# Installs what the build needs (only when something is missing), then configures and builds.
# Usage: tools/setup.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-packages.sh

build=${1:-build}
if [[ ! -f $build/build.ninja ]]; then
    cmake --preset default -B "$build"
fi
cmake --build "$build" -j"$(nproc)"
