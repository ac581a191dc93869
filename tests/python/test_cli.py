"""The command-line tool, driven as a user drives it: a process per call, files and pipes."""

from __future__ import annotations

import json
import os
import re
import shutil
import stat
import subprocess
import sys
from pathlib import Path

import pytest
from cli_helpers import EXAMPLE_PROFILES, EXAMPLES, run_cli

import profileparser
from profileparser import cli

GOOD = """Machine m1 {
    # Test bench
    Value speed { value: 10 }
    Value label { value: "slow" }
    Value fast { value: false }
    rate: speed * 2 // a comment that fmt keeps, two blanks after the value
    name: "${label} machine"
}
"""

# A tab, then characters of two bytes before the reference: its column counts code points.
VALIDATION_ERRORS = """Profile p {
    description: "demo"
\tlabel: "Größe ${nope}"
    application: App { speed: 2 * nope }
}
"""

SYNTAX_ERROR = """Machine m {
    name: "abc
    size: 3
}
"""

NOT_EVALUABLE = """Machine m {
    Value mode { value: "eco" }
    level: mode * 2
}
"""


@pytest.fixture
def write(tmp_path: Path):
    def write(name: str, text: str | bytes) -> Path:
        path = tmp_path / name
        path.write_bytes(text.encode("utf-8") if isinstance(text, str) else text)
        return path

    return write


def problems_with_carets(err: str, name: str) -> list[tuple[int, int, str]]:
    """Parses FILE:LINE:COLUMN: message blocks and checks each caret sits under its column."""
    lines = err.splitlines()
    found = []
    i = 0
    while i < len(lines):
        match = re.fullmatch(re.escape(name) + r":(\d+):(\d+): (.*)", lines[i])
        assert match, f"not a problem line: {lines[i]!r} in\n{err}"
        line, column = int(match[1]), int(match[2])
        found.append((line, column, match[3]))
        source, caret = lines[i + 1], lines[i + 2]
        assert caret.endswith("^") and caret[:-1].strip(" \t") == ""
        # Each tab of the source line stands as a tab in the caret line, every other
        # character as one blank (the fixtures hold no wide characters).
        assert len(caret) - 1 == column - 1
        assert [c == "\t" for c in caret[:-1]] == [c == "\t" for c in source[: column - 1]]
        i += 3
        if i < len(lines) and lines[i].startswith("help: "):
            i += 1
    return found


# --- version, help, usage ---------------------------------------------------------------


def test_version() -> None:
    run = run_cli("--version")
    assert (run.code, run.out.strip()) == (0, f"profileparser {profileparser.__version__}")


@pytest.mark.parametrize("command", [[], ["check"], ["json"], ["fmt"], ["set"]])
def test_help_on_every_command(command: list[str]) -> None:
    run = run_cli(*command, "--help")
    assert run.code == 0
    assert run.out.startswith("usage: profileparser")
    assert "Exit status" in run.out.replace("\n", " ")


@pytest.mark.parametrize(
    "args",
    [
        [],
        ["frobnicate"],
        ["check"],
        ["check", "--allow-ref"],
        ["json"],
        ["json", "a.profile", "b.profile"],
        ["fmt", "--bogus", "a.profile"],
        ["set", "FILE"],  # nothing to set
        ["set", "FILE", "noequals"],
        ["set", "FILE", "=5"],
        ["set", "FILE", "x=1", "x=2"],
        ["set", "FILE", "--string", "novalue"],
        ["set", "FILE", "speed=99999999999999999999"],  # outside the 64-bit range
        ["set", "-", "x=1", "--in-place"],
    ],
)
def test_usage_errors_exit_2(args: list[str], write) -> None:
    path = write("m.profile", GOOD)
    run = run_cli(*[str(path) if a == "FILE" else a for a in args])
    assert run.code == 2
    assert run.out == ""
    assert "usage:" in run.err or "error:" in run.err
    assert path.read_text() == GOOD


# --- check --------------------------------------------------------------------------------


