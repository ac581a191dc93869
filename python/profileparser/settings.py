"""Project settings: `[tool.profileparser]` in `pyproject.toml`, or the same keys at the top
of `profileparser.toml`, found upward from each file.

In each directory `profileparser.toml` comes first; a `pyproject.toml` counts only when it
has a `[tool.profileparser]` table, else the search goes on upward. Globs are relative to
the directory of the file that gives them. A glob without `/` matches a name at any depth
(`generated`, `*.gen.profile`); one with `/` matches the path from that directory
(`vendor/*.profile`); `**` matches across directories.
"""

from __future__ import annotations

import json
import os
import re
import tomllib
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

from .diagnose import WARNING_CODES

SETTINGS_FILE = "profileparser.toml"
PYPROJECT = "pyproject.toml"
DEFAULT_LINE_LENGTH = 100
MAX_LINE_LENGTH = 320


class SettingsError(Exception):
    """A settings file that cannot be read or holds what it may not: one line naming the
    file and, where there is one, the key."""


@dataclass(frozen=True)
class Settings:
    """The settings of one file: `path` is the settings file they come from, `root` the
    directory its globs are relative to (both None for the built-in defaults)."""

    path: str | None = None
    root: str | None = None
    ignore: frozenset[str] = frozenset()
    per_file_ignores: tuple[tuple[str, frozenset[str]], ...] = ()
    allowed_references: frozenset[str] = frozenset()
    line_length: int = DEFAULT_LINE_LENGTH
    exclude: tuple[str, ...] = ()


DEFAULTS = Settings()

# Checks one key's value: (the key as messages name it, the value) -> the setting's value, or
# ValueError saying what is wrong.
_Reader = Callable[[str, Any], Any]


def _strings(key: str, value: Any) -> list[str]:
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ValueError(f"key '{key}': expected a list of strings")
    return value


def _codes(key: str, value: Any) -> frozenset[str]:
    codes = _strings(key, value)
    for code in codes:
        if code not in WARNING_CODES:
            known = ", ".join(sorted(WARNING_CODES))
            raise ValueError(f"key '{key}': {code!r} is not a warning code (codes: {known})")
    return frozenset(codes)


def _globs(key: str, value: Any) -> tuple[str, ...]:
    globs = _strings(key, value)
    for glob in globs:
        _check_glob(key, glob)
    return tuple(globs)


def _check_glob(key: str, glob: str) -> None:
    if not glob or os.path.isabs(glob):
        raise ValueError(f"key '{key}': glob {glob!r} is not a relative path")
    try:
        _glob_pattern(glob)
    except re.error as err:
        raise ValueError(f"key '{key}': glob {glob!r} is malformed: {err}") from err


def _per_file_ignores(key: str, value: Any) -> tuple[tuple[str, frozenset[str]], ...]:
    if not isinstance(value, dict):
        raise ValueError(f"key '{key}': expected a table of globs and lists of warning codes")
    pairs = []
    for glob, codes in value.items():
        _check_glob(key, glob)
        pairs.append((glob, _codes(f"{key}.{_quoted_key(glob)}", codes)))
    return tuple(pairs)


def _line_length(key: str, value: Any) -> int:
    if type(value) is not int or not 1 <= value <= MAX_LINE_LENGTH:
        raise ValueError(f"key '{key}': expected an integer from 1 to {MAX_LINE_LENGTH}")
    return value


_READERS: dict[str, tuple[str, _Reader]] = {
    "ignore": ("ignore", _codes),
    "per-file-ignores": ("per_file_ignores", _per_file_ignores),
    "allowed-references": ("allowed_references", lambda k, v: frozenset(_strings(k, v))),
    "line-length": ("line_length", _line_length),
    "exclude": ("exclude", _globs),
}


def _quoted_key(key: str) -> str:
    """A key as TOML writes it, on one line: bare when it can be, else quoted and escaped."""
    return key if re.fullmatch(r"[A-Za-z0-9_-]+", key) else json.dumps(key, ensure_ascii=False)


def settings_from_table(table: dict[str, Any], path: str, prefix: str = "") -> Settings:
    """The settings a table gives; ValueError, naming the key, for anything else."""
    fields: dict[str, Any] = {}
    for key, value in table.items():
        name = prefix + _quoted_key(key)
        if key not in _READERS:
            raise ValueError(f"key '{name}': unknown key (keys: {', '.join(_READERS)})")
        field, read = _READERS[key]
        fields[field] = read(name, value)
    return Settings(path=path, root=os.path.dirname(os.path.abspath(path)), **fields)


def _load_toml(path: str) -> dict[str, Any]:
    try:
        with open(path, "rb") as f:
            return tomllib.load(f)
    except OSError as err:
        raise SettingsError(f"{path}: cannot read: {err.strerror or err}") from err
    except UnicodeDecodeError as err:
        raise SettingsError(f"{path}: not UTF-8 text (invalid byte at offset {err.start})") from err
    except tomllib.TOMLDecodeError as err:
        raise SettingsError(f"{path}: not valid TOML: {err}") from err


def _tool_table(path: str, document: dict[str, Any]) -> dict[str, Any] | None:
    """The `[tool.profileparser]` table of a pyproject document, None when it has none."""
    tool = document.get("tool")
    if not isinstance(tool, dict) or "profileparser" not in tool:
        return None
    table = tool["profileparser"]
    if not isinstance(table, dict):
        raise SettingsError(f"{path}: key 'tool.profileparser': expected a table")
    return table


