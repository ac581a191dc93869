"""diagnose(): the library's errors with help beside them, and the warnings, as records."""

from __future__ import annotations

import importlib
import signal
import subprocess
import sys
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from pathlib import Path

import pytest
from cli_helpers import EXAMPLE_PROFILES, ROOT

import profileparser
from profileparser import Diagnostic, ProfileError, _tools, diagnose
from profileparser.diagnose import WARNING_CODES, split_error

# The module, which the package's name `diagnose` (the function) hides.
diagnose_module = importlib.import_module("profileparser.diagnose")

# (name, source, [(line, column, code, summary, hint)]): the mistakes people make, each with
# the plain sentence shown first and the help it gets. The messages are the library's own and
# are compared with its ProfileError below.
ERRORS = [
    ("unclosed string", 'M m {\n    name: "abc\n    x: 1\n}\n',
     [(2, 15, "syntax-error",
       "the string opened at 2:11 is not closed before the end of the line",
       "a string cannot span lines")]),
    ("unclosed list", "M m {\n    xs: [1, 2\n    y: 3\n}\n",
     [(3, 5, "syntax-error", "the list opened at 2:9 is not closed", None)]),
    ("unclosed dictionary", "M m {\n    d: {a: 1, b: 2\n    y: 3\n}\n",
     [(3, 5, "syntax-error", "the dictionary opened at 2:8 is not closed", None)]),
    # The brace on line 5 is indented like the outer object: the inner one lacks its own.
    ("unclosed object", "M m {\n    N n {\n        x: 1\n    y: 2\n}\n",
     [(6, 1, "syntax-error", "the object 'N n' opened at 2:9 is not closed", None)]),
    ("unclosed object at the end", "M m {\n    x: 1\n",
     [(3, 1, "syntax-error", "the object 'M m' opened at 1:5 is not closed", None)]),
    ("unclosed parenthesis", "M m {\n    Value a { value: 1 }\n    x: (a + 2\n}\n",
     [(4, 1, "syntax-error", "the parenthesis opened at 3:8 is not closed", None)]),
    ("list item missing", "M m {\n    xs: [1, 2,, 3]\n}\n",
     [(2, 15, "syntax-error", "an item is missing before this comma", None)]),
    ("number as dictionary key", 'M m {\n    d: {1: "a"}\n}\n',
     [(2, 9, "syntax-error", "this is not a dictionary key",
       "dictionary keys are names or double-quoted strings")]),
    ("comma between attributes", "M m {\n    x: 1, y: 2\n}\n",
     [(2, 9, "syntax-error", "commas do not separate the items of an object",
       "the items of an object are separated by line breaks or blanks, not commas")]),
    ("single quotes", "M m {\n    name: 'abc'\n}\n",
     [(2, 11, "syntax-error", "a single quote does not start a string",
       'strings are written in double quotes: "text"')]),
    ("quote inside a string", 'M m {\n    name: "say "hi" now"\n}\n',
     [(2, 17, "syntax-error", "the string opened at 2:11 ends at the '\"' before this",
       "a string cannot hold '\"' (there are no escapes)")]),
    ("comment on the last line", "M m {\n    x: 1\n}\n# end",
     [(4, 6, "syntax-error", "the comment on the last line does not end with a line break",
       "add a line break after it")]),
    ("empty profile", "",
     [(1, 1, "syntax-error", "the profile is empty",
       "a profile is one object, such as 'Machine m { }'")]),
    ("comments only", "# nothing\n\n",
     [(3, 1, "syntax-error", "the profile is empty",
       "a profile is one object, such as 'Machine m { }'")]),
    ("bare use of an id starting with true", "M m {\n    Value true_north { value: 3 }\n    heading: true_north\n}\n",
     [(4, 1, "syntax-error", "a bare 'true_north' reads as the boolean true",
       "'true_north' is a declared id, but a bare 'true_north' reads as the boolean true "
       "followed by '_north'; write (true_north) or rename the id")]),
    ("bare use of an id starting with false, in a list", "M m {\n    O falsey { }\n    l: [1, falsey]\n}\n",
     [(3, 17, "syntax-error", "a bare 'falsey' reads as the boolean false",
       "'falsey' is a declared id, but a bare 'falsey' reads as the boolean false followed "
       "by 'y'; write (falsey) or rename the id")]),
    ("such a name undeclared gets no such help", "M m {\n    heading: true_north\n}\n",
     [(3, 1, "syntax-error", "'}' is not expected here", None)]),
    ("second top-level object", "M m {\n}\nN n {\n}\n",
     [(3, 1, "syntax-error", "text after the end of the profile's object at 2:1",
       "a profile is one object; only blanks and comments may follow it")]),
    ("byte-order mark", "\ufeffM m {\n}\n",
     [(1, 1, "syntax-error", "the file starts with a byte-order mark (U+FEFF)",
       "save it as UTF-8 without one")]),
    ("a bracket in a string or comment is no bracket", 'M m { # [\n    s: "(["\n    x: [1\n}\n',
     [(4, 1, "syntax-error", "the list opened at 3:8 is not closed", None)]),
    # What the help has nothing more to say about, in words from the library's kind of error.
    ("missing colon", "M m {\n    x 1\n}\n",
     [(2, 7, "syntax-error", "'1' is not expected here", None)]),
    ("unclosed template reference", 'M m {\n    t: "${x"\n}\n',
     [(2, 12, "syntax-error", "a '${' in a string is not closed by '}'", None)]),
    ("empty template reference", 'M m {\n    t: "${}"\n}\n',
     [(2, 11, "syntax-error", "a '${' in a string needs a name: ${name}", None)]),
    ("a stray character is no empty profile", "\x00",
     [(1, 1, "syntax-error", "'\\x00' is not expected here", None)]),
    ("comment after // on the last line", "M m {\n}\n// end",
     [(3, 7, "syntax-error", "the comment on the last line does not end with a line break",
       "add a line break after it")]),
    ("a quote in a comment opens no string", 'M m { # "\n    x: [1\n}\n',
     [(3, 1, "syntax-error", "the list opened at 2:8 is not closed", None)]),
    ("integer beyond 64 bits", "M m {\n    x: 99999999999999999999\n}\n",
     [(2, 8, "syntax-error", "the integer does not fit in 64 bits", None)]),
    ("True for true", "M m {\n    on: True\n}\n",
     [(2, 9, "validation-error", "'True' is not defined",
       "booleans are written in lower case: true")]),
    ("None", "M m {\n    on: None\n}\n",
     [(2, 9, "validation-error", "'None' is not defined",
       "there is no null value: leave the attribute out")]),
    # A name unresolved in arithmetic is one problem, not also one of a name used there.
    ("misspelt value", 'M m {\n    Value workers { value: 4 }\n    n: wrokers * 2\n    t: "${wrokers}"\n}\n',
     [(3, 8, "validation-error", "'wrokers' is not defined",
       "did you mean 'workers' (Value at 2:5)?"),
      (4, 11, "validation-error", "'wrokers' is not defined",
       "did you mean 'workers' (Value at 2:5)?")]),
    ("arithmetic suggests values only", "M m {\n    Thing rats { }\n    Value rate { value: 1 }\n    n: rat * 2\n}\n",
     [(4, 8, "validation-error", "'rat' is not defined", "did you mean 'rate' (Value at 3:5)?")]),
    ("nothing close", "M m {\n    Value workers { value: 4 }\n    n: threads\n}\n",
     [(3, 8, "validation-error", "'threads' is not defined", None)]),
    ("object in arithmetic", "M m {\n    App app { }\n    n: app * 2\n}\n",
     [(3, 8, "validation-error", "'app' is no Value, so arithmetic cannot use it",
       "'app' is an App object (at 2:5), not a Value; arithmetic can only use the ids of "
       "Value objects")]),
    ("repeated attribute", "M m {\n    a: 1\n    l: [N n { x: 1\n        x: 2 }]\n    a: 3\n}\n",
     [(4, 9, "validation-error", "the attribute 'x' is given more than once",
       "'x' is first given at 3:15"),
      (5, 5, "validation-error", "the attribute 'a' is given more than once",
       "'a' is first given at 2:5")]),
    ("repeated id", 'M m {\n    # B x {\n    A x { }\n    s: "B x {"\n    l: [B x { }]\n}\n',
     [(5, 9, "id-error", "the id 'x' is declared more than once",
       "'x' is also declared at 3:5; ids name one object each")]),
    ("Value without id or value", "M m {\n    Value { v: 1 }\n}\n",
     [(2, 5, "id-error", "this Value object has no id",
       "a Value object needs an id, the name it is used by: Value name { value: 1 }"),
      (2, 5, "id-error", "this Value object has no value",
       "a Value object holds its value in an attribute named 'value'")]),
]  # fmt: skip


