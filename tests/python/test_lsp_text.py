"""The language server's reading of text without a client: position conversions against the
codecs, and the names read from the syntax tree against the names the parser finds."""

from __future__ import annotations

import itertools

import pytest

pytest.importorskip("lsprotocol", reason="lsprotocol is not installed")

from cli_helpers import EXAMPLE_PROFILES  # noqa: E402
from conftest import SAMPLE  # noqa: E402
from lsp_helpers import offset_of, position_at  # noqa: E402

from profileparser import (  # noqa: E402
    DictNode,
    ListNode,
    NumericExpressionNode,
    ObjectNode,
    ReferenceNode,
    StringExpressionNode,
    Value,
    parse,
)
from profileparser.lsp.document import Document  # noqa: E402
from profileparser.lsp.navigation import uses  # noqa: E402
from profileparser.lsp.positions import TextIndex  # noqa: E402

ENCODINGS = ["utf-8", "utf-16", "utf-32"]

# Every text of up to four characters from line breaks of every convention, characters that
# Python but not the protocol takes for line breaks, and characters of one to four UTF-8 bytes
# (the last two outside the Basic Multilingual Plane).
ALPHABET = "a\t\r\n\x0c\u2028é€😀𝄞"
TEXTS = ["".join(chars) for n in range(5) for chars in itertools.product(ALPHABET, repeat=n)]


def test_code_point_and_byte_offsets_convert_both_ways() -> None:
    for text in TEXTS:
        index = TextIndex(text)
        for offset in range(len(text) + 1):
            byte = len(text[:offset].encode())
            assert index.byte_of_offset(offset) == byte, (text, offset)
            assert index.offset_of_byte(byte) == offset, (text, offset)


@pytest.mark.parametrize("encoding", ENCODINGS)
def test_protocol_positions_convert_both_ways(encoding: str) -> None:
    for text in TEXTS:
        index = TextIndex(text)
        for offset in range(len(text) + 1):
            if text[offset - 1 : offset + 1] == "\r\n":
                continue  # between CR and LF: no position of its own
            position = index.position_at(offset, encoding)
            assert position == position_at(text, offset, encoding), (text, offset)
            assert index.offset_at(position, encoding) == offset, (text, offset)
            assert offset_of(text, position, encoding) == offset, (text, offset)


@pytest.mark.parametrize(
    "text, line, character, expected",
    [
        ("ab\r\ncd", 0, 99, 2),  # past the end of a line: its end, before the break
        ("ab\r\ncd", 7, 0, 6),  # past the last line: the end of the text
        ("a😀b", 0, 2, 1),  # inside a surrogate pair (UTF-16): the character's start
    ],
)
def test_positions_outside_the_text_are_clamped(
    text: str, line: int, character: int, expected: int
) -> None:
    from lsprotocol.types import Position

    assert TextIndex(text).offset_at(Position(line=line, character=character), "utf-16") == expected


@pytest.mark.parametrize("encoding", ENCODINGS)
def test_lone_surrogates_count_one_unit_each(encoding: str) -> None:
    # Bytes that were not UTF-8 come as lone surrogates, one each, and two of them stay two
    # characters even where their bytes would make one.
    from lsprotocol.types import Position

    text = "\udcc3\udca9\r\n\ud800\u00e9!"
    index = TextIndex(text)
    wide = 2 if encoding == "utf-8" else 1
    cases = [(2, 0, 2), (4, 1, 0), (5, 1, 1), (6, 1, 1 + wide), (7, 1, 2 + wide)]
    for offset, line, character in cases:
        assert index.line_character(offset, encoding) == (line, character), offset
        assert index.offset_at(Position(line=line, character=character), encoding) == offset
    assert [index.byte_of_offset(offset) for offset in range(8)] == [0, 1, 2, 3, 4, 5, 7, 8]
    assert [index.offset_of_byte(byte) for byte in range(9)] == [0, 1, 2, 3, 4, 5, 5, 6, 7]


def test_library_line_and_column() -> None:
    # The library counts lines by line feeds only, columns in code points.
    for text in TEXTS:
        index = TextIndex(text)
        lines = text.split("\n")
        for line in range(1, len(lines) + 2):
            for column in range(1, 7):
                if line <= len(lines):
                    start = sum(len(x) + 1 for x in lines[: line - 1])
                    expected = start + min(column - 1, len(lines[line - 1]))
                else:
                    expected = len(text)
                assert index.offset_of_line_column(line, column) == expected, (text, line, column)


def _references(value: Value) -> list[ReferenceNode]:
    """Every reference the tree holds under a value, dictionaries included."""
    if isinstance(value, ReferenceNode):
        return [value]
    if isinstance(value, NumericExpressionNode):
        return list(value.references)
    if isinstance(value, StringExpressionNode):
        return [f for f in value.fragments if isinstance(f, ReferenceNode)]
    if isinstance(value, ObjectNode):
        found = [r for child in value.children for r in _references(child)]
        return found + [r for a in value.attributes for r in _references(a.value)]
    if isinstance(value, ListNode):
        return [r for item in value.items for r in _references(item)]
    if isinstance(value, DictNode):
        return [r for item in value.items for r in _references(item.value)]
    return []


def _ids(obj: Value) -> list[str]:
    if isinstance(obj, ObjectNode):
        found = [obj.id] if obj.id else []
        found += [i for child in obj.children for i in _ids(child)]
        return found + [i for a in obj.attributes for i in _ids(a.value)]
    if isinstance(obj, ListNode):
        return [i for item in obj.items for i in _ids(item)]
    return []  # objects in dictionaries declare nothing


TRICKY = """\
Machine m { # doc
    // more doc
    a: x
    Child c { }
    b: y
    Next n { }
    list: [p.Q q { }, ( z ), -w, "${ v }${u}"]
    dict: { k: t, "k2": Obj o { v: [s, Deep d { }] } }
    flag: true
    sum: x + y * (z - 1)
}
"""


@pytest.mark.parametrize(
    "text",
    [SAMPLE, TRICKY, *(p.read_text() for p in EXAMPLE_PROFILES)],
    ids=["sample", "tricky", *(p.name for p in EXAMPLE_PROFILES)],
)
def test_names_of_the_syntax_tree_are_the_names_of_the_parse(text: str) -> None:
    document = Document("file:///t.profile", text)
    root = parse(text).root()
    expected = sorted(
        (document.index.offset_of_byte(r.source_info.offset), r.reference)
        for r in _references(root)
    )
    found = [n for name in {r for _, r in expected} | set(_ids(root)) for n in uses(document, name)]
    assert sorted((n.start, n.text) for n in found if not n.declares) == expected
    assert sorted(n.text for n in found if n.declares) == sorted(_ids(root))
    assert sorted(document.declarations) == sorted(set(_ids(root)))
