"""Project settings from pyproject.toml and profileparser.toml: where they are found, what
they may hold, and the command line and the language server that honour them (the pre-commit
hook: test_hooks.py). Real files in temporary directories, the tool run as a user runs it."""

from __future__ import annotations

import json
import os
from pathlib import Path

import pytest
from cli_helpers import ROOT, run_cli

from profileparser import cli, settings
from profileparser.settings import glob_matches

# Two warnings, each with its own code; nothing else.
WARNED = "M m {\n    d: {k: 1, k: 2}\n    Value v { value: 1  unit: \"m\" }\n}\n"
# An error unless `rpm` is allowed.
OUTSIDE = "M m {\n    speed: 2 * rpm\n}\n"
SILENCE_KEYS = '[tool.profileparser]\nignore = ["duplicate-key"]\n'
BOTH_WARNINGS = ["duplicate-key", "value-extra-attribute"]


def make(root: Path, files: dict[str, str]) -> None:
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def check_json(*args: str | Path, cwd: Path | None = None) -> list[str]:
    """The codes `check --output-format json` reports."""
    run = run_cli("check", "--output-format", "json", *args, cwd=cwd)
    assert run.err == "", run.err
    return [record["code"] for record in json.loads(run.out)]


@pytest.mark.parametrize(
    ("files", "expected"),
    [
        pytest.param({}, BOTH_WARNINGS, id="no settings"),
        pytest.param({"pyproject.toml": SILENCE_KEYS}, ["value-extra-attribute"], id="pyproject"),
        pytest.param(
            {"profileparser.toml": 'ignore = ["duplicate-key"]\n'},
            ["value-extra-attribute"],
            id="own file",
        ),
        pytest.param(
            {"pyproject.toml": SILENCE_KEYS, "profileparser.toml": ""},
            BOTH_WARNINGS,
            id="own file before pyproject in one directory",
        ),
        pytest.param(
            {"pyproject.toml": SILENCE_KEYS, "a/pyproject.toml": "[project]\nname = 'x'\n"},
            ["value-extra-attribute"],
            id="pyproject without the table is passed by",
        ),
        pytest.param(
            {"pyproject.toml": SILENCE_KEYS, "a/pyproject.toml": "[tool.profileparser]\n"},
            BOTH_WARNINGS,
            id="nearest table wins, even empty",
        ),
        pytest.param(
            {"a/b/profileparser.toml": 'ignore = ["value-extra-attribute"]\n'},
            ["duplicate-key"],
            id="in the file's own directory",
        ),
        pytest.param(
            {"a/b/c/profileparser.toml": 'ignore = ["duplicate-key"]\n'},
            BOTH_WARNINGS,
            id="below the file is not looked at",
        ),
    ],
)
def test_settings_are_found_upward_from_each_file(
    tmp_path: Path, files: dict[str, str], expected: list[str]
) -> None:
    make(tmp_path, {**files, "a/b/p.profile": WARNED})
    assert check_json(tmp_path / "a/b/p.profile") == expected


@pytest.mark.parametrize(
    ("name", "text", "error"),
    [
        ("profileparser.toml", "colour = 1\n", "key 'colour': unknown key"),
        ("profileparser.toml", '"a\\nb" = 1\n', "key '\"a\\nb\"': unknown key"),
        ("profileparser.toml", 'ignore = ["a\\nb"]\n',
         "key 'ignore': 'a\\nb' is not a warning code"),
        ("pyproject.toml", "[tool.profileparser]\nignore = 'x'\n",
         "key 'tool.profileparser.ignore': expected a list of strings"),
        ("profileparser.toml", 'ignore = ["syntax-error"]\n',
         "key 'ignore': 'syntax-error' is not a warning code"),
        ("profileparser.toml", 'per-file-ignores = { "gen/*" = ["nope"] }\n',
         "key 'per-file-ignores.\"gen/*\"': 'nope' is not a warning code"),
        ("profileparser.toml", 'per-file-ignores = ["gen/*"]\n',
         "key 'per-file-ignores': expected a table of globs and lists of warning codes"),
        ("profileparser.toml", "allowed-references = [1]\n",
         "key 'allowed-references': expected a list of strings"),
        ("profileparser.toml", "line-length = true\n",
         "key 'line-length': expected an integer from 1 to 320"),
        ("profileparser.toml", "line-length = 0\n",
         "key 'line-length': expected an integer from 1 to 320"),
        ("profileparser.toml", "line-length = 100.0\n",
         "key 'line-length': expected an integer from 1 to 320"),
        ("profileparser.toml", 'exclude = ["/abs"]\n',
         "key 'exclude': glob '/abs' is not a relative path"),
        ("profileparser.toml", 'exclude = ["a[b"]\n', "key 'exclude': glob 'a[b' is malformed"),
        ("pyproject.toml", "[tool]\nprofileparser = 3\n",
         "key 'tool.profileparser': expected a table"),
        ("profileparser.toml", "ignore = [\n", "not valid TOML: "),
        ("pyproject.toml", "[tool.profileparser\n", "not valid TOML: "),
        ("profileparser.toml", "# \xff\n", "not UTF-8 text"),
    ],
)
def test_bad_settings_are_one_line_naming_file_and_key(
    tmp_path: Path, name: str, text: str, error: str
) -> None:
    (tmp_path / name).write_bytes(text.encode("latin-1"))
    make(tmp_path, {"p.profile": WARNED})
    for command in [["check"], ["fmt", "--check"]]:
        run = run_cli(*command, tmp_path / "p.profile")
        assert run.code == 2 and run.out == ""
        assert run.err.startswith(f"{tmp_path / name}: {error}") and run.err.count("\n") == 1