def library_problems(source: str) -> list[tuple[int, int, str]]:
    """The problems of the library's ProfileError for `source`, in its order."""
    try:
        profileparser.validate(profileparser.Profile(source))
    except ProfileError as error:
        return [(p.line, p.column, p.message) for p in split_error(error)[1]]
    return []


@pytest.mark.parametrize("source, expected", [c[1:] for c in ERRORS], ids=[c[0] for c in ERRORS])
def test_errors_keep_the_library_messages_and_get_help(
    source: str, expected: list[tuple[int, int, str, str, str | None]]
) -> None:
    found = diagnose(source)
    assert [(d.line, d.column, d.code, d.summary, d.hint) for d in found] == expected
    # Each text of the library kept, a line each where two problems are one.
    kept = [(d.line, d.column, text) for d in found for text in d.message.split("\n")]
    assert sorted(kept) == sorted(library_problems(source))
    assert {d.severity for d in found} == {"error"}


@pytest.mark.parametrize(
    "source", ["A a {\n" + "B {\n" * 3000 + "}\n" * 3001, "A a { x: " + "[" * 3000 + " }\n"]
)
def test_nesting_too_deep_gets_no_help(source: str) -> None:
    [found] = diagnose(source)
    assert found.message.startswith("nesting too deep") and found.hint is None


