#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for SECONDS, MERVOX_FUZZ_JOBS
# at a time (default: half the processors, at most all targets). Fails when any target reports
# a crash, a leak, a time-out, running out of memory or a sanitizer finding.
# Usage: tests/fuzz/run.sh SECONDS [TARGET...]   (./test.sh --fuzz SECONDS runs them all)
# Each target works in build-fuzz/fuzz-run/TARGET/: corpus/ (what it found, kept between runs,
# on top of the seeds in tests/fuzz/corpus/TARGET), log, and any finding as crash-*, leak-*,
# timeout-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")/../.."

SECONDS_EACH="${1:?usage: tests/fuzz/run.sh SECONDS [TARGET...]}"
shift
ALL="session_file_client session_file_server server_stream client_stream party_added_server
     party_added_client speech_playback host_inputs background_bitmap avatar_block_editor
     tls_stream"
TARGETS="${*:-$ALL}"

BUILD=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVOX_TESTS=OFF \
    -DMERVOX_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target mervox_fuzzers

count=$(echo $TARGETS | wc -w)
jobs="${MERVOX_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$count" ] || jobs=$count

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"

# One target: its own directory, the seeds, the dictionary of the text targets.
run_one() {
    local target=$1
    local dir="$BUILD/fuzz-run/$target"
    mkdir -p "$dir/corpus"
    rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-*
    local options=(-max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=2048
                   -max_len=6000 -print_final_stats=1 -artifact_prefix="$dir/")
    case "$target" in
        session_file_*|host_inputs|avatar_block_editor) options+=(-dict=tests/fuzz/session.dict) ;;
    esac
    local status=0
    "$BUILD/tests/fuzz/fuzz_$target" "${options[@]}" "$dir/corpus" "tests/fuzz/corpus/$target" \
        </dev/null >"$dir/log" 2>&1 || status=$?
    echo "$status" >"$dir/status"
}

echo "Fuzzing $count targets for $SECONDS_EACH s each, $jobs at a time"
running=0
for target in $TARGETS; do
    if [ ! -x "$BUILD/tests/fuzz/fuzz_$target" ]; then
        echo "no such fuzz target: $target" >&2
        exit 2
    fi
    run_one "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=0
for target in $TARGETS; do
    dir="$BUILD/fuzz-run/$target"
    status=$(cat "$dir/status" 2>/dev/null || echo missing)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$dir/log" | tail -1 |
               sed -E 's/.*(cov: [0-9]+ ft: [0-9]+).*/\1/' || true)
    findings=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom)-' || true)
    if [ "$status" = 0 ] && [ -z "$findings" ]; then
        printf '%-22s ok      %10s runs  %s\n' "$target" "${runs:-?}" "${coverage:-}"
    else
        failed=1
        printf '%-22s FAILED  status %s  %s\n' "$target" "$status" "$(echo $findings)"
        grep -m5 -E 'ERROR|FUZZ FINDING|SUMMARY|runtime error' "$dir/log" | sed 's/^/    /' || true
        echo "    log: $dir/log"
    fi
done
exit "$failed"
