"""The outline of a document: objects with their class and id, attributes, declared values.

The library reads it from the syntax tree, so it holds everything around the breaks of text
that does not parse yet, and builds it in the protocol's JSON form with the ranges from one
pass: a big outline is neither made of nor converted through the protocol library's objects.
"""

from __future__ import annotations

from lsprotocol.types import SymbolKind

from .._tools import outline
from .document import Document
from .encoded import Encoded

_KINDS = (SymbolKind.Object.value, SymbolKind.Constant.value, SymbolKind.Property.value)


def document_symbols(document: Document, encoding: str) -> Encoded:
    """The outline: every object the syntax tree holds, on broken text too, as the protocol's
    DocumentSymbol objects in JSON form."""
    if document.undecodable is not None:
        return Encoded()
    return Encoded(outline(document.syntax, encoding, _KINDS))
