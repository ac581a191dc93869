"""`to_source`, `to_json_ast` and `to_updated_source` through the Python face."""

import collections.abc
import enum
import io
import json
import math

import pytest

import _profileparser as pp
import profileparser
from conftest import SAMPLE

# Strings with characters that JSON must escape; the profile language takes them as written.
AWKWARD = (
    'A {\n  path: "C:\\dir\\file"\n  tabbed: "a\tb"\n  x: w * (2 + w)\n  Value w { value: 3 }\n}'
)


def test_to_source_gives_text_that_parses_again(profile):
    text = profile.to_source()
    assert type(text) is str
    assert pp.parse(text).values().keys() == profile.values().keys()


@pytest.mark.parametrize(
    "call",
    [
        lambda p: p.to_json_ast(),
        lambda p: p.to_json_ast(True),
        lambda p: p.to_json_ast(eval_expressions=True),
    ],
    ids=["default", "positional", "keyword"],
)
def test_json_default_evaluates_expressions(profile, call):
    assert call(profile) == profile.to_json_ast(True)
    assert call(profile) != profile.to_json_ast(False)


def test_json_evaluation_flag_by_keyword(profile):
    assert profile.to_json_ast(eval_expressions=False) == profile.to_json_ast(False)


@pytest.mark.parametrize("source", [SAMPLE, AWKWARD], ids=["sample", "escapes"])
@pytest.mark.parametrize("evaluate", [True, False])
def test_json_output_is_valid_json(source, evaluate):
    document = json.loads(pp.parse(source).to_json_ast(evaluate))
    assert document["_type_"] == "object"


def test_json_keeps_strings_exactly():
    document = json.loads(pp.parse(AWKWARD).to_json_ast())
    assert document["path"] == "C:\\dir\\file"
    assert document["tabbed"] == "a\tb"
    assert document["x"] == 15


@pytest.mark.parametrize("flag", [1, 0, None, "yes", 1.0])
def test_json_flag_must_be_a_bool(profile, flag):
    with pytest.raises(TypeError):
        profile.to_json_ast(flag)


class Kind(enum.IntEnum):
    ONE = 1


class Index:
    """An integer-like object that is not an int."""

    def __index__(self):
        return 7


# (new value, its text in the updated source, the value the updated source reads back as)
SUBSTITUTIONS = [
    (True, "true", True),
    (False, "false", False),
    (1, "1", 1),
    (1.0, "1.00000", 1.0),
    (0.123456789, "0.123456789", 0.123456789),
    (2**31, "2147483648", 2**31),
    (2**53 + 1, "9007199254740993", 2**53 + 1),
    (2**63 - 1, "9223372036854775807", 2**63 - 1),
    (-(2**63), "-9223372036854775807 - 1", -(2**63)),
    (-5, "-5", -5),
    ("text", '"text"', "text"),
    ("", '""', ""),
    (Kind.ONE, "1", 1),
    (Index(), "7", 7),
    (2.0**70, "1.1805916207174113e+21", 2.0**70),
]


@pytest.mark.parametrize(
    "new, text, read_back", SUBSTITUTIONS, ids=[repr(s[0]) for s in SUBSTITUTIONS]
)
def test_updated_source_substitutes_each_kind(new, text, read_back):
    source = "A {\n  Value v { value: 0 }\n  other: 1\n}"
    updated = pp.parse(source).to_updated_source({"v": new})
    assert updated == source.replace("value: 0", f"value: {text}")
    value = pp.parse(updated).values()["v"]
    assert type(value) is type(read_back) and value == read_back


@pytest.mark.parametrize(
    "values",
    [
        {"v": 2**63},
        {"v": -(2**63) - 1},
        {"v": 2**70},
        {"v": 2**2000},
        {"v": Kind.ONE, "w": 2**64},
        {"v": None},
        {"v": [1]},
        {"v": b"bytes"},
        {1: 1},
        {("v",): 1},
        [("v", 1)],
        None,
        "v",
    ],
)
def test_updated_source_refuses_unconvertible_arguments(values):
    profile = pp.parse("A {\n  Value v { value: 0 }\n  Value w { value: 0 }\n}")
    with pytest.raises(TypeError):
        profile.to_updated_source(values)


class Settings(collections.abc.Mapping):
    """A mapping that is not a dict."""

    def __init__(self, **items):
        self._items = items

    def __getitem__(self, key):
        return self._items[key]

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)


class BrokenMapping(Settings):
    def items(self):
        raise OSError("no items")


def test_updated_source_takes_any_mapping():
    profile = pp.parse("A {\n  Value v { value: 0 }\n}")
    assert profile.to_updated_source(Settings(v=5)) == "A {\n  Value v { value: 5 }\n}"
    assert profile.to_updated_source(values={"v": 6}) == "A {\n  Value v { value: 6 }\n}"
    assert profile.to_updated_source({}) == profile.to_updated_source(Settings())


