#!/bin/sh
# Instructions per command, counted by callgrind: repeatable on a busy machine, where timings
# are not. Each command benchmark runs alone under callgrind; the inclusive count of its step
# function is divided by the number of calls.
#   count_instructions.sh BENCHMARK_PROGRAM
set -eu

program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
    benchmark=$1
    step=$2
    out="$work/$step.out"
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
        --callgrind-out-file="$out" "$program" --benchmark_filter="^$benchmark\$" \
        --benchmark_min_time=3 >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
    inclusive=$(callgrind_annotate --inclusive=yes --threshold=100 "$out" |
        awk -v step="$step" 'index($0, " " step "(") || index($0, ":" step "(") {
            gsub(",", "", $1); print $1; exit }')
    # Every call arc into the step: a "cfn=" line naming it, then "calls=<count> ...".
    calls=$(awk -v step="$step" '/^cfn=/ { into = index($0, step "(") > 0; next }
        /^calls=/ && into { split(substr($0, 7), f, " "); n += f[1]; into = 0 }
        END { print n + 0 }' "$out")
    [ -n "$inclusive" ] && [ "$calls" -gt 0 ] || { echo "no count for $step" >&2; exit 1; }
    printf '%-40s %10d instructions per call (%d calls)\n' "$benchmark" $((inclusive / calls)) "$calls"
}

count SetLevel/handler SendSetLevel
count SetLevel/click ClickSetLevel
count SetLevel/click_with_bench_window ClickSetLevelWithBenchWindow
count BareButton/click ClickBareButton
