#!/usr/bin/env bash
# Sanitizer runs. "asan": the unit, host and stress tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer (g++). "tsan": the concurrency stress test built with
# ThreadSanitizer (clang 14). Any sanitizer report fails the run.
# Usage: scripts/sanitize.sh [asan] [tsan]    (no argument: both)
# Build folders: $KESTROVA_ASAN_DIR (build/asan), $KESTROVA_TSAN_DIR (build/tsan).
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
suppressions="$root/fuzz/sanitizer-suppressions"
asan_dir=${KESTROVA_ASAN_DIR:-build/asan}
tsan_dir=${KESTROVA_TSAN_DIR:-build/tsan}
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(asan tsan)

# Every report is fatal; leaks are looked for; only frames inside JUCE or system libraries are
# suppressed (each entry in the files says why).
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"

# Programs that run during the build (test discovery, the LV2 manifest helper) are sanitized
# too; their leaks at exit are no finding of the tests.
build() { ASAN_OPTIONS="detect_leaks=0" cmake --build "$@"; }

# ThreadSanitizer of clang 14 cannot map its shadow memory under the wide address-space
# randomisation of newer kernels; running without randomisation avoids that.
no_aslr=()
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

for stage in "${stages[@]}"; do
    case "$stage" in
        asan)
            cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_BUILD_BENCHMARKS=OFF \
                -DKESTROVA_SANITIZE="address;undefined"
            build "$asan_dir" --parallel
            # Editor and host tests open windows; they run on a virtual display.
            status=0
            xvfb-run -a -s "-screen 0 1920x1080x24" \
                ctest --test-dir "$asan_dir" --output-on-failure --no-tests=error --parallel "$(nproc)" || status=$?
            # JUCE's X11 start-up asks gsettings for the display scale. It builds the child's
            # arguments after fork, and under AddressSanitizer that child can hang in the
            # sanitizer's allocator and outlive its test, which has passed: nothing of the run
            # may stay behind.
            pkill -KILL -f "$(cd "$asan_dir" && pwd)/" || true
            [ "$status" -eq 0 ]
            ;;
        tsan)
            CC=clang-14 CXX=clang++-14 cmake -S . -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
                -DKESTROVA_BUILD_BENCHMARKS=OFF -DKESTROVA_SANITIZE=thread
            build "$tsan_dir" --parallel --target kestrova_stress_tests
            "${no_aslr[@]}" ctest --test-dir "$tsan_dir" --output-on-failure --no-tests=error -L stress
            ;;
        *)
            echo "unknown stage: $stage (asan or tsan)" >&2
            exit 2
            ;;
    esac
done
