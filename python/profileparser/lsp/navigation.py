"""Names across a document: where an id is declared, where it is used, and renaming it.

A name is an object's id where a head declares it (not inside a dictionary, where ids declare
nothing), or a reference: a bare value, a name in arithmetic or a `${name}` placeholder. The
syntax tree says which, so navigation keeps working while the text is being edited and does
not parse.
"""

from __future__ import annotations

from typing import NamedTuple

from .._tools import SyntaxNode, names, reads_as_reference
from .document import Document
from .tree import inside


class Name(NamedTuple):
    declares: bool  # an object head's id, not a use
    start: int  # code point offsets into the text
    end: int
    text: str


class RenameError(Exception):
    """A rename that is refused; the text says why."""


def _is_name(node: SyntaxNode) -> bool:
    parent = node.parent
    if node.kind != "Identifier" or parent is None:
        return False
    return parent.kind == "Reference" or (
        parent.kind == "ObjectHead" and not inside(parent, "Dict")
    )


def identifier_at(document: Document, offset: int) -> SyntaxNode | None:
    """The identifier that holds the offset, or that ends right at it (a cursor just after a
    name stands on that name)."""
    if document.undecodable is not None:
        return None
    byte = document.index.byte_of_offset(offset)
    tree = document.syntax
    for at in (byte, byte - 1):
        if at < 0:
            continue
        node = tree.node_at(at)
        if node.kind == "Identifier" and node.begin <= at < node.end:
            return node
    return None


def name_at(document: Document, offset: int) -> Name | None:
    node = identifier_at(document, offset)
    if node is None or not _is_name(node):
        return None
    parent = node.parent
    return _name(document, parent is not None and parent.kind == "ObjectHead", node.begin, node.end)


def _name(document: Document, declares: bool, begin: int, end: int) -> Name:
    index = document.index
    start, stop = index.offset_of_byte(begin), index.offset_of_byte(end)
    return Name(declares, start, stop, document.text[start:stop])


def uses(document: Document, name: str) -> list[Name]:
    """Every declaration and use of the name, in text order."""
    found = names(document.syntax, name)
    return [_name(document, kind == "declared-id", begin, end) for kind, begin, end in found]


def definitions(document: Document, offset: int) -> list[Name]:
    """The heads that declare the name at the offset (more than one only in a profile that
    declares an id twice)."""
    name = name_at(document, offset)
    if name is None:
        return []
    return [n for n in uses(document, name.text) if n.declares]


def references(document: Document, offset: int, include_declaration: bool) -> list[Name]:
    name = name_at(document, offset)
    if name is None:
        return []
    return [n for n in uses(document, name.text) if include_declaration or not n.declares]


def rename(document: Document, offset: int, new_name: str) -> list[tuple[int, int]]:
    """The spans to replace by the new name, or RenameError."""
    name = name_at(document, offset)
    if name is None:
        raise RenameError("No id here: place the cursor on an id or on a name that uses one")
    if not reads_as_reference(new_name):
        raise RenameError(
            f"'{new_name}' would not read back as a reference to it: use ASCII letters, digits "
            "and _, not starting with a digit, true or false"
        )
    if new_name == name.text:
        return []
    taken = uses(document, new_name)
    if taken:
        first = next((n for n in taken if n.declares), taken[0])
        where = document.index.position_at(first.start, "utf-32")
        what = "declared" if first.declares else "used"
        raise RenameError(
            f"'{new_name}' is already {what} in this profile "
            f"(line {where.line + 1}, column {where.character + 1})"
        )
    return [(n.start, n.end) for n in uses(document, name.text)]
