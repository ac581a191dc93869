"""Selection ranges from the syntax tree: from the token at a position out through the nodes
around it (value, attribute, object, ... the whole document), each step a larger span."""

from __future__ import annotations

from collections.abc import Sequence

from lsprotocol.types import Position, SelectionRange

from .._tools import SyntaxNode, SyntaxTree
from .document import Document
from .tree import BLANK, span, tree_of


def selection_ranges(
    document: Document, positions: Sequence[Position], encoding: str
) -> list[SelectionRange]:
    """One selection range per position, as the protocol asks: innermost first, each parent
    larger than its child; an empty range at the position where there is nothing."""
    tree = tree_of(document)
    out = []
    for position in positions:
        offset = document.offset(position, encoding)
        selected: SelectionRange | None = None
        for start, end in reversed([] if tree is None else _spans(document, tree, offset)):
            selected = SelectionRange(range=document.range(start, end, encoding), parent=selected)
        out.append(selected or SelectionRange(range=document.range(offset, offset, encoding)))
    return out


def _spans(document: Document, tree: SyntaxTree, offset: int) -> list[tuple[int, int]]:
    """The spans of the node at the offset and of the nodes around it, innermost first, each
    larger than the one before; blanks and the runs of blanks and comments between items are
    no step of their own."""
    byte = document.index.byte_of_offset(offset)
    node = tree.node_at(byte)
    if node.kind in BLANK and byte > 0:
        # Just past a name, with a blank or line break after it: the name is meant.
        before = tree.node_at(byte - 1)
        if before.kind not in BLANK and before.end == byte:
            node = before
    found: list[tuple[int, int]] = []
    here: SyntaxNode | None = node
    while here is not None:
        size = here.end - here.begin
        step = here.kind not in BLANK and here.kind != "S"
        if step and size > 0 and (not found or size > found[-1][1] - found[-1][0]):
            found.append((here.begin, here.end))
        here = here.parent
    return [span(document, begin, end) for begin, end in found]
