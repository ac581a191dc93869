#!/usr/bin/env bash
# Builds the fuzzing harness with clang into build/fuzz, replays fuzz/seeds (among them the
# reproductions of faults once found), then fuzzes for SECONDS (default 60) over a working copy
# of the seeds, with the language's tokens as a dictionary, and prints the executions per
# second of its one process. Exits non-zero on any crash, leak, timeout or broken invariant;
# the input that caused it is left in build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  >/dev/null
cmake --build "$build" -j 2

corpus="$build/corpus"
artifacts="$build/artifacts"
mkdir -p "$corpus" "$artifacts"
cp -n fuzz/seeds/* "$corpus"/ 2>/dev/null || true

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "== replaying fuzz/seeds"
"$build/profile_fuzzer" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
  fuzz/seeds/* 2>"$build/replay.log" || { cat "$build/replay.log"; exit 1; }
echo "$(ls fuzz/seeds | wc -l) seeds replayed"

# A third of the time goes to comparing the generated parser with the interpreter and the
# syntax tree with the parse, half of it to each.
compare=$((seconds / 6))
fuzzing=$((seconds - 2 * compare))
echo "== fuzzing for ${fuzzing}s"
log="$build/fuzz.log"
status=0
"$build/profile_fuzzer" "$corpus" -dict=fuzz/profile.dict -max_total_time="$fuzzing" \
  -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" 2>&1 | tee "$log" || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
if [ -n "$runs" ]; then
  echo "== $runs executions in ${fuzzing}s: $((runs / fuzzing)) per second in one process"
fi
[ "$status" -eq 0 ] || exit "$status"

# Runs the harness NAME over a working copy of the seeds in CORPUS for ${compare}s.
compare_for() {
  mkdir -p "$build/$2"
  cp -n fuzz/seeds/* "$build/$2"/ 2>/dev/null || true
  "$build/$1" "$build/$2" -dict=fuzz/profile.dict -max_total_time="$compare" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/"
}

echo "== generated parser against the interpreter for ${compare}s"
compare_for generated_fuzzer corpus-generated
echo "== syntax tree against the parse for ${compare}s"
compare_for syntax_fuzzer corpus-syntax