def test_check_examples_are_clean() -> None:
    run = run_cli("check", *EXAMPLE_PROFILES)
    assert (run.code, run.err) == (0, "")
    assert run.out.splitlines() == [f"{p}: ok" for p in EXAMPLE_PROFILES]


def test_check_reports_validation_errors_with_source_and_caret(write) -> None:
    path = write("bad.profile", VALIDATION_ERRORS)
    run = run_cli("check", path)
    assert run.code == 1
    assert run.out == ""
    assert run.err == (
        f"{path}:3:18: 'nope' is not defined\n"
        '\tlabel: "Größe ${nope}"\n'
        "\t                ^\n"
        f"{path}:4:35: 'nope' is not defined\n"
        "    application: App { speed: 2 * nope }\n"
        "                                  ^\n"
    )


def test_check_allow_ref_accepts_outside_names(write) -> None:
    path = write("bad.profile", VALIDATION_ERRORS)
    assert run_cli("check", "--allow-ref", "nope", path).code == 0
    # Repeatable; a name not used changes nothing.
    assert run_cli("check", "--allow-ref", "other", "--allow-ref", "nope", path).code == 0
    assert run_cli("check", "--allow-ref", "other", path).code == 1


def test_check_reports_syntax_errors(write) -> None:
    path = write("syntax.profile", SYNTAX_ERROR)
    run = run_cli("check", path)
    assert run.code == 1
    problems = problems_with_carets(run.err, str(path))
    assert problems and problems[0][0] == 2
    assert problems[0][2] == "the string opened at 2:11 is not closed before the end of the line"


def test_check_reports_id_table_errors(write) -> None:
    path = write("ids.profile", "M {\n  A x {}\n  B x {}\n  Value {}\n}\n")
    run = run_cli("check", path)
    assert run.code == 1
    messages = [m for _, _, m in problems_with_carets(run.err, str(path))]
    assert messages == [
        "the id 'x' is declared more than once",
        "this Value object has no id",
        "this Value object has no value",
    ]


@pytest.mark.parametrize(
    "make, reason",
    [
        (lambda tmp: tmp / "missing.profile", "cannot read: No such file or directory"),
        (lambda tmp: _bytes_file(tmp, b"M { name: \"\xff\" }\n"), "not UTF-8 text"),
    ],
    ids=["missing", "not-utf8"],
)
def test_check_unreadable_file_exits_2(make, reason: str, tmp_path: Path) -> None:
    path = make(tmp_path)
    run = run_cli("check", path)
    assert run.code == 2
    assert run.err.startswith(f"{path}: ") and reason in run.err


def _bytes_file(directory: Path, data: bytes) -> Path:
    path = directory / "bytes.profile"
    path.write_bytes(data)
    return path


def test_check_goes_on_after_a_bad_file_and_exits_with_the_worst(write, tmp_path: Path) -> None:
    good = write("good.profile", GOOD)
    bad = write("bad.profile", VALIDATION_ERRORS)
    missing = tmp_path / "missing.profile"
    run = run_cli("check", bad, missing, good)
    assert run.code == 2
    assert run.out == f"{good}: ok\n"
    assert f"{bad}:3:18:" in run.err and f"{missing}: cannot read" in run.err
    assert run_cli("check", good, bad).code == 1


def test_check_reads_standard_input() -> None:
    clean = run_cli("check", "-", stdin=GOOD)
    assert (clean.code, clean.out) == (0, "<stdin>: ok\n")
    bad = run_cli("check", "-", stdin=VALIDATION_ERRORS)
    assert bad.code == 1
    assert bad.err.startswith("<stdin>:3:18: 'nope' is not defined\n")


def test_check_keeps_control_characters_off_the_terminal(write) -> None:
    # An escape sequence and a carriage return in the text are shown, not sent raw.
    path = write("ctl.profile", "Profile p { // \x1b[2J\r\n  application: A {}\r\n}\r\n")
    run = run_cli("check", path)
    assert run.code == 1
    assert "\x1b" not in run.err and "\r" not in run.err
    assert f"{path}:1:1: Profile object is missing description attribute" in run.err


