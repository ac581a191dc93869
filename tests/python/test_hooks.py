"""The repository's pre-commit hooks, run by the real pre-commit against this checkout in a
scratch git repository. pre-commit installs the package from the checkout, which compiles it:
the test runs both hooks in one go so that it builds once."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest
from cli_helpers import ROOT

from profileparser import format_text

pytest.importorskip("pre_commit", reason="pre-commit is not installed")

MESSY = "Machine m {x:1   # why\n  tags:[1,2 ,3]}\n"
CLEAN = "Machine m {\n    x: 1\n}\n"
BROKEN = 'Machine m {\n    name: "open\n}\n'
# Two warnings, which the repository's settings turn off: one everywhere, one in legacy/.
WARNED = 'Machine m {\n    d: {k: 1, k: 2}\n    Value v { value: 1  unit: "m" }\n}\n'
SETTINGS = (
    '[tool.profileparser]\nignore = ["value-extra-attribute"]\n'
    '[tool.profileparser.per-file-ignores]\n"legacy/*" = ["duplicate-key"]\n'
)


def git(repo: Path, *args: str) -> None:
    subprocess.run(["git", "-C", str(repo), *args], check=True, capture_output=True, timeout=60)


def test_check_and_fmt_hooks(tmp_path: Path, request: pytest.FixtureRequest) -> None:
    if request.config.getoption("--no-hook-build"):
        pytest.skip("--no-hook-build")
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    repo = tmp_path / "repo"
    repo.mkdir()
    git(repo, "init", "-q")
    files = {"clean.profile": CLEAN, "messy.profile": MESSY, "broken.profile": BROKEN}
    files["notes.txt"] = MESSY  # not a profile: no hook looks at it
    # The hooks get file names alone: the settings come from the repository's pyproject.toml.
    files |= {"pyproject.toml": SETTINGS, "legacy/old.profile": WARNED, "new.profile": WARNED}
    for name, text in files.items():
        (repo / name).parent.mkdir(exist_ok=True)
        (repo / name).write_text(text)
    git(repo, "add", ".")

    env = dict(os.environ, PRE_COMMIT_HOME=str(tmp_path / "cache"), PRE_COMMIT_COLOR="never")
    env.pop("PYTHONPATH", None)  # the hooks run the package pre-commit installs, nothing else
    done = subprocess.run(
        [sys.executable, "-m", "pre_commit", "try-repo", str(ROOT), "--all-files"],
        cwd=repo,
        env=env,
        capture_output=True,
        text=True,
        timeout=1800,
    )
    report = done.stdout + done.stderr
    assert done.returncode == 1, report
    lines = report.splitlines()
    assert any(line.startswith("profileparser check") and line.endswith("Failed") for line in lines)
    assert any(line.startswith("profileparser fmt") and line.endswith("Failed") for line in lines)
    assert "broken.profile:2:16: missing closing parentheses" in report
    assert "new.profile:2:15: warning: Dictionary key 'k' is given more than once" in report
    assert "legacy/old.profile" not in report and "[value-extra-attribute]" not in report
    # Quiet on success: problems only, no line for a clean file or a rewritten one.
    assert ": ok" not in report and "reformatted" not in report
    assert "files were modified by this hook" in report
    assert (repo / "messy.profile").read_text() == format_text(MESSY)
    for name in ["clean.profile", "broken.profile", "notes.txt"]:
        assert (repo / name).read_text() == files[name]
