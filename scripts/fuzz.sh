#!/usr/bin/env bash
# Builds the fuzzing harnesses with clang into build/fuzz, replays fuzz/seeds (among them the
# reproductions of faults once found) through each, then fuzzes for SECONDS (default 60) over
# working copies of the seeds, with the language's tokens as a dictionary: half the time the
# whole library (profile_fuzzer), a sixth each the formatter and the checks (tools_fuzzer),
# the syntax tree against the parse (syntax_fuzzer) and the generated parser against the
# interpreter (generated_fuzzer). Prints each
# target's executions per second of wall time and per second of its own CPU time (the machine
# is shared: the CPU figure is the one that compares). Exits non-zero on any crash, leak,
# timeout or broken invariant; the input that caused it is left in build/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  >/dev/null
cmake --build "$build" -j 2

artifacts="$build/artifacts"
mkdir -p "$artifacts"

# An allocation's stack is kept 8 frames deep rather than 30: enough to place a fault, and
# recording the deeper stacks of the interpreter's many small allocations took a fifth of the
# comparison's time.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:malloc_context_size=8
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=(profile_fuzzer tools_fuzzer syntax_fuzzer generated_fuzzer)

echo "== replaying fuzz/seeds"
for target in "${targets[@]}"; do
  "$build/$target" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts/" \
    fuzz/seeds/* 2>"$build/replay-$target.log" || { cat "$build/replay-$target.log"; exit 1; }
done
echo "$(ls fuzz/seeds | wc -l) seeds replayed through ${#targets[@]} targets"

# Features seen more than 8 times count as abundant: the entropic schedule otherwise spent
# over half of the time keeping the frequencies of the tens of thousands of features these
# harnesses reach (profile_fuzzer from the seeds: 12.4 s of CPU for 4,740 runs with the
# default of 255, 4.7 s with 8; built at -O2 without tracing the parsers' compares, 6.4 s and
# 3.0 s).
run_target() {
  local target=$1 time=$2 max_len=$3
  local corpus="$build/corpus-${target%_fuzzer}" log="$build/$target.log" cpu="$build/$target.cpu"
  mkdir -p "$corpus"
  cp -n fuzz/seeds/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${time}s"
  local status=0
  /usr/bin/time -f "%U %S" -o "$cpu" "$build/$target" "$corpus" -dict=fuzz/profile.dict \
    -max_total_time="$time" -max_len="$max_len" -entropic_feature_frequency_threshold=8 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" 2>&1 |
    tee "$log" || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ -n "$runs" ] && [ -s "$cpu" ]; then
    awk -v runs="$runs" -v wall="$time" -v target="$target" '{ cpu = $1 + $2 } END {
      printf "== %s: %d executions, %d per second of wall time, %d per second of CPU time\n",
        target, runs, runs / wall, (cpu > 0 ? runs / cpu : 0) }' "$cpu"
  fi
  return "$status"
}

# Inputs are at most 4 KiB, and 1 KiB for the comparison, which parses each input four times
# with an action on every rule; 1 KiB still nests past the depth guard.
half=$((seconds / 2))
sixth=$(((seconds - half) / 3))
run_target profile_fuzzer "$half" 4096
run_target tools_fuzzer "$sixth" 4096
run_target syntax_fuzzer "$sixth" 4096
run_target generated_fuzzer "$((seconds - half - 2 * sixth))" 1024
