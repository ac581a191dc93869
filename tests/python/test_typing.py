"""The package is typed: mypy --strict accepts the typed example and rejects misuse."""

from __future__ import annotations

import os
import site
import subprocess
import sys
from pathlib import Path

import pytest
from cli_helpers import EXAMPLES

import profileparser

pytest.importorskip("mypy", reason="mypy is not installed")

TYPED_EXAMPLE = EXAMPLES / "typed_example.py"


def run_mypy(target: Path, cache: Path) -> subprocess.CompletedProcess[str]:
    env = dict(os.environ)
    package_parent = Path(profileparser.__file__).resolve().parents[1]
    installed = {Path(p).resolve() for p in [*site.getsitepackages(), site.getusersitepackages()]}
    if package_parent not in installed:
        # The package is used from the source tree (not installed): show mypy where it is.
        env["MYPYPATH"] = str(package_parent)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), str(target)],
        capture_output=True,
        text=True,
        env=env,
        timeout=600,
    )


def test_typed_example_passes_strict_mypy(tmp_path: Path) -> None:
    done = run_mypy(TYPED_EXAMPLE, tmp_path / "cache")
    assert done.returncode == 0, done.stdout + done.stderr


def test_typed_example_runs() -> None:
    done = subprocess.run(
        [sys.executable, str(TYPED_EXAMPLE)], capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    assert "training.profile: Profile 'resnet_cifar'" in done.stdout


# Each line misuses the API; without the stubs every name would be Any and mypy would
# say nothing.
P = "Profile('M {}')"
MISUSES = {
    "parse(1)": 'Argument 1 to "parse" has incompatible type "int"',
    f"{P}.root().children[0].classname + 1": 'Unsupported operand types for + ("str" and "int")',
    f"{P}.to_json_ast(eval_expressions='yes')": 'incompatible type "str"; expected "bool"',
    f"{P}.to_updated_source({{'a': [1]}})": 'expected "str": "int | float | str"',
    f"{P}.line_info(1)": 'Argument 1 to "line_info" of "Profile" has incompatible type',
    f"validate({P}, lambda ref: 1)": 'Argument 2 to "validate" has incompatible type',
    f"{P}.values()['x'].classname": 'Item "bool" of',
    f"x: int = {P}.to_source()": 'Incompatible types in assignment (expression has type "str"',
    "format_text(b'A {}')": 'Argument 1 to "format_text" has incompatible type "bytes"',
}


def test_stubs_make_mypy_catch_misuse(tmp_path: Path) -> None:
    lines = ["from profileparser import Profile, format_text, parse, validate"]
    lines += [f"def case_{i}() -> None:\n    {code}" for i, code in enumerate(MISUSES)]
    source = tmp_path / "misuse.py"
    source.write_text("\n".join(lines) + "\n")
    report = run_mypy(source, tmp_path / "cache").stdout
    for i, (code, expected) in enumerate(MISUSES.items()):
        line = i * 2 + 3  # the line of case i's body
        found = [r for r in report.splitlines() if f"misuse.py:{line}:" in r]
        assert any(expected in r for r in found), f"{code}: {found or report}"
