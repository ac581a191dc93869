"""The stubs that the package carries match the built module.

They are what nanobind's stub generator writes for `_profileparser`, with the changes of
stubgen_patterns.txt beside this file. After a change of the module's interface, regenerate
them with `python tests/python/test_stubs.py --write` (with the new module importable) and
commit the result.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

import profileparser

ROOT = Path(__file__).resolve().parents[2]
PATTERNS = Path(__file__).resolve().parent / "stubgen_patterns.txt"
CHECKED_IN = ROOT / "python" / "profileparser" / "_profileparser.pyi"
SHIPPED = Path(profileparser.__file__).resolve().parent / "_profileparser.pyi"


def generate(out: Path) -> str:
    subprocess.run(
        [sys.executable, "-m", "nanobind.stubgen", "-q", "-m", "_profileparser"]
        + ["-p", str(PATTERNS), "-o", str(out)],
        check=True,
        timeout=120,
    )
    return out.read_text(encoding="utf-8")


def test_stubs_match_the_module(tmp_path: Path) -> None:
    pytest.importorskip("nanobind.stubgen", reason="nanobind is not installed")
    fresh = generate(tmp_path / "_profileparser.pyi")
    assert CHECKED_IN.read_text(encoding="utf-8") == fresh, (
        "the module's interface changed: run `python tests/python/test_stubs.py --write`"
    )


def test_package_ships_the_checked_in_stubs() -> None:
    assert SHIPPED.read_text(encoding="utf-8") == CHECKED_IN.read_text(encoding="utf-8")
    assert (SHIPPED.parent / "py.typed").is_file()


if __name__ == "__main__":
    if sys.argv[1:] != ["--write"]:
        sys.exit("usage: python tests/python/test_stubs.py --write")
    generate(CHECKED_IN)
    print(f"wrote {CHECKED_IN.relative_to(ROOT)}")
