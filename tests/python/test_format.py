"""The formatter: `format_text` and `profileparser fmt` with its modes."""

from __future__ import annotations

import os
import re
import stat
from pathlib import Path

import pytest
from cli_helpers import EXAMPLE_PROFILES, ROOT, run_cli
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import profileparser
from profileparser import ProfileError, format_text

MESSY = "Machine m {x:1   # why\n\n\n  tags:[1,2 ,3]}"
MESSY_FORMATTED = "Machine m {\n    x: 1  # why\n\n    tags: [1, 2, 3]\n}\n"
CLEAN = "Machine m {\n    x: 1\n}\n"
BROKEN = 'Machine m {\n    name: "open\n}\n'


def comments_of(text: str) -> list[str]:
    """Each comment's text (marker included, blanks at its end dropped), in order."""
    found: list[str] = []
    i = 0
    while i < len(text):
        if text[i] == '"':
            i = text.index('"', i + 1) + 1
        elif text[i] == "#" or text.startswith("//", i):
            end = min(p for p in (text.find("\n", i), text.find("\r", i)) if p >= 0)
            found.append(text[i:end].rstrip(" \t"))
            i = end
        else:
            i += 1
    return found


def docstrings_of(value: object) -> list[list[str]]:
    """The docstrings of the objects in a value, in order."""
    if isinstance(value, profileparser.ObjectNode):
        found = [value.docstring.lines]
        for child in value.children:
            found += docstrings_of(child)
        for attribute in value.attributes:
            found += docstrings_of(attribute.value)
        return found
    if isinstance(value, profileparser.ListNode):
        return [d for item in value.items for d in docstrings_of(item)]
    if isinstance(value, profileparser.DictNode):
        return [d for entry in value.items for d in docstrings_of(entry.value)]
    return []


# Blanks next to a line break in an expression's text, as JSON writes it: the formatter
# re-indents the continuation lines of an expression and changes nothing else there.
LINE_BLANKS = re.compile(r"(?: |\\t)*(\\[nr])(?: |\\t)*")


def tree_of(text: str) -> tuple[str, list[list[str]]]:
    """The tree as the JSON shows it (expressions as written, but for the blanks next to their
    line breaks) with its docstrings."""
    profile = profileparser.parse(text)
    json = LINE_BLANKS.sub(r"\1", profile.to_json_ast(eval_expressions=False))
    return json, docstrings_of(profile.root())


def expect_sound(source: str, line_length: int = 100) -> str:
    formatted = format_text(source, line_length=line_length)
    assert tree_of(formatted) == tree_of(source)
    assert comments_of(formatted) == comments_of(source)
    assert format_text(formatted, line_length=line_length) == formatted
    return formatted


# --- format_text ----------------------------------------------------------------------------


def test_format_text_lays_out_and_keeps_comments() -> None:
    assert expect_sound(MESSY) == MESSY_FORMATTED


@pytest.mark.parametrize("path", EXAMPLE_PROFILES, ids=lambda p: p.name)
def test_examples_format_soundly(path: Path) -> None:
    formatted = expect_sound(path.read_text(encoding="utf-8"))
    assert all(line == line.rstrip() for line in formatted.split("\n"))


# `    tags: [1, 2, 3]` takes 19 columns.
TAGS = "Machine m {\n    tags: [1, 2, 3]\n}\n"
TAGS_EXPLODED = "Machine m {\n    tags: [\n        1,\n        2,\n        3,\n    ]\n}\n"


@pytest.mark.parametrize(
    ("line_length", "expected"),
    [(100, TAGS), (19, TAGS), (18, TAGS_EXPLODED), (1, TAGS_EXPLODED)],
)
def test_lists_fit_in_the_line_length(line_length: int, expected: str) -> None:
    assert expect_sound(TAGS, line_length) == expected


@pytest.mark.parametrize("line_length", [1, 40, 320])
@pytest.mark.parametrize("path", EXAMPLE_PROFILES, ids=lambda p: p.name)
def test_examples_format_soundly_at_each_line_length(path: Path, line_length: int) -> None:
    expect_sound(path.read_text(encoding="utf-8"), line_length)


@pytest.mark.parametrize("line_length", [0, -1, 321])
def test_a_line_length_outside_1_to_320_is_refused(line_length: int) -> None:
    with pytest.raises(ValueError, match="line length"):
        format_text(CLEAN, line_length=line_length)


def test_readme_example_is_what_fmt_writes() -> None:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme[readme.index("### Formatting") :]
    before, after = re.findall(r"^```profile\n(.*?)^```$", section, re.M | re.S)[:2]
    assert expect_sound(before) == after


def test_refusal_is_the_parse_error() -> None:
    with pytest.raises(ProfileError) as formatting:
        format_text(BROKEN)
    with pytest.raises(ProfileError) as parsing:
        profileparser.parse(BROKEN)
    assert type(formatting.value) is type(parsing.value) is profileparser.ProfileError
    assert str(formatting.value) == str(parsing.value)


# --- generated profiles with comments everywhere ---------------------------------------------