def test_error_ranges() -> None:
    # A syntax error is a point; an id or validation error covers the name it stands on.
    [syntax] = diagnose("M m {\n    x: [1\n}\n")
    assert (syntax.end_line, syntax.end_column) == (syntax.line, syntax.column)
    [unresolved] = diagnose("M m {\n    x: nope\n}\n")
    assert (unresolved.line, unresolved.column, unresolved.end_column) == (2, 8, 12)


# (name, source, [(line, column, end_line, end_column, code, message, hint)])
WARNINGS = [
    ("duplicate key, quoted or not, comment before it",
     'M m {\n    d: { k: 1, # note\n         "k": 2, j: [1, {k: 3}] }\n}\n',
     [(3, 10, 3, 13, "duplicate-key", "Dictionary key 'k' is given more than once",
       "first given at 2:10; the JSON output would hold the key twice, and a reader keeps "
       "only one")]),
    ("duplicate key in a nested dictionary and a list",
     "M m {\n    d: [{a: {b: 1, b: (2)}}]\n}\n",
     [(2, 20, 2, 21, "duplicate-key", "Dictionary key 'b' is given more than once",
       "first given at 2:14; the JSON output would hold the key twice, and a reader keeps "
       "only one")]),
    ("attribute named like a JSON tag",
     'M m {\n    _class_: "x"\n    _other_: 1\n    o: O { _children_: [] }\n}\n',
     [(2, 5, 2, 12, "json-tag-attribute", "Attribute '_class_' is named like a JSON tag",
       "the object's JSON output has its own '_class_' key, and a reader keeps only one of "
       "the two; rename the attribute"),
      (4, 12, 4, 22, "json-tag-attribute", "Attribute '_children_' is named like a JSON tag",
       "the object's JSON output has its own '_children_' key, and a reader keeps only one "
       "of the two; rename the attribute")]),
    ("Value with another attribute", 'M m {\n    Value speed { value: 3  unit: "m/s" }\n}\n',
     [(2, 29, 2, 33, "value-extra-attribute",
       "Value 'speed' has an attribute 'unit' besides 'value'",
       "tools read and change only 'value'; keep other settings outside the Value object")]),
    ("string Value in arithmetic", 'M m {\n    Value mode { value: "eco" }\n    level: mode * 2\n}\n',
     [(3, 12, 3, 16, "non-numeric-value", "Value 'mode' is used in arithmetic but holds a string",
       "'mode' is declared at 2:5; arithmetic needs a number or an expression")]),
    ("boolean reached through a reference",
     "M m {\n    Value on { value: true }\n    Value alias { value: on }\n    x: 1 + alias\n}\n",
     [(4, 12, 4, 17, "non-numeric-value",
       "Value 'alias' is used in arithmetic but holds a boolean",
       "'alias' is declared at 3:5; arithmetic needs a number or an expression")]),
    ("Value naming an object",
     "M m {\n    Thing t { }\n    Value alias { value: t }\n    x: -alias\n}\n",
     [(4, 9, 4, 14, "non-numeric-value",
       "Value 'alias' is used in arithmetic but holds the object 't' (Thing)",
       "'alias' is declared at 3:5; arithmetic needs a number or an expression")]),
    ("numbers and arithmetic in arithmetic",
     "M m {\n    Value a { value: 2 }\n    Value b { value: a * 1.5 }\n    x: a + 1\n    y: b\n}\n",
     []),
    ("arithmetic over a Value holding arithmetic",
     "M m {\n    Value v { value: 2 }\n    Value w { value: v * 3 }\n    a: w + 1\n}\n",
     [(4, 8, 4, 9, "unevaluable-expression",
       "w + 1 cannot be computed: w holds v * 3, which is arithmetic",
       "the JSON output evaluates arithmetic only with Values that hold a number; give 'w' a "
       "number, or write its arithmetic here")]),
    ("arithmetic over a Value holding a reference",
     "M m {\n    Value a { value: 2 }\n    Value c { value: a }\n    x: a + c\n}\n",
     [(4, 12, 4, 13, "unevaluable-expression", "a + c cannot be computed: c holds a, which is a reference",
       "the JSON output evaluates arithmetic only with Values that hold a number; give 'c' a "
       "number, or write its arithmetic here")]),
    ("Value referring to itself", "M m {\n    Value a { value: a + 1 }\n}\n",
     [(2, 22, 2, 23, "reference-cycle", "Reference cycle: a -> a",
       "no value on the cycle can be computed; one of them needs a value of its own")]),
    ("cycle through a reference, arithmetic and a list",
     "M m {\n    Value a { value: b }\n    Value b { value: c * 2 }\n    Value c { value: [a] }\n}\n",
     [(2, 22, 2, 23, "reference-cycle", "Reference cycle: a -> b -> c -> a",
       "no value on the cycle can be computed; one of them needs a value of its own"),
      (3, 22, 3, 23, "non-numeric-value", "Value 'c' is used in arithmetic but holds a list",
       "'c' is declared at 4:5; arithmetic needs a number or an expression")]),
    ("float literals out of range",
     'M m {\n    big: 1e400\n    small: [2.5e-500]\n    tiny: 1e-310\n    text: "1e400" # 1e999\n}\n',
     [(2, 10, 2, 15, "float-out-of-range",
       "Float literal 1e400 is out of range: it reads as 1.7976931348623157e+308", None),
      (3, 13, 3, 21, "float-out-of-range",
       "Float literal 2.5e-500 is out of range: it reads as 0", None)]),
    ("exponent with a fraction", "M m {\n    a: 1e2.5\n    b: 1e2\n}\n",
     [(2, 8, 2, 13, "float-exponent-fraction",
       "Float literal 1e2.5 reads as 100.0: an exponent has no fraction, and '.5' is dropped",
       "write the exponent as a whole number")]),
    ("id starting with true, named in arithmetic and in parentheses",
     "M m {\n    Value true_north { value: 3 }\n    x: 1 + true_north\n    y: (true_north)\n}\n",
     [(2, 11, 2, 21, "keyword-prefix-id",
       "Id 'true_north' starts with 'true', so no bare reference can name it",
       "as a value, 'true_north' reads as the boolean true followed by '_north'; write it in "
       "parentheses, (true_north), or rename it")]),
]  # fmt: skip


