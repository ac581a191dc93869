"""The repository's pre-commit hooks, run by the real pre-commit against this checkout in a
scratch git repository. pre-commit installs the package from the checkout, which compiles it:
the first test runs both hooks in one go, and the tests share pre-commit's cache, so that a
clean checkout builds once."""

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


def git(repo: Path, *args: str) -> None:
    subprocess.run(["git", "-C", str(repo), *args], check=True, capture_output=True, timeout=60)


@pytest.fixture(scope="module")
def pre_commit_home(
    tmp_path_factory: pytest.TempPathFactory, request: pytest.FixtureRequest
) -> Path:
    if request.config.getoption("--no-hook-build"):
        pytest.skip("--no-hook-build")
    if shutil.which("git") is None:
        pytest.skip("git is not installed")
    return tmp_path_factory.mktemp("pre-commit")


def try_repo(repo: Path, home: Path, files: dict[str, str], *hooks: str) -> tuple[int, str]:
    """Runs this checkout's hooks (all, or those named) on every file of a new repository
    holding `files`: the exit status and the output."""
    for name, text in files.items():
        (repo / name).parent.mkdir(parents=True, exist_ok=True)
        (repo / name).write_text(text)
    git(repo, "init", "-q")
    git(repo, "add", ".")
    env = dict(os.environ, PRE_COMMIT_HOME=str(home), PRE_COMMIT_COLOR="never")
    env.pop("PYTHONPATH", None)  # the hooks run the package pre-commit installs, nothing else
    done = subprocess.run(
        [sys.executable, "-m", "pre_commit", "try-repo", str(ROOT), *hooks, "--all-files"],
        cwd=repo,
        env=env,
        capture_output=True,
        text=True,
        timeout=1800,
    )
    return done.returncode, done.stdout + done.stderr


def test_check_and_fmt_hooks(tmp_path: Path, pre_commit_home: Path) -> None:
    repo = tmp_path / "repo"
    files = {"clean.profile": CLEAN, "messy.profile": MESSY, "broken.profile": BROKEN}
    files["notes.txt"] = MESSY  # not a profile: no hook looks at it
    code, report = try_repo(repo, pre_commit_home, files)
    assert code == 1, report
    lines = report.splitlines()
    assert any(line.startswith("profileparser check") and line.endswith("Failed") for line in lines)
    assert any(line.startswith("profileparser fmt") and line.endswith("Failed") for line in lines)
    assert "broken.profile:2:16: missing closing parentheses" in report
    assert "clean.profile: ok" in report and "messy.profile: ok" in report
    assert "reformatted messy.profile" in report and "files were modified by this hook" in report
    assert (repo / "messy.profile").read_text() == format_text(MESSY)
    for name in ["clean.profile", "broken.profile", "notes.txt"]:
        assert (repo / name).read_text() == files[name]


def test_check_hook_honours_the_repository_settings(tmp_path: Path, pre_commit_home: Path) -> None:
    """The hook gets file names alone; the settings come from the repository's pyproject.toml,
    found from each file."""
    warned = 'M m {\n    d: {k: 1, k: 2}\n    Value v { value: 1  unit: "m" }\n}\n'
    settings = (
        '[tool.profileparser]\nignore = ["value-extra-attribute"]\n'
        '[tool.profileparser.per-file-ignores]\n"legacy/*" = ["duplicate-key"]\n'
    )
    files = {"pyproject.toml": settings, "legacy/old.profile": warned, "new.profile": warned}
    code, report = try_repo(tmp_path / "repo", pre_commit_home, files, "profileparser-check")
    assert code == 1, report
    assert "new.profile:2:15: warning: Dictionary key 'k' is given more than once" in report
    assert "legacy/old.profile" not in report.replace("legacy/old.profile: ok", "")
    assert "[value-extra-attribute]" not in report
