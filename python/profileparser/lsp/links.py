"""Document links from the syntax tree: the path of each Include object, when it is a plain
string, links to the file it names, found relative to the document's own directory (as the
check of includes finds it). Include objects in broken text link too, as long as their path
string is whole."""

from __future__ import annotations

import os
from pathlib import Path

from lsprotocol.types import DocumentLink

from .._tools import SyntaxNode
from .diagnostics import path_of
from .document import Document
from .tree import span, tree_of


def document_links(document: Document, encoding: str) -> list[DocumentLink]:
    tree = tree_of(document)
    path = path_of(document.uri)
    if tree is None or path is None:
        return []
    directory = os.path.dirname(path)
    out = []
    for obj in tree.root.descendants("Object"):
        text = _include_path(obj)
        if text is None or not text.text:
            continue
        target = Path(directory, text.text)
        start, end = span(document, text.begin, text.end)
        out.append(
            DocumentLink(range=document.range(start, end, encoding), target=target.as_uri())
        )
    return out


def _include_path(obj: SyntaxNode) -> SyntaxNode | None:
    """The text of an Include object's path between its quotes, when the first `path` of the
    object is a closed plain string (not a template, which names no one file)."""
    head = obj.child("ObjectHead")
    classname = head.child("ClassName") if head else None
    if classname is None or classname.text != "Include":
        return None
    for item in obj.children:
        attribute = item.child("Attribute") if item.kind == "ObjectItem" else None
        name = attribute.child("Identifier") if attribute else None
        if attribute is None or name is None or name.text != "path":
            continue
        value = attribute.child("AttrValue")
        value = value.child("Value") if value else None
        string = value.child("StringExpr") if value else None
        string = string.child("String") if string else None
        if string is None:
            return None
        quotes = [child for child in string.children if child.kind == "Token"]
        if len(quotes) != 2:  # not closed
            return None
        return string.child("SCHAR")
    return None