WARNINGS_ONLY = """Machine m {
    Value mode { value: "eco" }
    level: mode * 2
    d: {k: 1, k: 2}
}
"""


def test_check_shows_warnings_with_code_and_help_and_exits_1(write) -> None:
    path = write("w.profile", WARNINGS_ONLY)
    run = run_cli("check", path)
    assert (run.code, run.out) == (1, "")
    assert run.err == (
        f"{path}:3:12: warning: Value 'mode' is used in arithmetic but holds a string "
        "[non-numeric-value]\n"
        "    level: mode * 2\n"
        "           ^\n"
        "help: 'mode' is declared at 2:5; arithmetic needs a number or an expression\n"
        f"{path}:4:15: warning: Dictionary key 'k' is given more than once [duplicate-key]\n"
        "    d: {k: 1, k: 2}\n"
        "              ^\n"
        "help: first given at 4:9; the JSON output would hold the key twice, and a reader "
        "keeps only one\n"
    )
    assert [m for _, _, m in problems_with_carets(run.err, str(path))] == [
        "warning: Value 'mode' is used in arithmetic but holds a string [non-numeric-value]",
        "warning: Dictionary key 'k' is given more than once [duplicate-key]",
    ]


@pytest.mark.parametrize(
    "ignored, code, codes_left",
    [
        ([], 1, ["non-numeric-value", "duplicate-key"]),
        (["duplicate-key"], 1, ["non-numeric-value"]),
        (["duplicate-key", "non-numeric-value"], 0, []),
    ],
)
def test_check_ignore_turns_warnings_off(
    write, ignored: list[str], code: int, codes_left: list[str]
) -> None:
    path = write("w.profile", WARNINGS_ONLY)
    flags = [f for c in ignored for f in ("--ignore", c)]
    run = run_cli("check", "--output-format", "json", *flags, path)
    assert run.code == code
    assert [r["code"] for r in json.loads(run.out)] == codes_left


def test_check_ignore_refuses_codes_of_no_warning(write) -> None:
    path = write("w.profile", WARNINGS_ONLY)
    for code in ["validation-error", "no-such-code"]:
        run = run_cli("check", "--ignore", code, path)
        assert run.code == 2 and "invalid choice" in run.err


def test_check_json_output_holds_every_problem_of_every_file(write) -> None:
    syntax = write("a.profile", SYNTAX_ERROR)
    warned = write("b.profile", WARNINGS_ONLY)
    good = write("c.profile", GOOD)
    run = run_cli("check", "--output-format", "json", syntax, warned, good)
    assert (run.code, run.err) == (1, "")
    records = json.loads(run.out)
    assert records[0] == {
        "file": str(syntax),
        "line": 2,
        "column": 15,
        "end_line": 2,
        "end_column": 15,
        "severity": "error",
        "code": "syntax-error",
        "message": "missing closing parentheses (missing_par)",
        "hint": "a string cannot span lines",
        "summary": "the string opened at 2:11 is not closed before the end of the line",
        "related": [2, 11, "the string opens here"],
    }
    assert [(r["file"], r["severity"]) for r in records[1:]] == [(str(warned), "warning")] * 2
    clean = run_cli("check", "--output-format", "json", good)
    assert (clean.code, clean.out) == (0, "[]\n")


def test_check_directories_and_quiet(tmp_path: Path, write) -> None:
    write("b.profile", GOOD)
    (tmp_path / "sub").mkdir()
    write("sub/a.profile", GOOD)
    write("sub/notes.txt", "not a profile")
    write("a.profile", GOOD)
    run = run_cli("check", tmp_path)
    assert (run.code, run.err) == (0, "")
    assert run.out.splitlines() == [
        f"{tmp_path / name}: ok" for name in ["a.profile", "b.profile", "sub/a.profile"]
    ]
    quiet = run_cli("check", "--quiet", tmp_path)
    assert (quiet.code, quiet.out, quiet.err) == (0, "", "")
    bad = write("sub/bad.profile", WARNINGS_ONLY)
    quiet = run_cli("check", "-q", tmp_path)
    assert (quiet.code, quiet.out) == (1, "")
    assert quiet.err.startswith(f"{bad}:3:12: warning:")


