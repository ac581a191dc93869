#!/usr/bin/env bash
# Sets the project up, builds the package and installs it into .venv, then runs the
# command-line tool on the example profiles: a check of all of them, the JSON tree and the
# formatted text of one, a value substitution to standard output, and a profile with problems.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh

echo "== building and installing the package into .venv"
.venv/bin/python -m pip install . --no-build-isolation -q

run() {
  echo
  echo "\$ profileparser $*"
  .venv/bin/profileparser "$@"
}

run --version
run check examples/*.profile
run json examples/robot.profile
run fmt examples/training.profile
run set examples/training.profile base_lr=0.2 batch_size=512 run_name=resnet18-wide

echo
echo "\$ printf 'Machine m {\\n    speed: 2 * rpm\\n}\\n' | profileparser check -"
status=0
printf 'Machine m {\n    speed: 2 * rpm\n}\n' | .venv/bin/profileparser check - || status=$?
echo "(exit status $status: the profile has problems)"
[ "$status" -eq 1 ]
