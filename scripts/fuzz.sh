#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a bounded time on a copy of its committed seed corpus. Fails on any crash, sanitizer
# report, timeout, memory blow-up or broken invariant, and prints executions per target.
# Usage: scripts/fuzz.sh [seconds per target]   (default $KESTROVA_FUZZ_SECONDS or 30)
# Build folder: $KESTROVA_FUZZ_DIR (build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
seconds=${1:-${KESTROVA_FUZZ_SECONDS:-30}}
build_dir=${KESTROVA_FUZZ_DIR:-build/fuzz}
suppressions="$root/fuzz/sanitizer-suppressions"
targets=(state preset settings update_document)

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTROVA_FUZZ=ON -DKESTROVA_BUILD_TESTS=OFF -DKESTROVA_BUILD_BENCHMARKS=OFF \
    -DKESTROVA_SANITIZE="address;undefined"
cmake --build "$build_dir" --parallel --target kestrova_fuzzers

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp"

# Each run works on a copy, so the committed corpus never grows; findings land in its folder.
runs="$build_dir/fuzz-runs"
rm -rf "$runs"

pids=()
for target in "${targets[@]}"; do
    work="$runs/$target"
    mkdir -p "$work/corpus"
    cp fuzz/corpus/"$target"/* "$work/corpus/"

    # The targets run side by side: each is single-threaded, and the stage then takes the time
    # of one target.
    KESTROVA_FUZZ_HOME="$(cd "$work" && pwd)/home" "$build_dir/fuzz/kestrova_fuzz_$target" "$work/corpus" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$work/" > "$work/log" 2>&1 &
    pids+=($!)
done

failed=()
printf '%-16s %12s %12s %s\n' target executions "per second" result
for i in "${!targets[@]}"; do
    target=${targets[$i]}
    work="$runs/$target"
    status=0
    wait "${pids[$i]}" || status=$?

    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
    findings=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)

    result=ok
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
        result="FAILED (exit $status, $findings finding(s) in $work)"
        failed+=("$target")
    fi
    printf '%-16s %12s %12s %s\n' "$target" "${executions:-?}" "${rate:-?}" "$result"
done

for target in "${failed[@]}"; do
    echo "---- $target: end of $runs/$target/log ----"
    tail -n 60 "$runs/$target/log"
done

[ ${#failed[@]} -eq 0 ]