def test_check_on_a_directory_without_profiles_is_a_note(tmp_path: Path, write) -> None:
    write("notes.txt", GOOD)
    run = run_cli("check", tmp_path)
    assert (run.code, run.out, run.err) == (0, "", f"{tmp_path}: no *.profile file below it\n")


def test_check_includes_relative_to_the_file(tmp_path: Path, write) -> None:
    (tmp_path / "conf" / "parts").mkdir(parents=True)
    write("conf/main.profile", 'M m {\n    Include i { path: "parts/p.profile" }\n}\n')
    run = run_cli("check", tmp_path / "conf" / "main.profile")
    assert run.code == 1
    assert "Included file 'parts/p.profile' does not exist [include-missing]" in run.err
    write("conf/parts/p.profile", "P p { }\n")
    assert run_cli("check", tmp_path / "conf").code == 0


def test_check_shows_a_window_of_long_lines(write) -> None:
    # 8,000 unresolved names on one line of about 55 KB: every problem is shown, each with
    # a bounded part of the line, so the output grows with the number of problems only.
    names = ", ".join(f"name{i % 10}" for i in range(8000))
    path = write("long.profile", f"M m {{\n    xs: [{names}]\n}}\n")
    run = run_cli("check", path)
    assert run.code == 1
    lines = run.err.splitlines()
    assert len(lines) == 8000 * 3  # problem, excerpt, caret
    assert lines[0] == f"{path}:2:10: 'name0' is not defined"
    assert lines[-3] == f"{path}:2:{len(names) + 5}: 'name9' is not defined"
    assert max(map(len, lines)) < 250
    # The last problem: the line's end is shown, its start is cut and marked.
    excerpt, caret = lines[-2], lines[-1]
    assert excerpt.startswith("...") and excerpt.endswith("name9]")
    assert excerpt[len(caret) - 1 : len(caret) + 4] == "name9"


@pytest.mark.parametrize(
    "line, column, shown, caret_column",
    [
        ("short line", 3, "short line", 3),
        ("x" * 200, 1, "x" * 120 + "...", 1),
        ("x" * 200, 100, "..." + "x" * 120 + "...", 64),
        ("x" * 200, 199, "..." + "x" * 120, 122),
        ("x" * 200, 201, "..." + "x" * 120, 124),  # just past the end
    ],
)
def test_source_window(line: str, column: int, shown: str, caret_column: int) -> None:
    assert cli.source_window(line, column) == (shown, caret_column)


# --- json, fmt ----------------------------------------------------------------------------


def test_json_evaluates_expressions_unless_told_not_to() -> None:
    path = EXAMPLES / "training.profile"
    evaluated = run_cli("json", path)
    as_written = run_cli("json", "--no-eval", path)
    assert evaluated.code == as_written.code == 0
    profile = profileparser.Profile(path.read_text())
    assert evaluated.out == profile.to_json_ast() + "\n"
    assert as_written.out == profile.to_json_ast(eval_expressions=False) + "\n"
    json.loads(evaluated.out), json.loads(as_written.out)
    assert "base_lr * batch_size / 256" in as_written.out
    assert "base_lr * batch_size / 256" not in evaluated.out


def test_json_data_writes_what_loads_gives(write) -> None:
    path = write("d.profile", "A { Value w { value: 2.5 } x: w * 2  y: 1 / 0  n: 3  s: \"2.0\" }")
    run = run_cli("json", "--data", path)
    assert run.code == 0
    data = json.loads(run.out)
    # JSON has no infinity: it stays the string the evaluated JSON writes.
    assert data == {**profileparser.loads(path.read_text()), "y": "inf"}
    assert type(data["x"]) is float and data["s"] == "2.0"
    assert run_cli("json", "--data", "--no-eval", path).code == 2
    assert run_cli("json", "--data", write("bad.profile", NOT_EVALUABLE)).code == 1