@pytest.mark.parametrize("source, expected", [c[1:] for c in WARNINGS], ids=[c[0] for c in WARNINGS])
def test_warnings(source: str, expected: list[tuple[object, ...]]) -> None:
    found = diagnose(source)
    assert [
        (d.line, d.column, d.end_line, d.end_column, d.code, d.message, d.hint) for d in found
    ] == expected
    assert {d.severity for d in found} <= {"warning"}


def test_problems_come_in_source_order_and_ignore_turns_warnings_off() -> None:
    source = 'M m {\n    d: {k: 1, k: 2}\n    x: nope\n    _id_: 1e400\n}\n'
    assert [d.code for d in diagnose(source)] == [
        "duplicate-key",
        "validation-error",
        "json-tag-attribute",
        "float-out-of-range",
    ]
    quiet = diagnose(source, ignore=["duplicate-key", "float-out-of-range"])
    assert [d.code for d in quiet] == ["validation-error", "json-tag-attribute"]
    with pytest.raises(ValueError, match="not a warning code: syntax-error"):
        diagnose(source, ignore=["syntax-error"])


@pytest.mark.parametrize(
    "code, source",
    [
        ("unevaluable-expression", "M m {\n    Value v { value: 1 }\n    Value w { value: v }\n    x: w * 2\n}\n"),
        ("float-exponent-fraction", "M m {\n    x: 1e2.5\n}\n"),
        ("keyword-prefix-id", "M m {\n    O false_start { }\n}\n"),
    ],
)  # fmt: skip
def test_each_new_warning_can_be_ignored(code: str, source: str) -> None:
    assert [d.code for d in diagnose(source)] == [code]
    assert diagnose(source, ignore=[code]) == []


def test_include_codes_are_registered_with_the_native_ones() -> None:
    # The Include checks run here, the others natively: one list holds every code.
    assert {"include-missing", "include-invalid"} <= WARNING_CODES.keys()


@pytest.mark.parametrize("allowed", [["rpm"], frozenset({"rpm"}), lambda name: name == "rpm"])
def test_allowed_names(allowed) -> None:
    source = "M m {\n    speed: 2 * rpm\n}\n"
    assert [d.summary for d in diagnose(source)] == ["'rpm' is not defined"]
    assert diagnose(source, allowed=allowed) == []


def test_allowed_names_are_suggested() -> None:
    [found] = diagnose("M m {\n    x: plant_8\n}\n", allowed=["plant_7"])
    assert found.hint == "did you mean 'plant_7' (allowed name)?"


# (name, declarations, allowed names, unresolved name, hint): which of several close names is
# suggested, wherever their lengths put them.
SUGGESTIONS = [
    ("a closer id of another length beats an earlier one of the same length",
     ["abcxyf", "abcdf"], None, "abcdef", "did you mean 'abcdf' (T at 3:5)?"),
    ("of equally close ids, the earliest in the source",
     ["abcdefg", "abcdeg"], None, "abcdef", "did you mean 'abcdefg' (T at 2:5)?"),
    ("case does not count", ["workers"], None, "WORKERS", "did you mean 'workers' (T at 2:5)?"),
    ("an id beats a closer allowed name", ["pump_spd"], ["pump_speeds"], "pump_speed",
     "did you mean 'pump_spd' (T at 2:5)?"),
    ("the closest allowed name, not the first in order", [], ["pump_spd", "pump_speeds"],
     "pump_speed", "did you mean 'pump_speeds' (allowed name)?"),
]  # fmt: skip


