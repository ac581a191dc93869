"""The outline on text that does not parse, and requests on long lines of non-ASCII text."""

from __future__ import annotations

import signal
from collections.abc import Iterator
from types import FrameType

import pytest

pytest.importorskip("lsprotocol", reason="lsprotocol is not installed")

from lsp_helpers import offset_of, units  # noqa: E402
from lsprotocol.converters import get_converter  # noqa: E402
from lsprotocol.types import DocumentSymbol  # noqa: E402

from profileparser.lsp.document import Document  # noqa: E402
from profileparser.lsp.semantic_tokens import semantic_tokens  # noqa: E402
from profileparser.lsp.symbols import document_symbols  # noqa: E402

ENCODINGS = ["utf-8", "utf-16", "utf-32"]


def document_outline(document: Document, encoding: str) -> list[DocumentSymbol]:
    """The outline as the client reads it."""
    converter = get_converter()
    return [converter.structure(s, DocumentSymbol) for s in document_symbols(document, encoding)]


def outline(symbol: DocumentSymbol) -> object:
    return (
        symbol.name,
        symbol.kind.name,
        symbol.detail,
        [outline(s) for s in symbol.children or []],
    )


def symbols(symbol: DocumentSymbol) -> Iterator[DocumentSymbol]:
    yield symbol
    for child in symbol.children or []:
        yield from symbols(child)


# Each break keeps what is around it; the strings before the names hold characters of two to
# four UTF-8 bytes, so that every encoding counts other columns than the code points.
BROKEN = {
    "unclosed list": (
        'Plant p {\n    a: [1, "é😀"\n    Value v { value: 3 }\n    b: "x"\n}\n',
        ("Plant p", "Object", None, [
            ("a", "Property", '[1, "é😀"', []),
            ("Value v", "Constant", "3", []),
            ("b", "Property", '"x"', []),
        ]),
    ),
    "unclosed string": (
        'Plant p {\n    a: "open 😀\n    Pump q { rate: 2 }\n    b: 2\n}\n',
        ("Plant p", "Object", None, [
            ("a", "Property", '"open 😀', []),
            ("Pump q", "Object", None, [("rate", "Property", "2", [])]),
            ("b", "Property", "2", []),
        ]),
    ),
    "missing brace at the end": (
        'Plant p {\n    # Größe\n    a: "é"\n    Pump q { rate: [Die d { x: 1 }] }\n',
        ("Plant p", "Object", "Größe", [
            ("a", "Property", '"é"', []),
            ("Pump q", "Object", None, [
                ("rate", "Property", "[Die d { x: 1 }]", [
                    ("Die d", "Object", None, [("x", "Property", "1", [])]),
                ]),
            ]),
        ]),
    ),
    "junk between attributes": (
        'Plant p {\n    a: "𝄞"\n    ?? %% ]\n    b: 2\n}\n',
        ("Plant p", "Object", None, [
            ("a", "Property", '"𝄞"', []),
            ("b", "Property", "2", []),
        ]),
    ),
}  # fmt: skip


@pytest.mark.parametrize("encoding", ENCODINGS)
@pytest.mark.parametrize("case", BROKEN)
def test_the_outline_keeps_what_is_around_a_break(case: str, encoding: str) -> None:
    text, expected = BROKEN[case]
    [root] = document_outline(Document("file:///broken.profile", text), encoding)
    assert outline(root) == expected
    for symbol in symbols(root):
        selected = symbol.selection_range
        start = offset_of(text, selected.start, encoding)
        assert text[start : offset_of(text, selected.end, encoding)] == symbol.name.split()[-1]
        begin = offset_of(text, symbol.range.start, encoding)
        assert text[begin:].startswith(symbol.name.split()[0])


@pytest.mark.parametrize("case", BROKEN)
def test_the_tokens_keep_what_is_around_a_break(case: str) -> None:
    text, _ = BROKEN[case]
    data = semantic_tokens(Document("file:///broken.profile", text), "utf-32")
    lines = text.splitlines()
    line = column = 0
    found = []
    for i in range(0, len(data), 5):
        line += data[i]
        column = data[i + 1] if data[i] else column + data[i + 1]
        found.append(lines[line][column : column + data[i + 2]])
    assert found[:2] == ["Plant", "p"]
    if "\n    b: " in text:  # the last attribute, after the break, with its value
        assert found[-2] == "b" and found[-1] == lines[-2].split(": ")[1]


class _TooSlow(Exception):
    pass


def _too_slow(signum: int, frame: FrameType | None) -> None:
    raise _TooSlow


@pytest.mark.parametrize("encoding", ENCODINGS)
def test_a_long_line_of_non_ascii_text_takes_linear_time(encoding: str) -> None:
    # 200 KB on one line: converting positions by walking the line would take minutes.
    items = " ".join(f'k{i}: "é"' for i in range(20000))
    text = f"Root r {{ {items} }}\n"
    last = text.rindex("k19999")
    previous = signal.signal(signal.SIGALRM, _too_slow)
    signal.alarm(30)
    try:
        document = Document("file:///long.profile", text)
        [root] = document_outline(document, encoding)
        tokens = semantic_tokens(document, encoding)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)
    column = units(text[:last], encoding)
    attribute = (root.children or [])[-1]
    assert (attribute.name, attribute.selection_range.start.character) == ("k19999", column)
    # Each token's start counts from the previous one's; the last two are `k19999` and "é".
    assert sum(tokens[1:-5:5]) == column