def test_json_reports_an_expression_it_cannot_evaluate(write) -> None:
    path = write("mode.profile", NOT_EVALUABLE)
    run = run_cli("json", path)
    assert run.code == 1 and run.out == ""
    assert run.err.startswith(f"{path}: cannot evaluate: Cannot use 'mode' within expression")
    assert run_cli("json", "--no-eval", path).code == 0


def test_fmt_prints_the_formatted_text_and_never_writes(write) -> None:
    path = write("m.profile", GOOD)
    before = path.stat()
    run = run_cli("fmt", path)
    assert run.code == 0
    assert run.out == profileparser.format_text(GOOD)
    assert "Test bench" in run.out and "a comment that fmt keeps" in run.out
    after = path.stat()
    assert path.read_text() == GOOD and after.st_mtime_ns == before.st_mtime_ns


@pytest.mark.parametrize("command", ["json", "fmt"])
def test_json_and_fmt_on_syntax_errors_and_standard_input(command: str, write) -> None:
    bad = run_cli(command, write("syntax.profile", SYNTAX_ERROR))
    assert bad.code == 1 and bad.out == ""
    assert "missing closing parentheses" in bad.err
    from_stdin = run_cli(command, "-", stdin=GOOD)
    assert from_stdin.code == 0 and from_stdin.out


@pytest.mark.parametrize(
    "names, code",
    [
        (["formatted"], 0),
        (["messy"], 1),
        (["broken"], 2),
        (["missing"], 2),
        (["messy", "broken"], 2),
        (["formatted", "fifo"], 2),
    ],
)
@pytest.mark.parametrize("mode", ["--check", "--diff"])
def test_fmt_check_and_diff_tell_a_change_from_a_file_they_cannot_format(
    mode: str, names: list[str], code: int, write, tmp_path: Path
) -> None:
    write("formatted.profile", profileparser.format_text(GOOD))
    write("messy.profile", GOOD)
    write("broken.profile", SYNTAX_ERROR)
    os.mkfifo(tmp_path / "fifo.profile")
    assert run_cli("fmt", mode, *[tmp_path / f"{n}.profile" for n in names]).code == code


def test_fmt_quiet_prints_only_problems_and_what_would_change(write, tmp_path: Path) -> None:
    messy = write("messy.profile", GOOD)
    write("formatted.profile", profileparser.format_text(GOOD))
    check = run_cli("fmt", "--check", "--quiet", tmp_path)
    assert (check.code, check.out, check.err) == (1, f"would reformat {messy}\n", "")
    in_place = run_cli("fmt", "--in-place", "-q", tmp_path)
    assert (in_place.code, in_place.out, in_place.err) == (0, "", "")
    assert messy.read_text() == profileparser.format_text(GOOD)
    broken = write("broken.profile", SYNTAX_ERROR)
    in_place = run_cli("fmt", "--in-place", "-q", broken)
    assert (in_place.code, in_place.out) == (1, "")
    assert in_place.err.startswith(f"{broken}:2:15: missing closing parentheses")


# --- files that are not regular files -------------------------------------------------------


@pytest.fixture
def fifo(tmp_path: Path) -> Path:
    """A FIFO that nobody writes: opening it to read would wait forever."""
    path = tmp_path / "x.profile"
    os.mkfifo(path)
    return path


@pytest.mark.parametrize(
    "command",
    [
        ["check", "FILE"],
        ["json", "FILE"],
        ["fmt", "FILE"],
        ["fmt", "--check", "FILE"],
        ["fmt", "--in-place", "FILE"],
        ["set", "FILE", "speed=1"],
        ["set", "--in-place", "FILE", "speed=1"],
    ],
    ids=" ".join,
)
@pytest.mark.parametrize(
    "special, kind",
    [("fifo", "a FIFO"), ("/dev/zero", "a character device"), ("/dev/stdin", "a FIFO")],
)
def test_special_files_named_are_not_read(
    command: list[str], special: str, kind: str, fifo: Path
) -> None:
    # /dev/stdin is the pipe the test writes to: `-` is how standard input is named.
    path = fifo if special == "fifo" else special
    run = run_cli(*[path if a == "FILE" else a for a in command], stdin=GOOD)
    assert run.code == 2
    assert run.err == f"{path}: cannot read: not a regular file ({kind})\n"


