"""The language server in a real editor: headless Neovim opens a profile with an unresolved
name, waits for the diagnostics, jumps to a definition and formats; and applies the quick fixes
of another as it applies any edit, and asks for its folds and links."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest
from lsp_helpers import SERVER

import profileparser

pytestmark = pytest.mark.skipif(shutil.which("nvim") is None, reason="Neovim is not installed")

SESSION = Path(__file__).parent / "nvim" / "lsp_session.lua"

PROFILE = """\
Machine press {
    Value rate { value: 2 }
      speed:   rate * 3
    site: plant_7
}
"""


def test_neovim_sees_diagnostics_jumps_to_the_definition_and_formats(tmp_path: Path) -> None:
    profile = tmp_path / "press.profile"
    profile.write_text(PROFILE)
    out = tmp_path / "seen.json"
    env = dict(os.environ)
    env.update(
        PROFILEPARSER_LSP_CMD=json.dumps(SERVER),
        PROFILEPARSER_NVIM_OUT=str(out),
        PROFILEPARSER_JUMP_FROM=r"rate \*",
        XDG_CONFIG_HOME=str(tmp_path / "config"),
        XDG_DATA_HOME=str(tmp_path / "data"),
        XDG_STATE_HOME=str(tmp_path / "state"),
        XDG_CACHE_HOME=str(tmp_path / "cache"),
    )
    done = subprocess.run(
        ["nvim", "--headless", "-n", "-i", "NONE", "-u", str(SESSION), str(profile)],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120,
    )  # fmt: skip
    assert out.exists(), done.stdout + done.stderr
    seen = json.loads(out.read_text())
    assert seen["error"] is None, seen
    [problem] = seen["diagnostics"]
    assert problem["message"] == "'plant_7' is not defined"
    assert problem["source"] == "profileparser"
    # Neovim counts from 0; the range covers the name.
    assert (problem["lnum"], problem["col"], problem["end_lnum"], problem["end_col"]) == (
        3,
        10,
        3,
        17,
    )
    assert seen["definition"] == [2, 10]  # row from 1, column from 0: the id of Value rate
    assert "\n".join(seen["formatted"]) + "\n" == profileparser.format_text(PROFILE)


FIXABLE = """\
Machine press {
    Value rate { value: 2 }
    speed: rat * 3
    on: True
    tools: [
        Include { path: "parts/arm.profile" }
    ]
}
"""


def test_neovim_applies_the_quick_fixes_and_sees_folds_and_links(tmp_path: Path) -> None:
    profile = tmp_path / "press.profile"
    profile.write_text(FIXABLE)
    out = tmp_path / "seen.json"
    env = dict(os.environ)
    env.update(
        PROFILEPARSER_LSP_CMD=json.dumps(SERVER),
        PROFILEPARSER_NVIM_OUT=str(out),
        XDG_CONFIG_HOME=str(tmp_path / "config"),
        XDG_DATA_HOME=str(tmp_path / "data"),
        XDG_STATE_HOME=str(tmp_path / "state"),
        XDG_CACHE_HOME=str(tmp_path / "cache"),
    )
    session = Path(__file__).parent / "nvim" / "lsp_fixes.lua"
    done = subprocess.run(
        ["nvim", "--headless", "-n", "-i", "NONE", "-u", str(session), str(profile)],
        cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120,
    )  # fmt: skip
    assert out.exists(), done.stdout + done.stderr
    seen = json.loads(out.read_text())
    assert seen["error"] is None, seen
    assert seen["titles"] == ["Change to 'rate'", "Write true"]
    fixed = FIXABLE.replace("rat *", "rate *").replace("True", "true")
    assert "\n".join(seen["fixed"]) + "\n" == fixed
    assert [(f["startLine"], f["endLine"]) for f in seen["folds"]] == [(0, 6), (4, 5)]
    [link] = seen["links"]
    assert link["target"] == (tmp_path / "parts" / "arm.profile").as_uri()
