#!/usr/bin/env bash
# Builds Kestrova in Release and installs the plug-in for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

build_dir=build/release
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" --parallel

bundle="$build_dir/Kestrova_artefacts/Release/VST3/Kestrova.vst3"
vst3_dir="$HOME/.vst3"
mkdir -p "$vst3_dir"
rm -rf "$vst3_dir/Kestrova.vst3"
cp -R "$bundle" "$vst3_dir/"

echo "Installed the VST3 plug-in: $vst3_dir/Kestrova.vst3"
echo "Benchmarks: $build_dir/bench/kestrova_bench"