@pytest.mark.parametrize(
    ("glob", "path", "matches"),
    [
        ("*.gen.profile", "deep/down/x.gen.profile", True),  # no slash: a name at any depth
        ("gen", "a/gen", True),
        ("gen", "a/gen/x.profile", False),  # the file's own name only
        ("gen/*.profile", "gen/x.profile", True),  # a slash: from the settings' directory
        ("gen/*.profile", "a/gen/x.profile", False),
        ("gen/*.profile", "gen/sub/x.profile", False),  # '*' stays within one name
        ("gen/**/*.profile", "gen/x.profile", True),
        ("gen/**/*.profile", "gen/a/b/x.profile", True),
        ("**/gen/*.profile", "a/b/gen/x.profile", True),
        ("./gen/x.profile", "gen/x.profile", True),
        ("x?.profile", "x1.profile", True),
        ("x?.profile", "x12.profile", False),
        ("x[0-9].profile", "x7.profile", True),
        ("x[!0-9].profile", "x7.profile", False),
        ("x[!0-9].profile", "xa.profile", True),
        ("a+b(c).profile", "a+b(c).profile", True),  # other characters stand for themselves
        ("a+b(c).profile", "aab(c).profile", False),
        ("gen/*", "../gen/x.profile", False),  # outside the settings' directory
    ],
)
def test_globs(tmp_path: Path, glob: str, path: str, matches: bool) -> None:
    root = tmp_path / "project"
    assert glob_matches(glob, str(root), str(root / path)) is matches


def test_per_file_ignores_and_exclude_follow_the_settings_directory(tmp_path: Path) -> None:
    make(
        tmp_path,
        {
            "pyproject.toml": (
                "[tool.profileparser]\n"
                'exclude = ["vendor", "build/*.profile"]\n'
                "[tool.profileparser.per-file-ignores]\n"
                '"legacy/**" = ["duplicate-key", "value-extra-attribute"]\n'
                '"*.gen.profile" = ["duplicate-key"]\n'
            ),
            "main.profile": WARNED,
            "legacy/old/a.profile": WARNED,
            "src/x.gen.profile": WARNED,
            "vendor/v.profile": WARNED,
            "src/vendor/v.profile": WARNED,
            "build/b.profile": WARNED,
            "build/keep/b.profile": WARNED,
        },
    )
    run = run_cli("check", "--output-format", "json", ".", cwd=tmp_path)
    found = sorted({(r["file"], r["code"]) for r in json.loads(run.out)})
    assert found == [
        ("./build/keep/b.profile", "duplicate-key"),
        ("./build/keep/b.profile", "value-extra-attribute"),
        ("./main.profile", "duplicate-key"),
        ("./main.profile", "value-extra-attribute"),
        ("./src/x.gen.profile", "value-extra-attribute"),
    ]
    checked = run_cli("check", ".", cwd=tmp_path).out  # and the clean one is named
    assert checked == "./legacy/old/a.profile: ok\n"
    # A file named on the command line is checked, excluded or not; so is what lies below a
    # directory named on the command line that is itself excluded.
    named = run_cli(
        "check", "--ignore", "duplicate-key", "vendor/v.profile", "vendor", cwd=tmp_path
    )
    assert named.err.count("[value-extra-attribute]") == 2
    fmt = run_cli("fmt", "--check", ".", cwd=tmp_path)
    assert "vendor" not in fmt.out and "build/b.profile" not in fmt.out
    assert "would reformat ./build/keep/b.profile" in fmt.out


