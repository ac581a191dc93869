"""Names across a document: where an id is declared, where it is used, and renaming it.

A name is an object's id where a head declares it, a bare reference, a name in arithmetic or
a `${name}` placeholder; all of them come from the lexical reading, so navigation keeps
working while the text is being edited and does not parse.
"""

from __future__ import annotations

import re

from .document import Document
from .lexer import NAMES, Kind, Token

_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_KEYWORDS = frozenset({"true", "false"})

Span = tuple[int, int]


class RenameError(Exception):
    """A rename that is refused; the text says why."""


def name_at(document: Document, offset: int) -> Token | None:
    token = document.tokens.at(offset)
    return token if token is not None and token.kind in NAMES else None


def definitions(document: Document, offset: int) -> list[Token]:
    """The heads that declare the name at the offset (more than one only in a profile that
    declares an id twice)."""
    token = name_at(document, offset)
    if token is None:
        return []
    return [t for t in document.tokens.names(token.text) if t.kind is Kind.ID]


def references(document: Document, offset: int, include_declaration: bool) -> list[Token]:
    token = name_at(document, offset)
    if token is None:
        return []
    return [
        t for t in document.tokens.names(token.text) if include_declaration or t.kind is not Kind.ID
    ]


def rename(document: Document, offset: int, new_name: str) -> list[Span]:
    """The spans to replace by the new name, or RenameError."""
    token = name_at(document, offset)
    if token is None:
        raise RenameError("No id here: place the cursor on an id or on a name that uses one")
    if not _IDENTIFIER.fullmatch(new_name):
        raise RenameError(
            f"'{new_name}' is not an identifier: use ASCII letters, digits and _, "
            "not starting with a digit"
        )
    if new_name in _KEYWORDS:
        raise RenameError(f"'{new_name}' is a keyword: a name cannot be {new_name}")
    if new_name == token.text:
        return []
    taken = document.tokens.names(new_name)
    if taken:
        first = next((t for t in taken if t.kind is Kind.ID), taken[0])
        where = document.index.position_at(first.start, "utf-32")
        what = "declared" if first.kind is Kind.ID else "used"
        raise RenameError(
            f"'{new_name}' is already {what} in this profile "
            f"(line {where.line + 1}, column {where.character + 1})"
        )
    return [(t.start, t.end) for t in document.tokens.names(token.text)]