@pytest.mark.parametrize(
    "ids, allowed, name, hint", [c[1:] for c in SUGGESTIONS], ids=[c[0] for c in SUGGESTIONS]
)
def test_the_closest_name_is_suggested(
    ids: list[str], allowed: list[str] | None, name: str, hint: str
) -> None:
    declarations = "".join(f"    T {ident} {{ }}\n" for ident in ids)
    [found] = diagnose(f"M m {{\n{declarations}    x: {name}\n}}\n", allowed=allowed)
    assert found.hint == hint


def unknown_names(count: int) -> str:
    """`count` objects and as many attributes naming nothing, every name about as long as
    every id, and one misspelt id among them."""
    objects = "".join(f"    Thing object_{i:05} {{ }}\n" for i in range(count))
    attributes = "".join(f"    attr_{i:05}: missing_{i:05}\n" for i in range(count))
    return f"M m {{\n    Value workers {{ value: 4 }}\n{objects}{attributes}    n: wrokers\n}}\n"


def test_a_misspelt_id_is_found_among_many_unknown_names() -> None:
    # The search for a suggestion is bounded per name (the native tests count it); the
    # misspelt id must still be found.
    found = diagnose(unknown_names(1000))
    assert len(found) == 1001
    assert found[0].hint is None
    assert found[-1].hint == "did you mean 'workers' (Value at 2:5)?"


@contextmanager
def finishing_within(seconds: int) -> Iterator[None]:
    """A guard against work that grows with the square of the input: the inputs below take
    well under a second, and minutes when it does."""

    def expire(signum: int, frame: object) -> None:
        raise TimeoutError(f"not finished within {seconds} s")

    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def test_each_repeated_id_is_not_a_new_search_of_the_text() -> None:
    # 40000 declarations of two ids: a search of the whole text for each problem.
    source = "M m {\n" + "    Thing same { }\n    Thing other { }\n" * 20000 + "}\n"
    with finishing_within(30):
        found = diagnose(source)
    assert len(found) == 2 * 19999
    assert found[0].hint == "'same' is also declared at 2:5; ids name one object each"
    assert found[1].hint == "'other' is also declared at 3:5; ids name one object each"
    assert found[-1].hint == found[1].hint


# (name, source, summary): syntax errors in texts whose brackets the help once read again and
# again.
LONG_SYNTAX_ERRORS = [
    # The indent of a line was measured again for each brace on it.
    ("braces on a long indented line",
     "M m {\n    N n {\n" + " " * 1_000_000 + "x: [" + "{}, " * 50_000 + "]\n",
     "the object 'N n' opened at 2:9 is not closed"),
    # Each closer that pairs with no opener read every opener still open.
    ("closers that pair with nothing",
     "M m {\n    s: 'a'\n    x: " + "(" * 100_000 + "]" * 100_000 + "\n}\n",
     "a single quote does not start a string"),
]  # fmt: skip


@pytest.mark.parametrize(
    "source, summary", [c[1:] for c in LONG_SYNTAX_ERRORS], ids=[c[0] for c in LONG_SYNTAX_ERRORS]
)
def test_help_on_a_syntax_error_reads_the_brackets_once(source: str, summary: str) -> None:
    with finishing_within(30):
        [found] = diagnose(source)
    assert found.summary == summary


INCLUDER = 'M m {\n    Include shared {\n        path: "%s"\n    }\n}\n'


@pytest.mark.parametrize(
    "files, path, expected",
    [
        ({"inc/shared.profile": "S s { }\n"}, "inc/shared.profile", []),
        ({}, "inc/none.profile", [("include-missing", "Included file 'inc/none.profile' does not exist", "looked for {dir}/inc/none.profile")]),
        ({"bad.profile": 'S s {\n    x: "abc\n}\n'}, "bad.profile",
         [("include-invalid", "Included file 'bad.profile' does not parse",
           "{dir}/bad.profile: 2:12: missing closing parentheses (missing_par)")]),
        ({"ids.profile": "S s { A a { } B a { } }\n"}, "ids.profile",
         [("include-invalid", "Included file 'ids.profile' does not parse",
           "{dir}/ids.profile: 1:15: Object id 'a' was declared multiple times")]),
        ({"latin1.profile": b"S s { x: \"\xe9\" }\n"}, "latin1.profile",
         [("include-invalid", "Included file 'latin1.profile' does not parse",
           "{dir}/latin1.profile: not UTF-8 text (invalid byte at offset 10)")]),
    ],
    ids=["present", "missing", "syntax error", "id error", "not UTF-8"],
)  # fmt: skip
def test_includes_are_followed_relative_to_the_file(
    tmp_path: Path, files: dict[str, str | bytes], path: str, expected: list[tuple[str, str, str]]
) -> None:
    for name, text in files.items():
        target = tmp_path / name
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(text.encode() if isinstance(text, str) else text)
    source = INCLUDER % path
    found = diagnose(source, path=tmp_path / "main.profile")
    assert [(d.code, d.message, d.hint) for d in found] == [
        (code, message, hint.replace("{dir}", str(tmp_path))) for code, message, hint in expected
    ]
    assert all((d.line, d.column, d.end_line, d.end_column) == (3, 15, 3, 17 + len(path)) for d in found)
    # Without the file's path (standard input) includes are not examined.
    assert diagnose(source) == []


