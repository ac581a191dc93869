"""Inlay hints: the value `json` writes, shown after arithmetic and after names of values."""

from __future__ import annotations

from typing import NamedTuple

from .._tools import SyntaxNode
from .document import Document
from .values import compute, is_literal

# Nodes that can hold a value somewhere inside.
_HOLDERS = frozenset(
    "Document Object ObjectItem Attribute AttrValue Value List Dict KeyVal".split()
)

_WIDTH = 40


class Hint(NamedTuple):
    offset: int  # code point offset the hint stands at
    label: str


def _expressions(node: SyntaxNode, begin: int, end: int) -> list[SyntaxNode]:
    """The values written as arithmetic or names that end inside the byte range."""
    found: list[SyntaxNode] = []
    todo = [node]
    while todo:
        node = todo.pop()
        if node.kind == "Expr":
            if begin < node.end <= end:
                found.append(node)
            continue
        todo += [
            child
            for child in reversed(node.children)
            if child.kind in _HOLDERS or child.kind == "Expr"
            if child.begin < end and child.end > begin
        ]
    return found


def inlay_hints(document: Document, start: int, end: int) -> list[Hint]:
    """The hints between two code point offsets; none on text that does not parse."""
    if document.evaluation is None:
        return []
    index = document.index
    hints = []
    for expr in _expressions(
        document.syntax.root, index.byte_of_offset(start), index.byte_of_offset(end)
    ):
        if is_literal(expr):
            continue
        # A name of anything but a value stays as written and gets no hint.
        computed = compute(document, expr)
        if computed is not None and computed.value is not None:
            label = " ".join(computed.value.split())
            if len(label) > _WIDTH:
                label = label[: _WIDTH - 1] + "…"
            hints.append(Hint(index.offset_of_byte(expr.end), f"= {label}"))
    return hints
