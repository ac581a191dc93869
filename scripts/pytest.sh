#!/usr/bin/env bash
# Reruns the Python tests against the project's .venv: installs the checkout into it (an
# incremental build that reuses build/) and runs pytest in tests/python with the given
# arguments. Unless the arguments say otherwise, the leak test runs 5 rounds and the pre-commit
# hook test, which compiles the package once more from source, is skipped; give --big-rounds=N
# for more rounds and --hook-build to run the hook test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
[ -x .venv/bin/python ] || bash scripts/setup.sh

rounds=(--big-rounds=5)
hooks=(--no-hook-build)
args=()
for a in "$@"; do
  case "$a" in
    --big-rounds | --big-rounds=*) rounds=() ;;
  esac
  if [ "$a" = --hook-build ]; then
    hooks=()
  else
    args+=("$a")
  fi
done

.venv/bin/python -m pip install . --no-build-isolation -q
cd tests/python
exec "$root/.venv/bin/python" -m pytest -q -p no:cacheprovider "${rounds[@]}" "${hooks[@]}" "${args[@]}"
