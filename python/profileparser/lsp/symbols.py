"""The outline of a document: objects with their class and id, attributes, declared values.

It is read from the syntax tree, so it holds everything around the breaks of text that does
not parse yet.
"""

from __future__ import annotations

from lsprotocol.types import DocumentSymbol, Range, SymbolKind

from .._tools import SyntaxNode
from .document import Document

_DETAIL_WIDTH = 60


def _one_line(text: str) -> str:
    text = " ".join(text.split())
    return text if len(text) <= _DETAIL_WIDTH else text[: _DETAIL_WIDTH - 1] + "…"


class _Outline:
    def __init__(self, document: Document, encoding: str) -> None:
        self.document = document
        self.encoding = encoding

    def range(self, begin: int, end: int) -> Range:
        index = self.document.index
        start, stop = index.offset_of_byte(begin), index.offset_of_byte(end)
        return self.document.range(start, stop, self.encoding)

    def object(self, obj: SyntaxNode) -> DocumentSymbol:
        head = obj.child("ObjectHead")
        classname = head.child("ClassName") if head else None
        name_node = head.child("Identifier") if head else None
        name = classname.text if classname else ""
        selected = name_node or classname or obj
        items = [node for node in obj.children if node.kind == "ObjectItem"]
        members = [node.children[0] for node in items if node.children]
        detail = ""
        if name == "Value":
            value = next((m for m in members if _attribute_name(m) == "value"), None)
            if value is not None:
                detail = _one_line(_value_text(value))
                # The value is the symbol's detail; its attribute would only repeat it.
                members = [m for m in members if m != value]
        else:
            docstring = obj.child("DocString")
            comments = docstring.descendants("Comment") if docstring else []
            if comments:
                detail = _one_line(_comment_text(comments[0]))
        children = [
            self.object(m) if m.kind == "Object" else self.attribute(m)
            for m in members
            if m.kind in ("Object", "Attribute")
        ]
        return DocumentSymbol(
            name=f"{name} {name_node.text}" if name_node else name,
            kind=SymbolKind.Constant if name == "Value" else SymbolKind.Object,
            range=self.range(obj.begin, obj.end),
            selection_range=self.range(selected.begin, selected.end),
            detail=detail or None,
            children=children,
        )

    def attribute(self, attribute: SyntaxNode) -> DocumentSymbol:
        name = attribute.child("Identifier")
        assert name is not None  # the grammar's Attribute starts with it
        value = attribute.child("AttrValue")
        return DocumentSymbol(
            name=name.text,
            kind=SymbolKind.Property,
            range=self.range(attribute.begin, attribute.end),
            selection_range=self.range(name.begin, name.end),
            detail=_one_line(value.text) if value else "",
            children=[self.object(obj) for obj in _objects(value)],
        )


def _attribute_name(node: SyntaxNode) -> str | None:
    name = node.child("Identifier") if node.kind == "Attribute" else None
    return name.text if name else None


def _value_text(attribute: SyntaxNode) -> str:
    value = attribute.child("AttrValue")
    return value.text if value else ""


def _comment_text(comment: SyntaxNode) -> str:
    """A comment's text without its marker, as the library keeps a docstring's lines."""
    text = comment.text
    return text[2:] if text.startswith("//") else text[1:]


def _objects(value: SyntaxNode | None) -> list[SyntaxNode]:
    """The objects of an attribute value: the value itself, or in a list, at any depth (not
    in dictionaries)."""
    found: list[SyntaxNode] = []
    todo = [value] if value is not None else []
    while todo:
        node = todo.pop()
        if node.kind == "Object":
            found.append(node)
        elif node.kind in ("AttrValue", "Value", "List"):
            todo += reversed(node.children)
    return found


def document_symbols(document: Document, encoding: str) -> list[DocumentSymbol]:
    """The outline: every object the syntax tree holds, on broken text too."""
    if document.undecodable is not None:
        return []
    outline = _Outline(document, encoding)
    return [outline.object(obj) for obj in document.syntax.root.children if obj.kind == "Object"]
