#!/usr/bin/env bash
# Renders the README's pictures (docs/*.png) from the real editor at fixed states. Run it after
# every change to the editor's looks, and commit the pictures with the change.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=${KESTROVA_PICTURES_DIR:-build/test}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build_dir" --target kestrova-make-pictures --parallel

# The editor writes per-user settings when it closes: a scratch home keeps the user's own.
scratch_home=$(mktemp -d)
trap 'rm -rf "$scratch_home"' EXIT
HOME="$scratch_home" xvfb-run -a -s "-screen 0 1920x1080x24" "$build_dir/tools/kestrova-make-pictures" docs
