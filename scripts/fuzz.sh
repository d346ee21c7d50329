#!/bin/sh
# Builds the fuzz preset and runs each libFuzzer target for a bounded time,
# starting from a copy of its seed corpus (tests/fuzz/corpus/<target>) so the
# committed corpus does not grow. A crash, a sanitizer report, a failed
# property, a hang or a target that did not run fails the script.
# Usage: scripts/fuzz.sh [seconds-per-target]   (default 20)
set -eu
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-20}
case "$SECONDS_PER_TARGET" in
    '' | *[!0-9]* | 0) echo "usage: scripts/fuzz.sh [seconds-per-target]" >&2; exit 2 ;;
esac

TARGETS="number_text registry_read field_rules reg_file"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Every report ends the run; leaks count as well.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ -x /usr/bin/llvm-symbolizer ]; then
    ASAN_OPTIONS="$ASAN_OPTIONS:external_symbolizer_path=/usr/bin/llvm-symbolizer"
    UBSAN_OPTIONS="$UBSAN_OPTIONS:external_symbolizer_path=/usr/bin/llvm-symbolizer"
fi
export ASAN_OPTIONS UBSAN_OPTIONS

RUNS=build/fuzz/runs
passed=0
bad=0
failed=""
for target in $TARGETS; do
    work="$RUNS/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp tests/fuzz/corpus/"$target"/* "$work/corpus/"
    log="$work/fuzz.log"
    echo "== fuzz $target: ${SECONDS_PER_TARGET}s"
    status=0
    build/fuzz/tests/fuzz/vtrl_fuzz_"$target" \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        "$work/corpus" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log")
    if [ "$status" != 0 ] || [ -z "$runs" ] || [ -n "$(ls -A "$work/artifacts")" ]; then
        echo "FAILED: $target (exit $status); log $log, inputs in $work/artifacts/"
        # The report and the lines before it say what went wrong.
        grep -n -m 1 -B 2 -A 30 -E 'ERROR: |runtime error|property failed|deadly signal|Timeout|out-of-memory' "$log" || tail -n 40 "$log"
        bad=$((bad + 1))
        failed="$failed $target"
        continue
    fi
    passed=$((passed + 1))
    inputs=$(find "$work/corpus" -type f | wc -l)
    first=$(grep -o 'cov: [0-9]*' "$log" | head -n 1 | cut -d ' ' -f 2)
    last=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d ' ' -f 2)
    echo "$target: $runs runs, corpus $inputs inputs, coverage $first at start, $last at end"
done

echo "fuzz: $passed passed, $bad failed"
if [ -n "$failed" ]; then
    echo "failed targets:$failed"
    exit 1
fi