def test_a_file_included_many_times_is_read_once(
    tmp_path: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    (tmp_path / "bad.profile").write_text("S s {\n")
    reads: list[str] = []
    load: Callable[[str], str | None] = diagnose_module._load_problem

    def counted(target: str) -> str | None:
        reads.append(target)
        return load(target)

    monkeypatch.setattr(diagnose_module, "_load_problem", counted)
    includes = "".join(f'    Include i{i} {{ path: "bad.profile" }}\n' for i in range(3))
    found = diagnose(f"M m {{\n{includes}}}\n", path=tmp_path / "main.profile")
    assert [(d.line, d.code) for d in found] == [(i, "include-invalid") for i in (2, 3, 4)]
    assert reads == [str(tmp_path / "bad.profile")]


def test_include_path_that_is_not_a_plain_string_is_not_examined(tmp_path: Path) -> None:
    source = 'M m {\n    Value p { value: "x" }\n    Include a { path: "${p}.profile" }\n    Include b { path: p }\n}\n'
    assert diagnose(source, path=tmp_path / "main.profile") == []


def make_benchmark_profile() -> str:
    done = subprocess.run(
        [sys.executable, str(ROOT / "bench" / "make_profile.py"), "1000000"],
        capture_output=True,
        check=True,
    )
    return done.stdout.decode("utf-8")


@pytest.mark.parametrize(
    "path", [*EXAMPLE_PROFILES, None], ids=[*(p.name for p in EXAMPLE_PROFILES), "benchmark"]
)
def test_correct_profiles_give_no_diagnostic(path: Path | None) -> None:
    if path is None:
        assert diagnose(make_benchmark_profile()) == []
    else:
        assert diagnose(path.read_text(encoding="utf-8"), path=path) == []


def test_diagnostic_is_a_frozen_record_and_codes_are_documented() -> None:
    [found] = diagnose("M m {\n    x: 1e400\n}\n")
    assert isinstance(found, Diagnostic)
    with pytest.raises(AttributeError):
        found.line = 3  # type: ignore[misc]
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    for code in WARNING_CODES:
        assert f"`{code}`" in readme, code


def test_deep_and_long_inputs_do_not_overflow_the_stack() -> None:
    # A run of values naming each other as long as the profile, ending in a string; and the
    # same as a cycle.
    chain = "".join(f"    Value v{i} {{ value: v{i + 1} }}\n" for i in range(20000))
    source = f'M m {{\n{chain}    Value v20000 {{ value: "s" }}\n    x: v0 * 2\n}}\n'
    assert [d.code for d in diagnose(source)] == ["non-numeric-value"]
    cycle = source.replace('"s"', "v0")
    assert [d.code for d in diagnose(cycle)] == ["reference-cycle"]


# (name, source, related): the other place a problem concerns, for an editor to point at.
RELATED = [
    ("unclosed list", "M m {\n    xs: [1, 2\n    y: 3\n}\n", (2, 9, "opened here")),
    ("unclosed string", 'M m {\n    name: "abc\n}\n', (2, 11, "the string opens here")),
    ("repeated id", "M m {\n    A x { }\n    B x { }\n}\n", (2, 5, "'x' is also declared here")),
    ("repeated attribute", "M m {\n    a: 1\n    b: 2\n    a: 3\n}\n",
     (2, 5, "'a' is first given here")),
    ("suggested value", "M m {\n    Value workers { value: 2 }\n    n: wrokers\n}\n",
     (2, 5, "'workers' is declared here")),
    ("object in arithmetic", "M m {\n    App app { }\n    n: app * 2\n}\n",
     (2, 5, "'app' is declared here")),
    ("repeated key", "M m {\n    d: {k: 1,\n        k: 2}\n}\n", (2, 9, "'k' is first given here")),
    ("value without a number in arithmetic", 'M m {\n    Value s { value: "x" }\n    n: s * 2\n}\n',
     (2, 5, "'s' is declared here")),
    ("nothing to point at", "M m {\n    t: 'x'\n}\n", None),
]  # fmt: skip


@pytest.mark.parametrize(
    "source, related", [c[1:] for c in RELATED], ids=[c[0] for c in RELATED]
)
def test_related_place(source: str, related: tuple[int, int, str] | None) -> None:
    [found] = diagnose(source)
    assert found.related == related


# (code, source, name, span, related span): the records of the id tables and of validation,
# each with the name it concerns and the other place it points at.
RECORDS = [
    ("unresolved-reference", "M m {\n    x: nope\n}\n", "nope", (2, 8, 2, 12), None),
    ("reference-in-expression", "M m {\n    App app { }\n    n: app * 2\n}\n", "app",
     (3, 8, 3, 11), (2, 5, 2, 8)),
    ("repeated-attribute", "M m {\n    a: 1\n    a: 2\n}\n", "a", (3, 5, 3, 6), (2, 5, 2, 6)),
    ("profile-missing-description", "Profile p {\n    application: A a { }\n}\n", "",
     (1, 1, 1, 8), None),
    ("profile-description-not-string",
     'Profile p {\n    description: 1\n    application: A a { }\n}\n', "", (1, 1, 1, 8), None),
    ("profile-missing-application", 'Profile p {\n    description: "d"\n}\n', "",
     (1, 1, 1, 8), None),
    ("application-not-object", 'Profile p {\n    description: "d"\n    application: 1\n}\n',
     "application", (3, 5, 3, 16), None),
    ("include-children", 'M m {\n    Include i {\n        path: "x"\n        C c { }\n    }\n}\n',
     "", (2, 5, 2, 12), None),
    ("include-missing-path", "M m {\n    Include i { values: 1 }\n}\n", "", (2, 5, 2, 12), None),
    ("include-extra-attribute", 'M m {\n    Include i { path: "x"  other: 1 }\n}\n', "",
     (2, 5, 2, 12), None),
    # A dotted class name is the span of an object's problem as a whole.
    ("repeated-id", "M m {\n    A x { }\n    B.c x { }\n}\n", "x", (3, 5, 3, 8), (2, 5, 2, 6)),
    ("value-missing-id", "M m {\n    Value { value: 1 }\n}\n", "", (2, 5, 2, 10), None),
    ("missing-value", "M m {\n    Value v { }\n}\n", "v", (2, 5, 2, 10), None),
]  # fmt: skip


def problem_records(source: str) -> list[_tools.ProblemRecord]:
    found = _tools.id_problems(source)
    assert found is not None
    return found or _tools.validation_problems(profileparser.Profile(source))


@pytest.mark.parametrize(
    "code, source, name, span, related", RECORDS, ids=[c[0] for c in RECORDS]
)
def test_problem_records(
    code: str,
    source: str,
    name: str,
    span: tuple[int, int, int, int],
    related: tuple[int, int, int, int] | None,
) -> None:
    [record] = problem_records(source)
    assert (record.code, record.name, record.span, record.related) == (code, name, span, related)
    # The byte range is the span's, and the message the library's line for it.
    assert record.end - record.begin == span[3] - span[1]
    assert [(record.span[0], record.span[1], record.message)] == library_problems(source)


def test_records_keep_the_order_and_texts_of_the_library_error() -> None:
    # A name unresolved in arithmetic is two records at one place, as two lines of the error.
    source = 'M m {\n    n: nope * 2\n    a: 1\n    a: "${nope}"\n}\n'
    records = problem_records(source)
    assert [r.code for r in records] == [
        "repeated-attribute",
        "unresolved-reference",
        "reference-in-expression",
        "unresolved-reference",
    ]
    assert [(r.span[0], r.span[1], r.message) for r in records] == library_problems(source)
    # Names the predicate accepts are no problem.
    profile = profileparser.Profile(source)
    assert [r.code for r in _tools.validation_problems(profile, lambda name: True)] == [
        "repeated-attribute"
    ]


@pytest.mark.parametrize("source, expected", [("M m {\n", None), ("M m { }\n", [])])
def test_id_problems_of_text_that_does_not_parse_or_has_none(
    source: str, expected: list[object] | None
) -> None:
    assert _tools.id_problems(source) == expected


DUPLICATE = "d: {k: 1, k: 2}"
IGNORE_KEY = "# profileparser: ignore[duplicate-key]"

# (name, source, [(line, code, message)]): what suppression comments silence, and the warnings
# about those that silence nothing.
SUPPRESSIONS = [
    ("a code silences its warning on the line", f"M m {{\n    {DUPLICATE}  {IGNORE_KEY}\n}}\n", []),
    ("without codes, every warning on the line",
     f"M m {{\n    {DUPLICATE}  # profileparser: ignore\n}}\n", []),
    ("after //, with blanks", f"M m {{\n    {DUPLICATE} //profileparser:ignore[ duplicate-key ]\n}}\n",
     []),
    ("another code silences nothing", f"M m {{\n    {DUPLICATE}  # profileparser: ignore[json-tag-attribute]\n}}\n",
     [(2, "duplicate-key", "Dictionary key 'k' is given more than once"),
      (2, "unused-suppression", "Suppression of 'json-tag-attribute' silences nothing on its line")]),
    ("only the codes that silence nothing are named",
     f"M m {{\n    {DUPLICATE}  # profileparser: ignore[duplicate-key, json-tag-attribute]\n}}\n",
     [(2, "unused-suppression", "Suppression of 'json-tag-attribute' silences nothing on its line")]),
    ("a line without warnings", "M m {\n    x: 1  # profileparser: ignore\n}\n",
     [(2, "unused-suppression", "Suppression silences no warning on its line")]),
    ("a comment on the line before silences nothing", f"M m {{\n    {IGNORE_KEY}\n    {DUPLICATE}\n}}\n",
     [(2, "unused-suppression", "Suppression of 'duplicate-key' silences nothing on its line"),
      (3, "duplicate-key", "Dictionary key 'k' is given more than once")]),
    ("an unknown code", f"M m {{\n    {DUPLICATE}  # profileparser: ignore[duplicate-kye]\n}}\n",
     [(2, "duplicate-key", "Dictionary key 'k' is given more than once"),
      (2, "unused-suppression", "Suppression names 'duplicate-kye', which is no warning code")]),
    ("empty brackets", f"M m {{\n    {DUPLICATE}  # profileparser: ignore[ ]\n}}\n",
     [(2, "duplicate-key", "Dictionary key 'k' is given more than once"),
      (2, "unused-suppression", "Suppression names no code: it silences nothing")]),
    ("an error code is no warning code", "M m {\n    x: 1  # profileparser: ignore[syntax-error]\n}\n",
     [(2, "unused-suppression", "Suppression names 'syntax-error', which is no warning code")]),
    ("a string is no comment", f'M m {{\n    d: {{k: 1, k: "{IGNORE_KEY}"}}\n}}\n',
     [(2, "duplicate-key", "Dictionary key 'k' is given more than once")]),
    ("other comments are no suppressions", f"M m {{\n    {DUPLICATE}  # profileparser ignores this\n}}\n",
     [(2, "duplicate-key", "Dictionary key 'k' is given more than once")]),
    # A lone CR ends a line for the grammar, though positions do not count it: all is on line 1.
    ("CR line ends", f"M m {{\r    {DUPLICATE}  {IGNORE_KEY}\r    x: 1  # profileparser: ignore\r}}\r",
     [(1, "unused-suppression", "Suppression silences no warning on its line")]),
    ("CR LF line ends", f"M m {{\r\n    x: 1  {IGNORE_KEY}\r\n    {DUPLICATE}  {IGNORE_KEY}\r\n}}\r\n",
     [(2, "unused-suppression", "Suppression of 'duplicate-key' silences nothing on its line")]),
    # Errors are not silenced; warnings still are where validation fails.
    ("an error stays", f"M m {{\n    x: nope  # profileparser: ignore\n    {DUPLICATE}  {IGNORE_KEY}\n}}\n",
     [(2, "validation-error", "Unresolved reference: nope"),
      (2, "unused-suppression", "Suppression silences no warning on its line")]),
    # Without warnings to silence, a file that does not parse has its suppressions unjudged.
    ("a file that does not parse", f"M m {{\n    {DUPLICATE}  # profileparser: ignore[nothing]\n    x: [1\n}}\n",
     [(4, "syntax-error", "unexpected }, missing closing braces for set (missing_set_braces)")]),
    ("a file with an id error", f"M m {{\n    A a {{ }}  {IGNORE_KEY}\n    B a {{ }}\n}}\n",
     [(3, "id-error", "Object id 'a' was declared multiple times")]),
]  # fmt: skip


@pytest.mark.parametrize(
    "source, expected", [c[1:] for c in SUPPRESSIONS], ids=[c[0] for c in SUPPRESSIONS]
)
def test_suppressions(source: str, expected: list[tuple[int, str, str]]) -> None:
    assert [(d.line, d.code, d.message) for d in diagnose(source)] == expected


def test_unused_suppressions_are_warnings_like_the_others() -> None:
    source = f"M m {{\n    x: 1  {IGNORE_KEY}\n    {DUPLICATE}  {IGNORE_KEY}\n}}\n"
    [unused] = diagnose(source)
    # It covers the comment, and the settings turn it off.
    assert (unused.line, unused.column, unused.end_line, unused.end_column) == (2, 11, 2, 49)
    assert (unused.severity, unused.hint) == ("warning", "remove it, or name the warning it is for")
    assert diagnose(source, ignore=["unused-suppression"]) == []
    # A warning the settings turn off is still the one its suppression is for.
    assert diagnose(source, ignore=["duplicate-key"]) == [unused]


def test_include_suppressions_are_judged_only_where_includes_are_checked(tmp_path: Path) -> None:
    (tmp_path / "there.profile").write_text("S s { }\n")
    source = 'M m {\n    Include i { path: "there.profile" }  # profileparser: ignore[include-missing]\n}\n'
    assert diagnose(source) == []
    [unused] = diagnose(source, path=tmp_path / "main.profile")
    assert unused.message == "Suppression of 'include-missing' silences nothing on its line"
    missing = source.replace("there", "nowhere")
    assert diagnose(missing, path=tmp_path / "main.profile") == []


def test_a_failed_parse_without_a_syntax_tree_keeps_the_library_line(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    # Only a text too long for the tree's offsets has none: the error is still reported.
    def no_tree(text: str) -> _tools.SyntaxTree:
        raise ValueError("text too long")

    monkeypatch.setattr(diagnose_module, "syntax_tree", no_tree)
    source = "M m {\n    x: [1\n}\n"
    [found] = diagnose(source)
    assert [(found.line, found.column, found.message)] == library_problems(source)
    assert (found.code, found.end_line, found.end_column) == ("syntax-error", 3, 1)
