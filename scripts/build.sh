#!/usr/bin/env bash
# Builds Kestrova in Release, installs the VST3 and LV2 plug-ins and the factory presets for the
# current user, and renders the example chords through a factory preset.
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

lv2_bundle="$build_dir/Kestrova_artefacts/Release/LV2/Kestrova.lv2"
lv2_dir="$HOME/.lv2"
mkdir -p "$lv2_dir"
rm -rf "$lv2_dir/Kestrova.lv2"
cp -R "$lv2_bundle" "$lv2_dir/"

# The factory presets go where the plug-in's "Load pattern..." looks. A file of the same name that
# the user already has is theirs: it is kept.
# JUCE finds the per-user folder through HOME on Linux, so that is where the plug-in looks.
presets_dir="$HOME/.config/Kestrova/presets"
mkdir -p "$presets_dir"
copied=0
kept=0
for preset in presets/*.kvpreset; do
    if [ -e "$presets_dir/$(basename "$preset")" ]; then
        kept=$((kept + 1))
    else
        cp "$preset" "$presets_dir/"
        copied=$((copied + 1))
    fi
done

echo "Installed the VST3 plug-in: $vst3_dir/Kestrova.vst3"
echo "Installed the LV2 plug-in: $lv2_dir/Kestrova.lv2"
echo "Factory presets in $presets_dir: $copied copied, $kept already there and kept"
echo "Benchmarks: $build_dir/bench/kestrova_bench"
echo "Command-line tools: $build_dir/tools/kestrova-render, $build_dir/tools/kestrova-pattern"

# Proof that the arpeggiator works on this machine, no host needed.
render_dir="$build_dir/examples"
mkdir -p "$render_dir"
"$build_dir/tools/kestrova-render" --preset presets/up.kvpreset --in examples/chords.mid \
    --out "$render_dir/chords-up.mid" --summary