def _from_file(path: str) -> Settings | None:
    """The settings a file gives; None for a pyproject.toml without our table."""
    document = _load_toml(path)
    prefix = ""
    if os.path.basename(path) == PYPROJECT:
        table = _tool_table(path, document)
        if table is None:
            return None
        document, prefix = table, "tool.profileparser."
    try:
        return settings_from_table(document, path, prefix)
    except ValueError as err:
        raise SettingsError(f"{path}: {err}") from err


def read_settings(path: str) -> Settings:
    """The settings of one named file: `[tool.profileparser]` of a pyproject.toml (the
    defaults when it has none), the whole of any other file. SettingsError for what is wrong
    in it."""
    found = _from_file(path)
    return settings_from_table({}, path) if found is None else found


def _shown(path: str) -> str:
    """A settings file's path as messages show it: from the working directory when below it."""
    try:
        relative = os.path.relpath(path)
    except OSError:  # no working directory any more
        return path
    return path if relative.startswith(os.pardir) else relative


def _settings_in(directory: str) -> Settings | None:
    """The settings a directory's own files give, or None when it has none."""
    for name in (SETTINGS_FILE, PYPROJECT):
        path = _shown(os.path.join(directory, name))
        if os.path.isfile(path):
            found = _from_file(path)
            if found is not None:
                return found
    return None


def settings_for(path: str, cache: dict[str, Settings], top: str | None = None) -> Settings:
    """The settings of a file, from the nearest directory upward (up to `top`, when given)
    that has any; the defaults when none has. Each directory looked at is remembered in
    `cache`, so that its settings files are read once, however many files it holds."""
    directory = os.path.dirname(os.path.abspath(path))
    passed: list[str] = []
    found = DEFAULTS
    while True:
        if directory in cache:
            found = cache[directory]
            break
        passed.append(directory)
        own = _settings_in(directory)
        if own is not None:
            found = own
            break
        parent = os.path.dirname(directory)
        if parent == directory or directory == top:
            break
        directory = parent
    for seen in passed:
        cache[seen] = found
    return found


def settings_lookup(
    config: str | None = None, isolated: bool = False
) -> Callable[[str | None], Settings]:
    """Where the settings of each file come from: none (`isolated`), one file for all
    (`config`), or the nearest settings of each file (for standard input, None: those of the
    working directory)."""
    if isolated:
        return lambda path: DEFAULTS
    if config is not None:
        chosen = read_settings(config)
        return lambda path: chosen
    cache: dict[str, Settings] = {}
    return lambda path: settings_for(os.path.join(os.curdir, "-") if path is None else path, cache)


# --- globs --------------------------------------------------------------------------------


def _glob_pattern(glob: str) -> re.Pattern[str]:
    """`*` and `?` within one name, `[...]` a set of characters, `**` any directories."""
    out: list[str] = []
    i = 0
    while i < len(glob):
        if glob.startswith("**/", i):
            out.append("(?:.*/)?")
            i += 3
        elif glob.startswith("**", i):
            out.append(".*")
            i += 2
        elif glob[i] == "*":
            out.append("[^/]*")
            i += 1
        elif glob[i] == "?":
            out.append("[^/]")
            i += 1
        elif glob[i] == "[":
            end = glob.find("]", i + 2)
            if end < 0:
                raise re.error("'[' without ']'")
            body = glob[i + 1 : end]
            negate = body.startswith("!")
            body = re.sub(r"([\\^\[])", r"\\\1", body[1:] if negate else body)
            out.append(("[^/" if negate else "[") + body + "]")
            i = end + 1
        else:
            out.append(re.escape(glob[i]))
            i += 1
    return re.compile("".join(out), re.DOTALL)


_compiled: dict[str, re.Pattern[str]] = {}


def glob_matches(glob: str, root: str, path: str) -> bool:
    """Whether a path matches a glob given in a settings file of the directory `root`."""
    pattern = _compiled.get(glob)
    if pattern is None:
        pattern = _compiled[glob] = _glob_pattern(glob.removeprefix("./"))
    absolute = os.path.abspath(path)
    if "/" not in glob.removeprefix("./"):
        return pattern.fullmatch(os.path.basename(absolute)) is not None
    relative = os.path.relpath(absolute, root)
    if relative.startswith(os.pardir + os.sep):
        return False
    return pattern.fullmatch(relative.replace(os.sep, "/")) is not None


def ignored_codes(settings: Settings, path: str | None) -> frozenset[str]:
    """The warning codes turned off for a file: `ignore`, and `per-file-ignores` whose glob
    matches it (none for standard input)."""
    codes = settings.ignore
    if path is None or settings.root is None:
        return codes
    for glob, more in settings.per_file_ignores:
        if glob_matches(glob, settings.root, path):
            codes |= more
    return codes


def excluded_below(
    top: str, path: str, lookup: Callable[[str | None], Settings]
) -> bool:
    """Whether a file found walking the directory `top` is excluded: it or a directory
    between `top` and it matches the `exclude` of the settings of its directory. `top`
    itself was named by the caller, and is never excluded."""
    steps = os.path.relpath(path, top).split(os.sep)
    entry = top
    for step in steps:
        entry = os.path.join(entry, step)
        settings = lookup(entry)
        if settings.root is not None and any(
            glob_matches(glob, settings.root, entry) for glob in settings.exclude
        ):
            return True
    return False

