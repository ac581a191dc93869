# find_python VERSION: prints the path of a working interpreter of that version, or nothing.
find_python() {
  local v=$1 c
  for c in "python$v" /usr/bin/python$v /usr/local/bin/python$v "$HOME"/.pyenv/versions/$v*/bin/python$v \
           /root/.pyenv/versions/$v*/bin/python$v; do
    if command -v "$c" >/dev/null 2>&1 && "$c" -c 'import venv, sys' >/dev/null 2>&1; then
      command -v "$c"
      return 0
    fi
  done
  return 0
}
