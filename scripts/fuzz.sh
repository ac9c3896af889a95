#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for a bounded time on a copy of its committed seed corpus. Fails on any crash, sanitizer
# report, timeout, memory blow-up or broken invariant, and prints executions per target.
# Usage: scripts/fuzz.sh [seconds per target]   (default $KESTROVA_FUZZ_SECONDS or 30)
# Build folder: $KESTROVA_FUZZ_DIR (build/fuzz).
# Long runs: KESTROVA_FUZZ_FORK=N runs each target in N processes (libFuzzer's -fork, stopping at
# the first crash), one target after another instead of side by side; KESTROVA_FUZZ_RUNS=N stops
# a target after N executions (or its time, whichever comes first); KESTROVA_FUZZ_TARGETS picks
# targets (e.g. "state settings"). The editor target opens the plug-in's editor: without a DISPLAY it
# runs under its own Xvfb (xvfb-run -a).
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD
seconds=${1:-${KESTROVA_FUZZ_SECONDS:-30}}
build_dir=${KESTROVA_FUZZ_DIR:-build/fuzz}
fork=${KESTROVA_FUZZ_FORK:-0}
max_runs=${KESTROVA_FUZZ_RUNS:--1}
suppressions="$root/fuzz/sanitizer-suppressions"
read -r -a targets <<< "${KESTROVA_FUZZ_TARGETS:-state preset settings update_document editor}"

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
mkdir -p "$runs"

# The targets' scratch homes: in memory where there is a tmpfs, since the settings code syncs
# every file it writes and a disk makes that the cost of every input. Removed at the end.
scratch=$(mktemp -d /dev/shm/kestrova-fuzz.XXXXXX 2> /dev/null || mktemp -d "$(cd "$runs" && pwd)/home.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

options=(-max_total_time="$seconds" -runs="$max_runs" -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1)
if [ "$fork" -gt 0 ]; then
    options+=(-fork="$fork" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi

start_target() {
    local target=$1 work="$runs/$1"
    mkdir -p "$work/corpus" "$work/tmp"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    date +%s > "$work/started"
    local display=()
    if [ "$target" = editor ] && [ -z "${DISPLAY:-}" ]; then
        display=(xvfb-run -a -s "-screen 0 1280x1024x24")
    fi
    # -fork keeps its jobs' files under TMPDIR.
    TMPDIR="$(cd "$work/tmp" && pwd)" KESTROVA_FUZZ_HOME="$scratch/$target" \
        "${display[@]}" "$build_dir/fuzz/kestrova_fuzz_$target" "$work/corpus" \
        "${options[@]}" -artifact_prefix="$work/" > "$work/log" 2>&1
    local status=$?
    date +%s > "$work/ended"
    return $status
}

# Side by side each target is single-threaded, and the stage then takes the time of one target;
# with -fork each target has the given cores to itself.
pids=()
for target in "${targets[@]}"; do
    if [ "$fork" -gt 0 ]; then
        status=0
        start_target "$target" || status=$?
        echo "$status" > "$runs/$target/status"
    else
        (
            status=0
            start_target "$target" || status=$?
            echo "$status" > "$runs/$target/status"
        ) &
        pids+=($!)
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid"
done

failed=()
printf '%-16s %12s %12s %8s %s\n' target executions "per second" seconds result
for target in "${targets[@]}"; do
    work="$runs/$target"
    status=$(cat "$work/status")
    wall=$(( $(cat "$work/ended") - $(cat "$work/started") ))

    # A single process prints its totals as stat:: lines. With -fork the parent prints none (those
    # in the log are a failed job's own), but each "#N: ... time: Ts job: J" line after a finished
    # job holds the executions of all jobs so far.
    executions=
    rate=
    if [ "$fork" -eq 0 ]; then
        executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)
    else
        last=$(grep -E '^#[0-9]+: .* job: [0-9]+' "$work/log" | tail -n 1 || true)
        executions=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<< "$last")
        elapsed=$(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<< "$last")
        if [ -n "$executions" ] && [ "${elapsed:-0}" -gt 0 ]; then
            rate=$((executions / elapsed))
        fi
    fi
    findings=$(find "$work" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)

    result=ok
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
        result="FAILED (exit $status, $findings finding(s) in $work)"
        failed+=("$target")
    fi
    printf '%-16s %12s %12s %8s %s\n' "$target" "${executions:-?}" "${rate:-?}" "$wall" "$result"
done

for target in "${failed[@]}"; do
    echo "---- $target: end of $runs/$target/log ----"
    tail -n 60 "$runs/$target/log"
done

[ ${#failed[@]} -eq 0 ]
