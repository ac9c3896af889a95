#!/usr/bin/env bash
# Builds Kestrova with its tests and runs the whole suite: the Debug tests first, then the unit
# and host tests under AddressSanitizer + UndefinedBehaviorSanitizer, the concurrency stress test
# under ThreadSanitizer, and each fuzz target for a bounded time. Exit status is non-zero on any
# failure. Set KESTROVA_FUZZ_SECONDS to change the fuzzing time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

# The build runs the plug-in once (JUCE's LV2 manifest step), and every processor writes the
# per-user settings: the whole run gets a home folder of its own, so the user's ~/.config is never
# touched. The compiler cache and npm's cache stay where they were.
if command -v ccache > /dev/null; then
    CCACHE_DIR="$(ccache --get-config cache_dir)"
    export CCACHE_DIR
fi
export npm_config_cache="${npm_config_cache:-$HOME/.npm}"
mkdir -p build/home
HOME="$(cd build/home && pwd)"
export HOME

started=$SECONDS
timings=()

stage() {
    local name=$1
    shift
    echo
    echo "==== $name ===="
    local stage_start=$SECONDS
    "$@"
    timings+=("$(printf '%-46s %5d s' "$name" $((SECONDS - stage_start)))")
    echo "==== $name: passed in $((SECONDS - stage_start)) s ===="
}

main_suite() {
    local build_dir=build/test
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_BUILD_BENCHMARKS=OFF
    cmake --build "$build_dir" --parallel

    # Editor and host tests open windows; they run on a virtual display.
    xvfb-run -a -s "-screen 0 1920x1080x24" \
        ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
}

stage "Main suite (Debug)" main_suite
stage "AddressSanitizer + UndefinedBehaviorSanitizer" bash scripts/sanitize.sh asan
stage "ThreadSanitizer stress test" bash scripts/sanitize.sh tsan
stage "Fuzzing (${KESTROVA_FUZZ_SECONDS:-30} s per target)" bash scripts/fuzz.sh

echo
echo "==== All stages passed ===="
printf '%s\n' "${timings[@]}"
printf '%-46s %5d s\n' "Total" $((SECONDS - started))
