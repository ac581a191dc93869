"""One version of a document and what the server reads from it, each worked out on first use.

A version's text never changes, so nothing here is ever recomputed; an edit makes a new
`Document`.
"""

from __future__ import annotations

import re
from collections.abc import Iterator
from functools import cached_property

from lsprotocol.types import Position, Range

from .. import (
    AttributeNode,
    DictNode,
    ListNode,
    NumericExpressionNode,
    ObjectNode,
    Profile,
    ProfileError,
    SourceInfo,
    Value,
)
from .._tools import SyntaxTree, syntax_tree
from .lexer import Tokens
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
    def tokens(self) -> Tokens:
        return Tokens(self.text)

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

    def span(self, info: SourceInfo) -> tuple[int, int]:
        """A node's span as code point offsets."""
        return (
            self.index.offset_of_byte(info.offset),
            self.index.offset_of_byte(info.offset + info.length),
        )

    def span_text(self, info: SourceInfo) -> str:
        start, end = self.span(info)
        return self.text[start:end]

    def position(self, offset: int, encoding: str) -> Position:
        return self.index.position_at(offset, encoding)

    def offset(self, position: Position, encoding: str) -> int:
        return self.index.offset_at(position, encoding)

    def range(self, start: int, end: int, encoding: str) -> Range:
        return Range(self.position(start, encoding), self.position(end, encoding))

    @cached_property
    def arithmetic(self) -> list[tuple[int, int, Arithmetic]]:
        return arithmetic(self)

    @cached_property
    def objects(self) -> dict[str, ObjectNode]:
        """Each id with the object that declares it, first in the library's own walk."""
        found: dict[str, ObjectNode] = {}
        if self.profile is not None:
            for obj in declared_objects(self.profile.root()):
                if obj.id and obj.id not in found:
                    found[obj.id] = obj
        return found

    @cached_property
    def value_attributes(self) -> dict[str, AttributeNode]:
        """Each declared value's id with its `value` attribute."""
        found: dict[str, AttributeNode] = {}
        for obj in declared_objects(self.profile.root() if self.profile else None):
            if obj.classname == "Value" and obj.id and obj.id not in found:
                attribute = next((a for a in obj.attributes if a.name == "value"), None)
                if attribute is not None:
                    found[obj.id] = attribute
        return found


def declared_objects(root: ObjectNode | None) -> Iterator[ObjectNode]:
    """The objects whose ids count, in the order the library records them: an object, its
    children, then objects in its attribute values and lists (not in dictionaries)."""
    stack: list[ObjectNode] = [root] if root is not None else []
    while stack:
        obj = stack.pop()
        yield obj
        later: list[ObjectNode] = list(obj.children)
        for attribute in obj.attributes:
            later += _objects_in(attribute.value)
        stack += reversed(later)


def _objects_in(value: Value) -> list[ObjectNode]:
    if isinstance(value, ObjectNode):
        return [value]
    if isinstance(value, ListNode):
        return [obj for item in value.items for obj in _objects_in(item)]
    return []


_NUMBER = re.compile(r"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))?")

# Arithmetic as written: a symbolic expression, or the number the parser computed from it.
Arithmetic = NumericExpressionNode | int | float


def arithmetic(document: Document) -> list[tuple[int, int, Arithmetic]]:
    """The byte spans of all arithmetic of the tree, in text order (they never overlap):
    symbolic expressions anywhere, and attribute values that were computed while parsing."""
    found: list[tuple[int, int, Arithmetic]] = []
    if document.profile is None:
        return found
    values: list[Value] = [document.profile.root()]
    while values:
        value = values.pop()
        if isinstance(value, NumericExpressionNode):
            info = value.source_info
            found.append((info.offset, info.offset + info.length, value))
        elif isinstance(value, ObjectNode):
            values += value.children
            for attribute in value.attributes:
                number = attribute.value
                if isinstance(number, (int, float)) and not isinstance(number, bool):
                    info = attribute.value_source_info
                    if not _NUMBER.fullmatch(document.span_text(info)):
                        found.append((info.offset, info.offset + info.length, number))
                else:
                    values.append(number)
        elif isinstance(value, ListNode):
            values += value.items
        elif isinstance(value, DictNode):
            values += [item.value for item in value.items]
    found.sort(key=lambda span: span[0])
    return found