@pytest.mark.parametrize("mode", [[], ["--quiet"]])
@pytest.mark.parametrize("command", [["check"], ["fmt", "--check"], ["fmt", "--in-place"]])
def test_special_files_met_below_a_directory_are_skipped_with_a_note(
    command: list[str], mode: list[str], fifo: Path, write, tmp_path: Path
) -> None:
    good = write("a.profile", profileparser.format_text(GOOD))
    device = tmp_path / "sub" / "zero.profile"
    device.parent.mkdir()
    device.symlink_to("/dev/zero")
    run = run_cli(*command, *mode, tmp_path)
    assert run.code == 0
    assert run.err.splitlines() == [
        f"{device}: skipped, not a regular file (a character device)",
        f"{fifo}: skipped, not a regular file (a FIFO)",
    ]
    assert good.read_text() == profileparser.format_text(GOOD)


@pytest.mark.parametrize(
    "redirect, reason",
    [("</dev/zero", "not a regular file (a character device)"), ("<&-", "Bad file descriptor")],
)
def test_standard_input_that_is_a_device_or_closed_is_not_read(redirect: str, reason: str) -> None:
    command = [sys.executable, "-m", "profileparser", "check", "-"]
    done = subprocess.run(
        ["sh", "-c", f'exec "$@" {redirect}', "sh", *command], capture_output=True, timeout=60
    )
    assert (done.returncode, done.stderr.decode()) == (2, f"<stdin>: cannot read: {reason}\n")


# --- set ----------------------------------------------------------------------------------


KINDS = """M m {
    Value text { value: "3.12" }
    Value count { value: 3 }
    Value ratio { value: 2.5 }
    Value flag { value: true }
    Value items { value: [1] }
    Value total { value: count * 2 }
    Value greeting { value: "hi ${text}" }
    Value alias { value: count }
}
"""


@pytest.mark.parametrize(
    "args, value_id, written",
    [
        # A string takes any text as a string.
        (["text=3.13"], "text", '"3.13"'),
        (["text=true"], "text", '"true"'),
        (["text="], "text", '""'),
        (["text=a=b"], "text", '"a=b"'),
        (["text=Größe"], "text", '"Größe"'),
        (["greeting=hello"], "greeting", '"hello"'),
        # A number takes an integer or a float, written as given when it reads back so.
        (["count=512"], "count", "512"),
        (["count=-3"], "count", "-3"),
        (["count=+7"], "count", "+7"),
        (["count=007"], "count", "007"),
        (["count=9223372036854775807"], "count", "9223372036854775807"),
        (["count=0.2"], "count", "0.2"),
        (["ratio=3"], "ratio", "3"),
        (["ratio=1e3"], "ratio", "1e3"),
        (["ratio=.5"], "ratio", ".5"),
        (["ratio=-0.0"], "ratio", "-0.0"),
        (["ratio=0.1000000000000000000001"], "ratio", "0.1000000000000000000001"),
        (["total=5"], "total", "5"),
        # Text that reads back as another number, or as an integer where a float is asked
        # for, is written the library's way.
        (["ratio=1e400"], "ratio", "1 / 0"),
        (["--as", "ratio=float", "ratio=3"], "ratio", "3.00000"),
        # A boolean takes true or false.
        (["flag=false"], "flag", "false"),
        # --as and --string give the kind whatever the Value holds.
        (["--as", "items=int", "items=3"], "items", "3"),
        (["--as", "alias=float", "alias=2.5"], "alias", "2.5"),
        (["--as", "count=string", "count=True"], "count", '"True"'),
        (["--string", "count=42"], "count", '"42"'),
        (["--as", "count=string", "--string", "count=42"], "count", '"42"'),
        (["--as", "text=bool", "text=true"], "text", "true"),
        (["--as", "flag=string", "flag=yes"], "flag", '"yes"'),
    ],
)
def test_set_keeps_the_kind_of_the_value(args: list[str], value_id: str, written: str) -> None:
    run = run_cli("set", "-", *args, stdin=KINDS)
    assert (run.code, run.err) == (0, "")
    head = f"    Value {value_id} {{ value: "
    assert run.out.split("\n") == [
        head + written + " }" if line.startswith(head) else line for line in KINDS.split("\n")
    ]