NAMES = st.sampled_from(["speed", "rate", "w", "_x", "n1", "Gain"])
COMMENT_TEXT = st.one_of(
    st.text(alphabet=" \tab#/\"{}:,é", max_size=8), st.sampled_from([" fmt: off", " fmt: on"])
)


@st.composite
def gap(draw: st.DrawFn, required: bool = False) -> str:
    """What the grammar allows between tokens: blanks, line breaks and comments."""
    pieces = draw(
        st.lists(
            st.one_of(
                st.sampled_from([" ", "\t", "\n", "\n\n\n"]),
                st.builds(lambda m, t: m + t + "\n", st.sampled_from(["#", "//"]), COMMENT_TEXT),
            ),
            min_size=1 if required else 0,
            max_size=3,
        )
    )
    return "".join(pieces)


NUMBERS = st.sampled_from(["0", "42", "-7", "+3", "007", "0.9", "5e-4", "1.", ".5", "1.5E+3"])
STRINGS = st.sampled_from(['""', '"text"', '"a # b // c"', '"x ${ speed } y"', '"${rate}"'])


@st.composite
def expression(draw: st.DrawFn) -> str:
    operands = st.one_of(NUMBERS, NAMES)
    text = draw(operands)
    for _ in range(draw(st.integers(0, 3))):
        op = draw(st.sampled_from(["+", "-", "*", "/"]))
        after = draw(gap())
        if op == "/" and after.startswith("/"):
            after = " " + after  # `//` would start a comment
        text += draw(gap()) + op + after + draw(operands)
    if draw(st.booleans()):
        text = "(" + draw(gap()) + text + draw(gap()) + ")"
    return text


class Profiles:
    """Profile texts whose object ids are all different."""

    def __init__(self, draw: st.DrawFn) -> None:
        self.draw = draw
        self.ids = 0

    def value(self, depth: int) -> str:
        kinds = ["number", "string", "bool", "expr"] + (["list", "dict", "object"] if depth else [])
        kind = self.draw(st.sampled_from(kinds))
        if kind == "number":
            return self.draw(NUMBERS)
        if kind == "string":
            return self.draw(STRINGS)
        if kind == "bool":
            return self.draw(st.sampled_from(["true", "false"]))
        if kind == "expr":
            return self.draw(expression())
        if kind == "object":
            return self.object(depth - 1)
        count = self.draw(st.integers(0, 3))
        if kind == "list":
            entries = [self.value(depth - 1) for _ in range(count)]
        else:
            keys = st.one_of(NAMES, st.sampled_from(['"key"', '"a b"']))
            entries = [
                self.draw(keys) + self.draw(gap()) + ":" + self.draw(gap()) + self.value(depth - 1)
                for _ in range(count)
            ]
        text = "[" if kind == "list" else "{"
        text += self.draw(gap())
        for i, entry in enumerate(entries):
            if i:
                text += self.draw(gap()) + "," + self.draw(gap())
            text += entry
        if entries and self.draw(st.booleans()):
            text += self.draw(gap()) + ","
        return text + self.draw(gap()) + ("]" if kind == "list" else "}")

    def object(self, depth: int, item: bool = False) -> str:
        text = self.draw(st.sampled_from(["Machine", "a.b.Part", "Stage"]))
        # An item gets an id: after a value that ends in a name, a class name and `{` would
        # read as an object value with that name as its class.
        if item or self.draw(st.booleans()):
            self.ids += 1
            text += self.draw(gap(required=True)) + f"id{self.ids}"
        text += self.draw(gap()) + "{"
        items = self.draw(st.integers(0, 4))
        for i in range(items):
            text += self.draw(gap(required=i > 0))
            if depth and self.draw(st.integers(0, 3)) == 0:
                text += self.object(depth - 1, item=True)
            else:
                name = self.draw(NAMES)
                text += name + self.draw(gap()) + ":" + self.draw(gap()) + self.value(depth)
        return text + self.draw(gap()) + "}"


@st.composite
def profiles(draw: st.DrawFn) -> str:
    return draw(gap()) + Profiles(draw).object(3) + draw(gap())


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(profiles())
def test_generated_profiles_format_soundly(source: str) -> None:
    expect_sound(source)


# --- profileparser fmt ------------------------------------------------------------------------


@pytest.fixture
def tree(tmp_path: Path) -> Path:
    """A directory of profiles: one messy, one clean, one broken, and a file that is not a
    profile."""
    (tmp_path / "sub" / "deeper").mkdir(parents=True)
    (tmp_path / "b_messy.profile").write_text(MESSY)
    (tmp_path / "sub" / "a_clean.profile").write_text(CLEAN)
    (tmp_path / "sub" / "deeper" / "c_messy.profile").write_text(MESSY)
    (tmp_path / "notes.txt").write_text(MESSY)
    return tmp_path


def contents(root: Path) -> dict[str, str]:
    return {str(p.relative_to(root)): p.read_text() for p in sorted(root.rglob("*")) if p.is_file()}


