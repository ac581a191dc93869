"""The stubs that the package carries match the built modules.

They are what nanobind's stub generator writes for `_profileparser` (with the changes of
stubgen_patterns.txt beside this file) and for `profileparser._tools`. After a change of a
module's interface, regenerate them with `python tests/python/test_stubs.py --write` (with the
new modules importable) and commit the result.
"""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

import pytest

import profileparser

ROOT = Path(__file__).resolve().parents[2]
PATTERNS = Path(__file__).resolve().parent / "stubgen_patterns.txt"
PACKAGE = ROOT / "python" / "profileparser"
SHIPPED = Path(profileparser.__file__).resolve().parent

# Each native module with its stub file's name and the generator's pattern file, if any.
MODULES = {
    "_profileparser": ("_profileparser.pyi", PATTERNS),
    "profileparser._tools": ("_tools.pyi", None),
}


def generate(module: str, out: Path) -> str:
    _, patterns = MODULES[module]
    subprocess.run(
        [sys.executable, "-m", "nanobind.stubgen", "-q", "-m", module, "-o", str(out)]
        + (["-p", str(patterns)] if patterns else []),
        check=True,
        timeout=120,
    )
    return out.read_text(encoding="utf-8")


@pytest.mark.parametrize("module", MODULES)
def test_stubs_match_the_module(module: str, tmp_path: Path) -> None:
    pytest.importorskip("nanobind.stubgen", reason="nanobind is not installed")
    stub, _ = MODULES[module]
    fresh = generate(module, tmp_path / stub)
    assert (PACKAGE / stub).read_text(encoding="utf-8") == fresh, (
        f"the interface of {module} changed: run `python tests/python/test_stubs.py --write`"
    )


@pytest.mark.parametrize("stub", [stub for stub, _ in MODULES.values()])
def test_package_ships_the_checked_in_stubs(stub: str) -> None:
    assert (SHIPPED / stub).read_text(encoding="utf-8") == (PACKAGE / stub).read_text(
        encoding="utf-8"
    )
    assert (SHIPPED / "py.typed").is_file()


if __name__ == "__main__":
    if sys.argv[1:] != ["--write"]:
        sys.exit("usage: python tests/python/test_stubs.py --write")
    for name, (stub_name, _) in MODULES.items():
        generate(name, PACKAGE / stub_name)
        print(f"wrote {(PACKAGE / stub_name).relative_to(ROOT)}")
