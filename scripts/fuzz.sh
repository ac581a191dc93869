#!/usr/bin/env bash
# Builds the fuzzing harness with clang into build/fuzz and runs it for SECONDS (default 60)
# over a working copy of fuzz/seeds. Exits non-zero on any crash, leak, timeout or broken
# invariant; the input that caused it is left in build/fuzz/artifacts/.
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

# A third of the time goes to comparing the generated parser with the interpreter.
compare=$((seconds / 3))
echo "== fuzzing for $((seconds - compare))s"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/profile_fuzzer" "$corpus" -max_total_time="$((seconds - compare))" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/"

echo "== generated parser against the interpreter for ${compare}s"
compared="$build/corpus-generated"
mkdir -p "$compared"
cp -n fuzz/seeds/* "$compared"/ 2>/dev/null || true
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/generated_fuzzer" "$compared" -max_total_time="$compare" -max_len=4096 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/"