def test_fmt_prints_one_file_or_standard_input(tree: Path) -> None:
    for args, stdin in [((tree / "b_messy.profile",), None), (("-",), MESSY)]:
        run = run_cli("fmt", *args, stdin=stdin)
        assert (run.code, run.out, run.err) == (0, MESSY_FORMATTED, "")


@pytest.mark.parametrize(
    "args, message",
    [
        (["{tree}/b_messy.profile", "{tree}/sub/a_clean.profile"], "several files or a directory"),
        (["{tree}"], "several files or a directory need --in-place, --check or --diff"),
        (["--in-place", "{tree}/b_messy.profile", "-"], "--in-place needs files, not -"),
        (["--check", "--diff", "{tree}/b_messy.profile"], "not allowed with argument"),
    ],
)
def test_fmt_usage_errors(tree: Path, args: list[str], message: str) -> None:
    before = contents(tree)
    run = run_cli("fmt", *[a.format(tree=tree) for a in args])
    assert run.code == 2 and message in run.err
    assert contents(tree) == before


def test_fmt_check_lists_what_would_change_in_sorted_order(tree: Path) -> None:
    before = contents(tree)
    run = run_cli("fmt", "--check", tree)
    assert run.code == 1
    assert run.out.splitlines() == [
        f"would reformat {tree / 'b_messy.profile'}",
        f"would reformat {tree / 'sub' / 'deeper' / 'c_messy.profile'}",
        "2 files would be reformatted, 1 file already formatted",
    ]
    assert contents(tree) == before
    clean = run_cli("fmt", "--check", tree / "sub" / "a_clean.profile", "-", stdin=CLEAN)
    assert (clean.code, clean.out) == (0, "2 files already formatted\n")


def test_fmt_diff_prints_a_unified_diff(tree: Path) -> None:
    before = contents(tree)
    path = tree / "b_messy.profile"
    run = run_cli("fmt", "--diff", path, tree / "sub" / "a_clean.profile")
    assert run.code == 1 and run.err == ""
    assert run.out.startswith(f"--- {path}\t(original)\n+++ {path}\t(formatted)\n@@ -1,4 +1,5 @@\n")
    hunk = run.out.split("\n")[3:-1]
    removed = [line[1:] for line in hunk if line[:1] in ("-", " ")]
    added = [line[1:] for line in hunk if line[:1] in ("+", " ")]
    assert removed == MESSY.split("\n")
    assert added == MESSY_FORMATTED.split("\n")[:-1]
    # MESSY has no final line break.
    assert run.out.count("\n\\ No newline at end of file\n") == 1
    assert contents(tree) == before
    assert run_cli("fmt", "--diff", tree / "sub" / "a_clean.profile").code == 0


def test_fmt_in_place_writes_only_what_changes(tree: Path) -> None:
    messy = tree / "b_messy.profile"
    clean = tree / "sub" / "a_clean.profile"
    os.chmod(messy, 0o640)
    clean_before = clean.stat()
    run = run_cli("fmt", "--in-place", tree)
    assert (run.code, run.err) == (0, "")
    assert run.out.splitlines() == [
        f"reformatted {messy}",
        f"reformatted {tree / 'sub' / 'deeper' / 'c_messy.profile'}",
        "2 files reformatted, 1 file left unchanged",
    ]
    assert contents(tree) == {
        "b_messy.profile": MESSY_FORMATTED,
        "notes.txt": MESSY,
        "sub/a_clean.profile": CLEAN,
        "sub/deeper/c_messy.profile": MESSY_FORMATTED,
    }
    assert stat.S_IMODE(messy.stat().st_mode) == 0o640
    assert clean.stat().st_mtime_ns == clean_before.st_mtime_ns
    assert clean.stat().st_ino == clean_before.st_ino
    again = run_cli("fmt", "--in-place", tree)
    assert (again.code, again.out) == (0, "3 files left unchanged\n")


def test_fmt_leaves_a_file_that_does_not_parse_alone(tree: Path) -> None:
    broken = tree / "sub" / "broken.profile"
    broken.write_text(BROKEN)
    # --check and --diff tell a file that would change (1) from one they cannot parse (2).
    for mode, code in [("--in-place", 1), ("--check", 2), ("--diff", 2)]:
        run = run_cli("fmt", mode, tree)
        assert run.code == code
        assert f"{broken}:2:16: missing closing parentheses" in run.err
        assert broken.read_text() == BROKEN
    # The other files were formatted all the same.
    assert (tree / "b_messy.profile").read_text() == MESSY_FORMATTED
    assert run_cli("fmt", "--in-place", broken).out == "1 file could not be formatted\n"


def test_fmt_keeps_line_breaks_and_reports_unreadable_files(tree: Path) -> None:
    crlf = tree / "crlf.profile"
    crlf.write_bytes(MESSY.replace("\n", "\r\n").encode())
    run = run_cli("fmt", "--in-place", crlf, tree / "missing.profile")
    assert run.code == 2
    assert f"{tree / 'missing.profile'}: cannot read" in run.err
    assert crlf.read_bytes() == MESSY_FORMATTED.replace("\n", "\r\n").encode()
    assert run.out.endswith("1 file reformatted, 1 file could not be formatted\n")