def test_flags_add_to_settings_config_and_isolated_replace_them(tmp_path: Path) -> None:
    make(
        tmp_path,
        {
            "profileparser.toml": 'ignore = ["duplicate-key"]\nallowed-references = ["rpm"]\n',
            "other/settings.toml": 'ignore = ["value-extra-attribute"]\n',
            "p.profile": WARNED,
            "q.profile": OUTSIDE,
        },
    )
    p, q = tmp_path / "p.profile", tmp_path / "q.profile"
    assert check_json(p, q) == ["value-extra-attribute"]
    assert check_json("--ignore", "value-extra-attribute", p) == []
    assert check_json("--isolated", p) == BOTH_WARNINGS
    assert check_json("--isolated", "--allow-ref", "rpm", q) == []
    # q's one name unresolved in arithmetic is one problem.
    assert check_json("--config", tmp_path / "other/settings.toml", p, q) == [
        "duplicate-key",
        "validation-error",
    ]
    both = run_cli("check", "--config", "x.toml", "--isolated", p)
    assert both.code == 2 and "not allowed with argument" in both.err
    missing = run_cli("check", "--config", tmp_path / "nowhere.toml", p)
    assert (missing.code, missing.out) == (2, "")
    assert missing.err == f"{tmp_path / 'nowhere.toml'}: cannot read: No such file or directory\n"


def test_config_names_a_pyproject_by_its_table(tmp_path: Path) -> None:
    make(
        tmp_path,
        {
            "elsewhere/pyproject.toml": SILENCE_KEYS,
            "plain/pyproject.toml": "[project]\nname = 'x'\n",
            "profileparser.toml": 'ignore = ["value-extra-attribute"]\n',
            "p.profile": WARNED,
        },
    )
    p = tmp_path / "p.profile"
    assert check_json("--config", tmp_path / "elsewhere/pyproject.toml", p) == [
        "value-extra-attribute"
    ]
    assert check_json("--config", tmp_path / "plain/pyproject.toml", p) == BOTH_WARNINGS


def test_standard_input_takes_the_settings_of_the_working_directory(tmp_path: Path) -> None:
    make(tmp_path, {"pyproject.toml": SILENCE_KEYS})
    run = run_cli("check", "--output-format", "json", "-", stdin=WARNED, cwd=tmp_path)
    assert [r["code"] for r in json.loads(run.out)] == ["value-extra-attribute"]


def test_settings_files_are_read_once_per_directory(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str]
) -> None:
    files = {f"a/{i}.profile": WARNED for i in range(5)}
    files |= {f"a/b/{i}.profile": WARNED for i in range(5)}
    files |= {"pyproject.toml": SILENCE_KEYS, "a/b/pyproject.toml": "[project]\n"}
    make(tmp_path, files)
    loaded: list[str] = []
    load = settings._load_toml

    def counted(path: str) -> object:
        loaded.append(os.path.relpath(path, tmp_path))
        return load(path)

    monkeypatch.setattr(settings, "_load_toml", counted)
    assert cli.main(["check", "--quiet", str(tmp_path / "a"), str(tmp_path / "a/b")]) == 1
    assert sorted(loaded) == ["a/b/pyproject.toml", "pyproject.toml"]
    assert capsys.readouterr().err.count("[value-extra-attribute]") == 15


# `    l: [1, 2, 3]` takes 16 columns: one line at 16, one item per line at 15.
LISTED = "M m {\n    l: [1, 2, 3]\n}\n"
LISTED_EXPLODED = "M m {\n    l: [\n        1,\n        2,\n        3,\n    ]\n}\n"


@pytest.mark.parametrize(
    ("pyproject", "formatted"),
    [
        pytest.param("", LISTED, id="default"),
        pytest.param("line-length = 16\n", LISTED, id="fits exactly"),
        pytest.param("line-length = 15\n", LISTED_EXPLODED, id="too narrow"),
    ],
)
def test_fmt_lays_out_at_the_line_length_of_the_settings(
    tmp_path: Path, pyproject: str, formatted: str
) -> None:
    make(tmp_path, {"pyproject.toml": "[tool.profileparser]\n" + pyproject, "p.profile": LISTED})
    run = run_cli("fmt", "p.profile", cwd=tmp_path)
    assert (run.code, run.out, run.err) == (0, formatted, "")
    run = run_cli("fmt", "--check", "p.profile", cwd=tmp_path)
    assert run.code == (0 if formatted == LISTED else 1), run.err
    (tmp_path / "p.profile").write_text(formatted)
    assert run_cli("fmt", "--check", "p.profile", cwd=tmp_path).code == 0


