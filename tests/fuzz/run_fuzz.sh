#!/bin/sh
# run_fuzz.sh TARGET FIXTURES SCRATCH SECONDS "PATTERNS": one short libFuzzer run over the fixtures.
set -eu
target=$1 fixtures=$2 scratch=$3 seconds=$4 patterns=$5
[ -x "$target" ] || { echo "fuzz target missing: $target"; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch/corpus" "$scratch/artifacts"
for p in $patterns; do
    for f in "$fixtures"/$p "$fixtures"/fuzz/$p; do
        [ -f "$f" ] && cp "$f" "$scratch/corpus/"
    done
done
# Earlier findings are replayed first: each must pass before new inputs are tried.
if [ -d "$fixtures/fuzz" ] && [ -n "$(ls -A "$fixtures/fuzz")" ]; then
    "$target" -runs=0 -rss_limit_mb=2048 -timeout=10 "$fixtures/fuzz" >"$scratch/replay.log" 2>&1 ||
        { cat "$scratch/replay.log"; exit 1; }
fi
status=0
"$target" -max_total_time="$seconds" -max_len=131072 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" >"$scratch/fuzz.log" 2>&1 || status=$?
tail -n 25 "$scratch/fuzz.log"
if [ "$status" -ne 0 ]; then
    echo "finding(s) in $scratch/artifacts:"
    ls -l "$scratch/artifacts"
fi
exit "$status"
