"""One version of a document and what the server reads from it, each worked out on first use.

A version's text never changes, so nothing here is ever recomputed; an edit makes a new
`Document`.
"""

from __future__ import annotations

import re
from functools import cached_property
from typing import NamedTuple

from lsprotocol.types import Position, Range

from .. import Profile, ProfileError
from .._tools import Evaluation, SyntaxTree, declarations, syntax_tree
from .positions import TextIndex

# Lone surrogates stand for bytes that were not UTF-8 (see the server's reader).
_NOT_UNICODE = re.compile("[\ud800-\udfff]")


class Document:
    def __init__(self, uri: str, text: str, version: int | None = None) -> None:
        self.uri = uri
        self.text = text
        self.version = version

    @cached_property
    def index(self) -> TextIndex:
        return TextIndex(self.text)

    @cached_property
    def undecodable(self) -> int | None:
        """The offset of the first character that stands for a byte that was not UTF-8."""
        m = _NOT_UNICODE.search(self.text)
        return m.start() if m else None

    @cached_property
    def profile(self) -> Profile | None:
        """The parsed profile, or None when the text does not parse."""
        if self.undecodable is not None:
            return None
        try:
            return Profile(self.text)
        except ProfileError:
            return None

    @cached_property
    def syntax(self) -> SyntaxTree:
        """The lossless syntax tree, which exists for any text (but for undecodable bytes,
        which a `str` to the library cannot carry: check `undecodable` first)."""
        return syntax_tree(self.text)

    @cached_property
    def source(self) -> bytes:
        """The text as the library sees it: UTF-8, spans count its bytes."""
        return self.text.encode("utf-8", "surrogateescape")

    def position(self, offset: int, encoding: str) -> Position:
        return self.index.position_at(offset, encoding)

    def offset(self, position: Position, encoding: str) -> int:
        return self.index.offset_at(position, encoding)

    def range(self, start: int, end: int, encoding: str) -> Range:
        return Range(self.position(start, encoding), self.position(end, encoding))

    @cached_property
    def evaluation(self) -> Evaluation | None:
        """Values as the evaluated JSON writes them; None when the text does not parse, where
        there is no evaluation to show."""
        return None if self.profile is None else Evaluation(self.profile)

    @cached_property
    def declarations(self) -> dict[str, Declaration]:
        """Each declared id with the first head that declares it, from the syntax tree."""
        found: dict[str, Declaration] = {}
        if self.undecodable is None:
            for name, classname, begin, end in declarations(self.syntax):
                found.setdefault(name, Declaration(name, classname, begin, end))
        return found


class Declaration(NamedTuple):
    id: str
    classname: str
    begin: int  # the id's bytes
    end: int
