#!/usr/bin/env bash
# Sets everything up, builds and runs every test: the C++ tests (warnings as errors), the C++
# tests again under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, then the
# fuzzing harness for a bounded time, then the wheel, installed into fresh virtual environments
# on Python 3.12 and 3.13, against pytest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

jobs=$(nproc)
echo "== C++ build and tests"
cmake -S . -B build/ci -G Ninja -DPROFILEPARSER_WERROR=ON >/dev/null
cmake --build build/ci -j "$jobs"
ctest --test-dir build/ci --output-on-failure

echo "== C++ tests under sanitizers"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROFILEPARSER_WERROR=ON \
  -DPROFILEPARSER_BENCH=OFF -DPROFILEPARSER_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure

echo "== fuzzing (bounded)"
bash scripts/fuzz.sh 60

echo "== wheel"
rm -rf build/dist
.venv/bin/python -m pip wheel . -q --no-deps --no-build-isolation -w build/dist
wheel=$(ls build/dist/*.whl)
echo "built $wheel"

source scripts/find_python.sh
for v in 3.12 3.13; do
  py=$(find_python "$v")
  if [ -z "$py" ]; then
    echo "== Python $v not found; skipped"
    continue
  fi
  echo "== pytest on Python $v"
  env="build/venv-$v"
  rm -rf "$env"
  "$py" -m venv "$env"
  "$env/bin/python" -m pip install -q "$wheel[lsp]" pytest hypothesis mypy nanobind pre-commit \
    pytest-lsp
  # The leak test's full 1,000 rounds of parsing and walking a 1 MB profile (about two and a
  # half minutes) run on the first version; the others run 60 rounds. The pre-commit hook
  # test, which compiles the package once more from source, runs on the first version only.
  extra=(--big-rounds=1000)
  [ "$v" = 3.12 ] || extra=(--big-rounds=60 --no-hook-build)
  (cd tests/python &&
    "$root/$env/bin/python" -m pytest -q -p no:cacheprovider "${extra[@]}")
done