@pytest.mark.parametrize(
    "args, message",
    [
        *[
            ([f"count={text}"], f"it holds a number, and {text!r} is not a number; give --as")
            for text in ["True", "fast", "1.2.3", "inf", "0x10", ""]
        ],
        (["flag=1"], "cannot set flag: it holds a boolean, and '1' is not true or false"),
        (["flag=True"], "cannot set flag: it holds a boolean, and 'True' is not true or false"),
        (["items=3"], "cannot set items: it holds a list; give --as items=KIND"),
        (["alias=3"], "cannot set alias: it holds a reference; give --as alias=KIND"),
        (["--as", "count=int", "count=2.5"], "count: '2.5' is not an integer (--as int)"),
        (["--as", "flag=bool", "flag=yes"], "flag: 'yes' is not true or false (--as bool)"),
        (["--as", "count=number", "count=2"], "KIND is one of int, float, string, bool"),
        (["--as", "nope=int", "count=2"], "--as nope: no such ID=VALUE given"),
        (["--as", "count=int", "--as", "count=float", "count=2"], "--as count is given twice"),
        (["--as", "count=int", "--string", "count=2"], "--string and --as count=int disagree"),
        (["count=99999999999999999999"], "integer 99999999999999999999 is outside the 64-bit"),
    ],
)
def test_set_refuses_a_value_of_another_kind(args: list[str], message: str) -> None:
    run = run_cli("set", "-", *args, stdin=KINDS)
    assert (run.code, run.out) == (2, "")
    assert len(run.err.splitlines()) == 1 and message in run.err


def test_set_a_value_inside_another_that_is_replaced() -> None:
    # The outer value wins; the inner one is gone with it, and the numbers are as given.
    text = "M m {\n    Value outer { value: O o { Value inner { value: 1 } } }\n    x: 1\n}\n"
    run = run_cli("set", "-", "--as", "outer=float", "outer=2.5", "inner=3", stdin=text)
    assert (run.code, run.out) == (0, "M m {\n    Value outer { value: 2.5 }\n    x: 1\n}\n")


def test_set_string_option_forces_a_string_and_mixes_with_plain_assignments() -> None:
    run = run_cli("set", "--string", "speed=42", "-", "fast=true", "label=quick", stdin=GOOD)
    assert run.code == 0
    assert run.out == (
        GOOD.replace("{ value: 10 }", '{ value: "42" }')
        .replace('{ value: "slow" }', '{ value: "quick" }')
        .replace("{ value: false }", "{ value: true }")
    )


def test_set_keeps_every_other_byte(write) -> None:
    text = "M {\r\n  Value a { value: 1 }   # keep me\r\n\tother: a + 1\r\n}\r\n"
    run = run_cli("set", write("crlf.profile", text), "a=2")
    assert run.code == 0
    assert run.out == text.replace("value: 1 }", "value: 2 }")


def test_set_in_place_rewrites_the_file(write) -> None:
    path = write("m.profile", GOOD)
    path.chmod(0o640)
    run = run_cli("set", "--in-place", path, "speed=20", "label=fast")
    assert (run.code, run.out, run.err) == (0, "", "")
    assert path.read_text() == GOOD.replace("10", "20").replace('"slow"', '"fast"')
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert sorted(p.name for p in path.parent.iterdir()) == ["m.profile"]


def test_set_in_place_through_a_symlink_keeps_the_link(write) -> None:
    target = write("m.profile", GOOD)
    link = target.parent / "link.profile"
    link.symlink_to(target.name)
    assert run_cli("set", "--in-place", link, "speed=11").code == 0
    assert link.is_symlink()
    assert target.read_text() == GOOD.replace("10", "11")


