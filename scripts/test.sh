#!/usr/bin/env bash
# Builds Kestrova with its tests and runs the whole suite. Exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=build/test
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --parallel

# Editor and host tests open windows; they run on a virtual display.
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
