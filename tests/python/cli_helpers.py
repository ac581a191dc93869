"""Shared helpers of the command-line tests: the repository layout and running the tool."""

from __future__ import annotations

import os
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
EXAMPLE_PROFILES = sorted(EXAMPLES.glob("*.profile"))


@dataclass(frozen=True)
class Run:
    code: int
    out: str
    err: str


def run_cli(
    *args: str | os.PathLike[str], stdin: str | bytes | None = None, cwd: Path | None = None
) -> Run:
    """Runs `python -m profileparser` as a user would; output decoded without newline changes."""
    data = stdin.encode("utf-8") if isinstance(stdin, str) else stdin
    done = subprocess.run(
        [sys.executable, "-m", "profileparser", *map(str, args)],
        input=data if data is not None else b"",
        capture_output=True,
        timeout=120,
        cwd=cwd,
    )
    return Run(done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8"))
