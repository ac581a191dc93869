"""Positions in a document, in every way they are counted, through the library's line index.

The server holds a document as a Python string, so its own unit is the code point offset.
The library counts byte offsets (spans) and, for lines and columns, code points on lines
ended by a line feed alone. The protocol counts lines ended by CR LF, LF or CR, and characters
in the encoding agreed with the client: UTF-16 code units unless it chose UTF-8 or UTF-32.
`TextIndex` converts between all of them; positions outside the text are clamped into it.
"""

from __future__ import annotations

import re

from lsprotocol.types import Position

from .._tools import LineIndex

UTF8 = "utf-8"
UTF16 = "utf-16"
UTF32 = "utf-32"

_SURROGATE = re.compile("[\ud800-\udfff]")


def _utf8(text: str) -> bytes:
    """The text as the index counts it. A lone surrogate (most stand for a byte that was not
    UTF-8, see the server's reader) becomes '?': one byte and one character in every encoding,
    as it is, and never part of a character with its neighbours."""
    try:
        return text.encode("utf-8")
    except UnicodeEncodeError:
        return _SURROGATE.sub("?", text).encode("utf-8")


class TextIndex:
    """The line index of one text, in code point offsets."""

    def __init__(self, text: str) -> None:
        self.text = text
        self._lines = LineIndex(_utf8(text))

    def line_start(self, line: int) -> int:
        """Offset of the start of a protocol line."""
        return self.offset_of_byte(self._lines.protocol_offset(line, 0, UTF8))

    # Protocol positions.

    def offset_at(self, position: Position, encoding: str) -> int:
        """The code point offset of a protocol position, clamped into the text."""
        if position.line < 0:
            return 0
        return self.offset_of_byte(
            self._lines.protocol_offset(position.line, max(position.character, 0), encoding)
        )

    def position_at(self, offset: int, encoding: str) -> Position:
        """The protocol position of a code point offset, clamped into the text."""
        line, character = self.line_character(offset, encoding)
        return Position(line=line, character=character)

    def line_character(self, offset: int, encoding: str) -> tuple[int, int]:
        """`position_at` as a plain pair, for callers that convert many offsets."""
        return self._lines.protocol_position(self.byte_of_offset(offset), encoding)

    # The library's positions.

    def offset_of_byte(self, byte: int) -> int:
        """The code point offset of a byte offset into the UTF-8 text."""
        return self._lines.units(max(byte, 0), UTF32)

    def byte_of_offset(self, offset: int) -> int:
        """The UTF-8 byte offset of a code point offset."""
        return self._lines.offset_after(max(offset, 0), UTF32)

    def offset_of_line_column(self, line: int, column: int) -> int:
        """The code point offset of a library position: lines ended by a line feed alone,
        columns counting code points, both from 1. Clamped into the text."""
        if line < 1:
            return 0
        start = self.offset_of_byte(self._lines.offset(line - 1, 0))
        end = self.offset_of_byte(self._lines.offset(line - 1, len(self.text) * 4))
        return min(start + max(column - 1, 0), end)
