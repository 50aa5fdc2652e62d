#!/bin/sh
# Builds the fuzz targets in their own build folder with clang and runs each one after the
# other from its committed seed corpus, with the limit given (for example -max_total_time=60 or
# -runs=20000). New inputs go to the build folder, never into the committed corpus; a crash or
# a broken property stops the run with the failing input saved there and a non-zero status.
# Usage: run_fuzzers.sh BUILD_DIR LIMIT [TARGET...]
set -eu
cd "$(dirname "$0")/../.."
build=$1
limit=$2
shift 2
targets=${*:-"report_descriptor level_reader device_notify udev_event device_path scpi_parser profile_reader rpc_decoder vxi11_procedures state_record http_request"}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDRAVIX_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"${JOBS:-2}"

for t in $targets; do
    work="$build/fuzz-work/$t"
    mkdir -p "$work/corpus"
    echo "fuzz: $t ($limit)"
    "$build/tests/fuzz/${t}_fuzz" "$limit" -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$t" >"$work/log" 2>&1 || {
        tail -n 40 "$work/log" >&2
        echo "fuzz: $t failed; the input is in $work/" >&2
        exit 1
    }
    grep -E '^Done' "$work/log" || true
    grep -E 'DONE +cov:' "$work/log" | tail -n 1 || true
done
