"""The lossless syntax tree as Python sees it: `profileparser._tools.syntax_tree`."""

from __future__ import annotations

import pytest
from cli_helpers import EXAMPLE_PROFILES

from profileparser import ProfileError, parse
from profileparser._tools import LineIndex, SyntaxNode, syntax_tree


def leaves(node: SyntaxNode) -> list[SyntaxNode]:
    """The leaves under `node`, in order, walked without recursion."""
    out: list[SyntaxNode] = []
    todo = [node]
    while todo:
        n = todo.pop()
        kids = n.children
        if kids:
            todo.extend(reversed(kids))
        else:
            out.append(n)
    return out


@pytest.mark.parametrize(
    "text",
    [
        "",
        "R { a: 1 }",
        'R {\n  # doc\n  a: [1, "s\u00e9"]\n  C c { b: ${x} }\n}\n',
        'R {\n  a: [1, 2\n  b: "x\n  c: "${y\n ]\n',
        "}}}{{{",
        "R { a: \U0001f600 }",
    ],
)
def test_the_leaves_are_the_text(text: str) -> None:
    tree = syntax_tree(text)
    assert "".join(leaf.text for leaf in leaves(tree.root)) == text
    assert tree.root.kind == "Document"
    assert tree.root.parent is None


def test_example_files_parse_without_errors() -> None:
    for path in EXAMPLE_PROFILES:
        text = path.read_text(encoding="utf-8")
        tree = syntax_tree(text)
        assert tree.errors == [], path
        assert "".join(leaf.text for leaf in leaves(tree.root)) == text


def test_errors_carry_the_parse_error_first() -> None:
    text = 'R {\n  a: [1, 2\n  b: "x\n}\n'
    tree = syntax_tree(text)
    with pytest.raises(ProfileError) as raised:
        parse(text)
    first_line = str(raised.value).splitlines()[1]
    first = tree.errors[0]
    line, column = tree.lines.position(first.begin)
    assert first_line == f"{line + 1}:{column + 1} {first.message}"
    assert [e.code for e in tree.errors] == ["missing-closing-bracket", "missing-closing-quote"]
    assert syntax_tree("R { a: 1 }").errors == []


def child(node: SyntaxNode | None, kind: str) -> SyntaxNode:
    """The child of `kind`, which the test expects to be there."""
    assert node is not None
    found = node.child(kind)
    assert found is not None, kind
    return found


def test_nodes_answer_what_the_tools_ask() -> None:
    text = "# top\nRoot r {\n  a: 1  // why\n  Child { b: x }\n}\n"
    tree = syntax_tree(text)
    root = tree.root
    assert [c.text for c in root.descendants("Comment")] == ["# top", "// why"]
    heads = root.descendants("ObjectHead")
    assert [child(h, "ClassName").text for h in heads] == ["Root", "Child"]
    assert [h.child("Identifier") is None for h in heads] == [False, True]
    assert child(heads[0], "Identifier").text == "r"
    key = child(root.descendants("Attribute")[0], "Identifier")
    assert (key.text, key.begin, key.end) == ("a", text.index("a:"), text.index("a:") + 1)
    node = tree.node_at(text.index("x }"))
    assert node.kind == "Identifier"
    assert node.parent is not None and node.parent.kind == "Reference"
    assert tree.node_at(text.index("x }")) == node
    assert len({node, tree.node_at(text.index("x }"))}) == 1
    # A node compares with anything, as Python objects do: unequal to what is no node.
    assert node != root and node != None and node != "x"  # noqa: E711
    with pytest.raises(ValueError):
        root.child("NoSuchKind")


@pytest.mark.parametrize(
    ("text", "offset", "code_points", "utf16"),
    [
        ("ab\ncd", 4, (1, 1), (1, 1)),
        ("\u00e9\u20ac\U0001f600x", 9, (0, 3), (0, 4)),
        ("a\n\U0001f600\U0001f600", 10, (1, 2), (1, 4)),
        ("abc", 99, (0, 3), (0, 3)),
    ],
)
def test_line_index_converts_both_ways(
    text: str, offset: int, code_points: tuple[int, int], utf16: tuple[int, int]
) -> None:
    lines = syntax_tree(text).lines
    assert lines.position(offset) == code_points
    assert lines.position(offset, utf16=True) == utf16
    clamped = min(offset, len(text.encode()))
    assert lines.offset(*code_points) == clamped
    assert lines.offset(*utf16, utf16=True) == clamped


@pytest.mark.parametrize(
    "encoding, position", [("utf-8", (2, 6)), ("utf-16", (2, 3)), ("utf-32", (2, 2))]
)
def test_line_index_counts_protocol_positions(encoding: str, position: tuple[int, int]) -> None:
    # Lines end at CR, LF or CR LF; the offset is after "\u00e9\U0001f600" on the third line.
    text = "a\rA {}\r\n\u00e9\U0001f600x\n"
    offset = len("a\rA {}\r\n\u00e9\U0001f600".encode())
    for lines in (syntax_tree(text).lines, LineIndex(text.encode())):
        assert lines.protocol_position(offset, encoding) == position
        assert lines.protocol_offset(*position, encoding) == offset
        assert lines.units(offset, encoding) == len("a\rA {}\r\n") + position[1]
        assert lines.offset_after(lines.units(offset, encoding), encoding) == offset
    with pytest.raises(ValueError, match="utf-7"):
        LineIndex(b"").protocol_position(0, "utf-7")
