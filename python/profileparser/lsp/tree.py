"""What the features built on the syntax tree share: a node's span in the server's offsets and
its lines."""

from __future__ import annotations

from .._tools import SyntaxNode, SyntaxTree
from .document import Document
from .positions import UTF32

#: Nodes that hold nothing but blanks and line breaks.
BLANK = frozenset({"Whitespace", "EndOfLine", "EndOfFile"})


def inside(node: SyntaxNode, kind: str) -> bool:
    """Whether a node of the kind holds the node (the node itself left out)."""
    parent = node.parent
    while parent is not None:
        if parent.kind == kind:
            return True
        parent = parent.parent
    return False


def tree_of(document: Document) -> SyntaxTree | None:
    """The document's syntax tree; None for text that holds bytes that were not UTF-8, which
    the library cannot be given."""
    return None if document.undecodable is not None else document.syntax


def span(document: Document, begin: int, end: int) -> tuple[int, int]:
    """Code point offsets of a byte range of the tree."""
    index = document.index
    return index.offset_of_byte(begin), index.offset_of_byte(end)


def line_of(document: Document, byte: int) -> int:
    """The protocol line (from 0) that holds a byte offset of the tree."""
    return document.index.line_character(document.index.offset_of_byte(byte), UTF32)[0]

