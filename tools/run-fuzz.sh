#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined behaviour
# sanitizers) and runs each for SECONDS (default 60) on a scratch copy of its
# seed corpus. A crash, leak or hang stops that target; the input that caused
# it is left in <build>/findings/<target>/. The build is build-fuzz, or the
# build folder QUORRIX_FUZZ_FROM names, configured with clang and
# QUORRIX_BUILD_FUZZ=ON (tools/dev.sh test gives its sanitizer build).
# Usage: tools/run-fuzz.sh [SECONDS] [TARGET...]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift

if [ -n "${QUORRIX_FUZZ_FROM:-}" ]; then
    build=$(cd "$root" && cd "$QUORRIX_FUZZ_FROM" && pwd)
else
    build="$root/build-fuzz"
    # At -O1 with line tables only: what the sanitizers' reports need, and
    # quicker to build than the runs are long.
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUORRIX_BUILD_FUZZ=ON -DQUORRIX_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null
fi

targets=${*:-$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')}
# shellcheck disable=SC2086
cmake --build "$build" -j2 --target $targets

# One target per processor at a time; each reports once all have run.
run_target() { # target
    local name=${1#fuzz_}
    local work findings
    work="$build/fuzz-work/$name"
    findings="$build/findings/$name"
    rm -rf "$work"
    mkdir -p "$work" "$findings"
    cp "$root/fuzz/corpus/$name/"* "$work/"
    # Pages and files bigger than the scans' 99,999-byte window add nothing
    # the window does not already show; 2 GB leaves room for the sanitizers.
    "$build/fuzz/$1" "$work" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/" 2>"$build/fuzz-work/$name.log"
}

jobs=$(nproc)
running=0
for target in $targets; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    rm -f "$build/fuzz-work/${target#fuzz_}.passed"
    (run_target "$target" && touch "$build/fuzz-work/${target#fuzz_}.passed") &
    running=$((running + 1))
done
wait || true

status=0
for target in $targets; do
    name=${target#fuzz_}
    echo "== $target for ${seconds}s"
    if [ ! -e "$build/fuzz-work/$name.passed" ]; then
        status=1
        echo "   FAILED: see $build/fuzz-work/$name.log and $build/findings/$name/"
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+.*DONE)' "$build/fuzz-work/$name.log" | sed 's/^/   /' || true
done
exit $status