@pytest.mark.parametrize(
    "args, reason",
    [
        (["--string", 'label=say "hi"'], "label"),
        (["label=two\nlines"], "label"),
        (["label=${speed}"], "label"),
        (["missing=1"], "no value-ID missing"),
        (["speed=1", "nope=2", "gone=3"], "no value-ID nope, gone"),
    ],
)
def test_set_refuses_what_cannot_be_written_and_leaves_the_file(
    args: list[str], reason: str, write
) -> None:
    path = write("m.profile", GOOD)
    before = path.stat()
    run = run_cli("set", "--in-place", path, *args)
    assert run.code == 2
    assert run.err.startswith(f"{path}: ") and reason in run.err
    assert path.read_text() == GOOD and path.stat().st_mtime_ns == before.st_mtime_ns
    assert sorted(p.name for p in path.parent.iterdir()) == ["m.profile"]
    # Standard output gets nothing either.
    assert run_cli("set", path, *args).out == ""


def test_set_on_a_profile_with_errors_exits_1(write) -> None:
    path = write("syntax.profile", SYNTAX_ERROR)
    run = run_cli("set", "--in-place", path, "x=1")
    assert run.code == 1
    assert path.read_text() == SYNTAX_ERROR


def test_set_writes_nothing_when_the_result_would_not_parse(write, monkeypatch) -> None:
    path = write("m.profile", GOOD)

    class Truncating:
        """A profile whose substitution returns broken text."""

        def __init__(self, text: str) -> None:
            self.profile = profileparser.Profile(text)

        def values(self) -> dict:
            return self.profile.values()

        def to_updated_source(self, values: dict) -> str:
            return GOOD[:20]

    monkeypatch.setattr(cli, "Profile", Truncating)
    assert cli.main(["set", "--in-place", str(path), "speed=1"]) == 1
    assert path.read_text() == GOOD




def test_failed_write_leaves_the_file_and_no_temporary(write, monkeypatch) -> None:
    path = write("m.profile", GOOD)

    def refuse(*args: object, **kwargs: object) -> None:
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "replace", refuse)
    assert cli.main(["set", "--in-place", str(path), "speed=1"]) == 2
    assert path.read_text() == GOOD
    assert sorted(p.name for p in path.parent.iterdir()) == ["m.profile"]


# --- pieces of the error display -----------------------------------------------------------


@pytest.mark.parametrize(
    "line, column, caret",
    [
        ("abc", 1, "^"),
        ("abc", 3, "  ^"),
        ("\t\tx", 3, "\t\t^"),
        ("ab", 5, "    ^"),  # past the end of the line
        ("日本x", 3, "    ^"),  # wide characters take two cells
        ("e\u0301x", 3, " ^"),  # a combining accent takes none
    ],
)
def test_caret_line(line: str, column: int, caret: str) -> None:
    assert cli.caret_line(line, column) == caret


def test_split_error_keeps_a_message_that_spans_lines() -> None:
    error = profileparser.ProfileError(
        "Failed parsing profile\n2:5 unexpected '\n', expected x\n3:1 y"
    )
    summary, problems = cli.split_error(error)
    assert summary == "Failed parsing profile"
    assert problems == [
        cli.Problem(2, 5, "unexpected '\n', expected x"),
        cli.Problem(3, 1, "y"),
    ]


def test_error_without_lines_names_the_file() -> None:
    source = cli.Source("f.profile", "")
    assert cli.render_error(source, profileparser.ProfileError("Failed parsing profile")) == (
        "f.profile: Failed parsing profile"
    )


def test_console_script() -> None:
    script = Path(sys.executable).parent / "profileparser"
    if not script.exists() and not shutil.which("profileparser"):
        pytest.skip("console script not installed (package used from the source tree)")
    import subprocess

    done = subprocess.run(
        [str(script if script.exists() else shutil.which("profileparser")), "--version"],
        capture_output=True,
        text=True,
    )
    assert done.returncode == 0
    assert done.stdout.strip() == f"profileparser {profileparser.__version__}"