# --- the language server ------------------------------------------------------------------


# Both warnings, `rpm` and `plant` from outside.
SERVED = WARNED.replace("}\n}", "}\n    x: rpm\n    y: plant\n}")


@pytest.mark.asyncio
async def test_language_server_takes_the_settings_of_the_document_project(tmp_path: Path) -> None:
    """Settings from the document's directory up to its workspace folder, and none outside
    the folders; the client's allowed names added to the project's."""
    pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")
    from lsp_helpers import CONFIG, capabilities, diagnostics, finish, open_document
    from lsprotocol import types as lsp

    folder = tmp_path / "workspace"
    make(
        tmp_path,
        {
            "profileparser.toml": 'ignore = ["duplicate-key", "value-extra-attribute"]\n',
            "workspace/project/pyproject.toml": '[tool.profileparser]\n'
            'ignore = ["duplicate-key"]\nallowed-references = ["rpm"]\n',
            "workspace/broken/profileparser.toml": "colour = 1\n",
        },
    )
    client = await CONFIG.start()
    try:
        await client.initialize_session(
            lsp.InitializeParams(
                capabilities=capabilities(),
                workspace_folders=[lsp.WorkspaceFolder(uri=folder.as_uri(), name="workspace")],
                initialization_options={"allowedReferences": ["plant"]},
            )
        )

        async def codes(path: Path) -> list[object]:
            uri = open_document(client, SERVED, path.as_uri())
            return [d.code for d in await diagnostics(client, uri)]

        project = folder / "project/p.profile"
        assert await codes(project) == ["value-extra-attribute"]
        client.diagnostics.clear()
        client.workspace_did_change_configuration(
            lsp.DidChangeConfigurationParams(settings={"profileparser": {"allowedReferences": []}})
        )
        [extra, plant] = await diagnostics(client, project.as_uri())
        assert plant.message == "'plant' is not defined"
        assert extra.code == "value-extra-attribute"

        # Nothing above the folder or outside the folders is read.
        everything = ["duplicate-key", "value-extra-attribute"] + ["validation-error"] * 2
        assert await codes(folder / "plain/p.profile") == everything
        assert await codes(tmp_path / "outside/p.profile") == everything

        # Settings that cannot be read: the user is told, the defaults hold.
        assert "duplicate-key" in await codes(folder / "broken/p.profile")
        assert [m.message for m in client.messages] == [
            f"{folder / 'broken/profileparser.toml'}: key 'colour': unknown key (keys: "
            "ignore, per-file-ignores, allowed-references, line-length, exclude)"
        ]
    finally:
        await finish(client)
        await client.stop()


@pytest.mark.asyncio
async def test_language_server_formats_at_the_line_length_of_the_project(tmp_path: Path) -> None:
    pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")
    from lsp_helpers import CONFIG, apply_edits, capabilities, finish, open_document
    from lsprotocol import types as lsp

    make(tmp_path, {"pyproject.toml": "[tool.profileparser]\nline-length = 15\n"})
    client = await CONFIG.start()
    try:
        await client.initialize_session(
            lsp.InitializeParams(
                capabilities=capabilities(),
                workspace_folders=[lsp.WorkspaceFolder(uri=tmp_path.as_uri(), name="workspace")],
            )
        )
        uri = open_document(client, LISTED, (tmp_path / "p.profile").as_uri())
        edits = await client.text_document_formatting_async(
            lsp.DocumentFormattingParams(
                lsp.TextDocumentIdentifier(uri), lsp.FormattingOptions(4, True)
            )
        )
        assert apply_edits(LISTED, edits or []) == LISTED_EXPLODED
    finally:
        await finish(client)
        await client.stop()


def test_the_readme_example_is_valid_settings(tmp_path: Path) -> None:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    example = readme.split("### Settings", 1)[1].split("```toml\n", 1)[1].split("```", 1)[0]
    (tmp_path / "pyproject.toml").write_text(example)
    found = settings.read_settings(str(tmp_path / "pyproject.toml"))
    assert found.ignore == {"value-extra-attribute"}
    assert found.per_file_ignores == (("legacy/**", frozenset({"duplicate-key"})),)
