#!/usr/bin/env bash
# Makes this machine ready to build and test the project: Debian packages, then the project's
# own virtual environment (.venv) with the build and test dependencies from PyPI. Idempotent,
# and quick when everything is already there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

apt_packages=(cmake ninja-build g++ libgtest-dev clang libclang-rt-14-dev clang-format git neovim)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get install -y -q "${missing[@]}" >/dev/null ||
    { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q "${missing[@]}" >/dev/null; }
fi

source "$root/scripts/find_python.sh"

py=$(find_python 3.12)
[ -n "$py" ] || py=$(find_python 3.13)
if [ -z "$py" ]; then
  echo "setup: no Python 3.12 or newer found" >&2
  exit 1
fi

requirements="$root/scripts/requirements-dev.txt"
stamp="$root/.venv/.requirements.sha"
want=$(sha256sum "$requirements" | cut -d' ' -f1)
if [ ! -x "$root/.venv/bin/python" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  [ -x "$root/.venv/bin/python" ] || "$py" -m venv "$root/.venv"
  "$root/.venv/bin/python" -m pip install -q --upgrade pip
  "$root/.venv/bin/python" -m pip install -q -r "$requirements"
  echo "$want" >"$stamp"
fi
