"""The outline of a document: objects with their class and id, attributes, declared values."""

from __future__ import annotations

import bisect

from lsprotocol.types import DocumentSymbol, SymbolKind

from .. import AttributeNode, ListNode, ObjectNode, Value
from .document import Document
from .lexer import Kind

_DETAIL_WIDTH = 60


def _one_line(text: str) -> str:
    text = " ".join(text.split())
    return text if len(text) <= _DETAIL_WIDTH else text[: _DETAIL_WIDTH - 1] + "…"


class _Outline:
    def __init__(self, document: Document, encoding: str) -> None:
        self.document = document
        self.encoding = encoding
        self.ids = [t for t in document.tokens.tokens if t.kind is Kind.ID]
        self.id_starts = [t.start for t in self.ids]

    def object(self, obj: ObjectNode) -> DocumentSymbol:
        start, end = self.document.span(obj.source_info)
        selection = (start, start + len(obj.classname))
        if obj.id:
            i = bisect.bisect_left(self.id_starts, start)
            if i < len(self.ids) and self.ids[i].text == obj.id:
                selection = (self.ids[i].start, self.ids[i].end)
        detail = ""
        attributes = obj.attributes
        classname = obj.classname
        if classname == "Value":
            value = next((a for a in attributes if a.name == "value"), None)
            if value is not None:
                detail = _one_line(self.document.span_text(value.value_source_info))
                # The value is the symbol's detail; its attribute would only repeat it.
                attributes = [a for a in attributes if a is not value]
        else:
            lines = obj.docstring.lines
            if lines:
                detail = _one_line(lines[0])
        items = [self.object(child) for child in obj.children]
        items += [self.attribute(a) for a in attributes]
        items.sort(key=lambda s: (s.range.start.line, s.range.start.character))
        return DocumentSymbol(
            name=f"{classname} {obj.id}" if obj.id else classname,
            kind=SymbolKind.Constant if classname == "Value" else SymbolKind.Object,
            range=self.document.range(start, end, self.encoding),
            selection_range=self.document.range(*selection, self.encoding),
            detail=detail or None,
            children=items,
        )

    def attribute(self, attribute: AttributeNode) -> DocumentSymbol:
        start, end = self.document.span(attribute.source_info)
        return DocumentSymbol(
            name=attribute.name,
            kind=SymbolKind.Property,
            range=self.document.range(start, end, self.encoding),
            selection_range=self.document.range(start, start + len(attribute.name), self.encoding),
            detail=_one_line(self.document.span_text(attribute.value_source_info)),
            children=[self.object(obj) for obj in _objects(attribute.value)],
        )


def _objects(value: Value) -> list[ObjectNode]:
    if isinstance(value, ObjectNode):
        return [value]
    if isinstance(value, ListNode):
        return [obj for item in value.items for obj in _objects(item)]
    return []


def document_symbols(document: Document, encoding: str) -> list[DocumentSymbol]:
    """The outline, empty while the text does not parse."""
    if document.profile is None:
        return []
    return [_Outline(document, encoding).object(document.profile.root())]