def test_updated_source_with_a_failing_mapping_raises_type_error():
    with pytest.raises(TypeError):
        pp.parse("A {\n  Value v { value: 0 }\n}").to_updated_source(BrokenMapping(v=1))


def test_updated_source_keeps_every_other_byte(profile):
    updated = profile.to_updated_source({"width": 800, "title": "crate"})
    assert updated == SAMPLE.replace("value: 640", "value: 800").replace('"box"', '"crate"')
    assert profile.to_updated_source({}) == SAMPLE


# --- bounded output -------------------------------------------------------------------------


def nested_objects(size: int, depth: int) -> str:
    block = "B {" * depth + " x: w " + "}" * depth + "\n"
    return "A {\n Value w { value: 7 }\n" + block * (size // len(block)) + "}\n"


@pytest.mark.parametrize(
    "write",
    [
        lambda t: pp.parse(t).to_json_ast(False),
        lambda t: pp.parse(t).to_json_ast(True),
        lambda t: pp.parse(t).to_source(),
        lambda t: profileparser.format_text(t),
    ],
    ids=["json", "evaluated json", "source", "format_text"],
)
def test_writers_refuse_output_past_the_limit(write):
    # 300 KB nested 150 deep would be written as over 200 MB; the limit is 64 times the text.
    text = nested_objects(300_000, 150)
    limit = 64 * len(text.encode())
    with pytest.raises(RuntimeError, match=f"output passes its limit of {limit} bytes"):
        write(text)
    # The same text nested 3 deep is written in full.
    assert write(nested_objects(300_000, 3))


# --- plain data -----------------------------------------------------------------------------

DATA = """\
A a {
    Value w { value: 2.5 }
    Value n { value: 4 }
    Value t { value: "x\\ty" }
    B { f: w * 2  g: n / 2  h: 1e300  i: 100.0 }
    inf: 1 / 0
    minf: -1 / 0
    ref: nowhere
    expr: nowhere * n
    tpl: "v${n}!"
    items: [w, n, t, [0.5], {k: -0.0, k: 3}]
}
"""


def same_but_floats(data, document):
    """`data` is `document` with every float string of the evaluated JSON read as a float."""
    if isinstance(data, float):
        return type(document) is str and (float(document) == data or data != data)
    if isinstance(data, dict):
        return (
            type(document) is dict
            and list(data) == list(document)
            and all(same_but_floats(data[k], document[k]) for k in data)
        )
    if isinstance(data, list):
        return (
            type(document) is list
            and len(data) == len(document)
            and all(same_but_floats(a, b) for a, b in zip(data, document))
        )
    return type(data) is type(document) and data == document


@pytest.mark.parametrize("source", [SAMPLE, AWKWARD, DATA], ids=["sample", "escapes", "data"])
def test_loads_gives_the_evaluated_json_with_floats(source):
    data = profileparser.loads(source)
    assert same_but_floats(data, json.loads(pp.parse(source).to_json_ast(True)))


def test_loads_values():
    data = profileparser.loads(DATA)
    assert data["_children_"][3] == {
        "_type_": "object", "_class_": "B", "f": 5.0, "g": 2, "h": 1e300, "i": 100.0
    }
    assert data["inf"] == math.inf and data["minf"] == -math.inf
    assert data["ref"] == {"_type_": "reference", "reference": "nowhere"}
    assert data["expr"] == {"_type_": "expression", "value": "nowhere * n"}
    assert data["tpl"] == "v${n}!"
    assert data["items"] == [2.5, 4, "x\\ty", [0.5], {"k": 3}]
    assert math.copysign(1, profileparser.loads("A { k: -0.0 }")["k"]) == -1


def test_load_takes_a_path_or_a_binary_file(tmp_path):
    path = tmp_path / "a.profile"
    path.write_bytes(DATA.encode())
    expected = profileparser.loads(DATA)
    assert profileparser.load(path) == expected
    assert profileparser.load(str(path)) == expected
    with open(path, "rb") as f:
        assert profileparser.load(f) == expected
    with open(path, encoding="utf-8") as f, pytest.raises(TypeError, match="binary mode"):
        profileparser.load(f)


@pytest.mark.parametrize("read", [profileparser.loads, lambda t: profileparser.load(io.BytesIO(t.encode()))])
def test_loads_errors(read):
    with pytest.raises(pp.ProfileError, match="Failed parsing profile"):
        read("A { x: }")
    # Names that double at each level would expand to gigabytes.
    doubling = "A {\n Value a0 { value: [1, 2] }\n" + "".join(
        f" Value a{i} {{ value: [a{i - 1}, a{i - 1}] }}\n" for i in range(1, 30)
    ) + " x: a29\n}\n"
    with pytest.raises(RuntimeError, match="expands reference 'a"):
        read(doubling)
