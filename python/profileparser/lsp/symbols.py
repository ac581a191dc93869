"""The outline of a document: objects with their class and id, attributes, declared values.

The library reads it from the syntax tree, so it holds everything around the breaks of text
that does not parse yet, and gives it with the protocol's ranges in one pass.
"""

from __future__ import annotations

from lsprotocol.types import DocumentSymbol, Position, Range, SymbolKind

from .._tools import outline
from .document import Document

_KINDS = {
    "object": SymbolKind.Object,
    "value": SymbolKind.Constant,
    "attribute": SymbolKind.Property,
}


def _range(span: tuple[int, int, int, int]) -> Range:
    line, character, end_line, end_character = span
    return Range(Position(line, character), Position(end_line, end_character))


def document_symbols(document: Document, encoding: str) -> list[DocumentSymbol]:
    """The outline: every object the syntax tree holds, on broken text too."""
    if document.undecodable is not None:
        return []
    # The children of each symbol by its index, filled as the preorder comes to them.
    children: list[list[DocumentSymbol]] = []
    top: list[DocumentSymbol] = []
    for kind, name, detail, whole, selected, parent in outline(document.syntax, encoding):
        children.append([])
        (top if parent < 0 else children[parent]).append(
            DocumentSymbol(
                name=name,
                kind=_KINDS[kind],
                range=_range(whole),
                selection_range=_range(selected),
                detail=detail if detail or kind == "attribute" else None,
                children=children[-1],
            )
        )
    return top
