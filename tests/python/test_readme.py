"""The README's examples run: profile blocks parse and validate, Python snippets run as
doctests, console sessions run in a shell and print what the README shows.

Everything runs in a scratch directory holding a copy of examples/, so that the snippets
that rewrite files leave the repository alone.
"""

from __future__ import annotations

import doctest
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from cli_helpers import EXAMPLES, ROOT

import profileparser

README = ROOT / "README.md"
FENCE = re.compile(r"^```(\w*)\n(.*?)^```$", re.M | re.S)


def blocks(language: str) -> list[tuple[int, str]]:
    """(line number, text) of each fenced block in the given language."""
    text = README.read_text(encoding="utf-8")
    return [
        (text.count("\n", 0, m.start()) + 2, m[2]) for m in FENCE.finditer(text) if m[1] == language
    ]


@pytest.fixture
def scratch(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    return tmp_path


class TrailingBlanksChecker(doctest.OutputChecker):
    """Editors strip trailing blanks from README lines; the canonical text has some."""

    def check_output(self, want: str, got: str, optionflags: int) -> bool:
        def strip(s: str) -> str:
            return "\n".join(line.rstrip() for line in s.split("\n"))

        return super().check_output(strip(want), strip(got), optionflags)


def test_profile_examples_parse_and_validate() -> None:
    examples = blocks("profile")
    assert examples
    for _, text in examples:
        profileparser.validate(profileparser.parse(text))


def test_python_snippets(scratch: Path) -> None:
    snippets = blocks("python")
    assert snippets
    parser = doctest.DocTestParser()
    runner = doctest.DocTestRunner(checker=TrailingBlanksChecker(), optionflags=doctest.ELLIPSIS)
    globs: dict[str, object] = {}
    for line, text in snippets:
        test = parser.get_doctest(text, globs, f"README.md:{line}", str(README), line)
        runner.run(test, out=sys.stdout.write, clear_globs=False)
        globs = test.globs  # later snippets go on from where this one left off
    assert runner.summarize(verbose=False).failed == 0


def console_sessions() -> list[tuple[str, list[tuple[str, str]]]]:
    """Each console block as (where, [(command, expected output), ...]) from its `$ ` lines."""
    sessions = []
    for line, text in blocks("console"):
        steps = []
        for chunk in re.split(r"^\$ ", text, flags=re.M)[1:]:
            command, _, output = chunk.partition("\n")
            steps.append((command, output))
        sessions.append((f"README.md:{line}", steps))
    return sessions


@pytest.mark.parametrize("where, steps", console_sessions())
def test_console_sessions(where: str, steps: list[tuple[str, str]], scratch: Path) -> None:
    for command, expected in steps:
        script = f'profileparser() {{ "$PYTHON" -m profileparser "$@"; }}\n{command}\n'
        done = subprocess.run(
            ["bash", "-c", script],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            env={**os.environ, "PYTHON": sys.executable},
            timeout=120,
        )
        got = [s.rstrip() for s in done.stdout.decode("utf-8").splitlines()]
        assert got == [s.rstrip() for s in expected.splitlines()], f"{where}: $ {command}"
