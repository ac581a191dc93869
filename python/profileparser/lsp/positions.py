"""Positions in a document, in every way they are counted.

The server holds a document as a Python string, so its own unit is the code point offset.
The library counts byte offsets (spans) and, for lines and columns, code points on lines
ended by a line feed alone. The protocol counts lines ended by CR LF, LF or CR, and characters
in the encoding agreed with the client: UTF-16 code units unless it chose UTF-8 or UTF-32.
`TextIndex` converts between all of them; positions outside the text are clamped into it.
"""

from __future__ import annotations

import bisect
import itertools
import re

from lsprotocol.types import Position

UTF8 = "utf-8"
UTF16 = "utf-16"
UTF32 = "utf-32"

_LINE_BREAK = re.compile(r"\r\n|\r|\n")
_LINE_FEED = re.compile("\n")
# Characters that take more than one unit: in UTF-8 all but ASCII and the lone surrogates
# (each stands for one byte), in UTF-16 those outside the Basic Multilingual Plane.
_WIDE = {
    UTF8: re.compile("[^\x00-\x7f\ud800-\udfff]"),
    UTF16: re.compile("[\U00010000-\U0010ffff]"),
}


def _units(ch: str, encoding: str) -> int:
    """How many units of the encoding one code point takes."""
    code = ord(ch)
    if encoding == UTF16:
        return 2 if code > 0xFFFF else 1
    if encoding == UTF8:
        if 0xD800 <= code <= 0xDFFF:
            return 1  # a lone surrogate stands for one byte that was not UTF-8
        return 1 if code < 0x80 else 2 if code < 0x800 else 3 if code < 0x10000 else 4
    return 1


def width(text: str, encoding: str) -> int:
    """Length of the text in units of the encoding."""
    if encoding == UTF32 or text.isascii():
        return len(text)
    return sum(_units(ch, encoding) for ch in text)


class _Units:
    """The characters of a text that take more than one unit of an encoding, so that code
    point offsets and offsets in units convert by bisection."""

    def __init__(self, text: str, encoding: str) -> None:
        self.offsets = [m.start() for m in _WIDE[encoding].finditer(text)]
        added = [_units(text[offset], encoding) - 1 for offset in self.offsets]
        # The units added by the wide characters up to and including each.
        self.added = list(itertools.accumulate(added))
        # Where each wide character starts, in units.
        self.starts = [o + a - n for o, a, n in zip(self.offsets, self.added, added)]

    def unit_of(self, offset: int) -> int:
        """The offset in units of a code point offset."""
        i = bisect.bisect_left(self.offsets, offset)
        return offset + (self.added[i - 1] if i > 0 else 0)

    def offset_of(self, unit: int) -> int:
        """The code point offset of an offset in units; inside a character, its start."""
        k = bisect.bisect_right(self.starts, unit) - 1  # the last wide character from here
        if k < 0:
            return unit
        if unit < self.offsets[k] + self.added[k] + 1:
            return self.offsets[k]
        return unit - self.added[k]


class TextIndex:
    """Line starts and multi-unit characters of one text, for converting positions."""

    def __init__(self, text: str) -> None:
        self.text = text
        self._ascii = text.isascii()
        # Protocol lines: each break is CR LF, LF or CR.
        self._line_starts = [0] + [m.end() for m in _LINE_BREAK.finditer(text)]
        self._lf_starts: list[int] | None = None
        self._units: dict[str, _Units] = {}

    def _in(self, encoding: str) -> _Units:
        found = self._units.get(encoding)
        if found is None:
            found = self._units[encoding] = _Units(self.text, encoding)
        return found

    @property
    def line_count(self) -> int:
        return len(self._line_starts)

    def line_start(self, line: int) -> int:
        return self._line_starts[line]

    def line_end(self, line: int) -> int:
        """Offset just past the line's last character, before its line break."""
        if line + 1 < len(self._line_starts):
            end = self._line_starts[line + 1] - 1
            if self.text[end] == "\n" and end > 0 and self.text[end - 1] == "\r":
                end -= 1
            return max(end, self._line_starts[line])
        return len(self.text)

    # Protocol positions.

    def offset_at(self, position: Position, encoding: str) -> int:
        """The code point offset of a protocol position, clamped into the text."""
        if position.line < 0:
            return 0
        if position.line >= len(self._line_starts):
            return len(self.text)
        start = self.line_start(position.line)
        end = self.line_end(position.line)
        if encoding == UTF32 or self.text.isascii():
            return min(start + max(position.character, 0), end)
        units = self._in(encoding)
        offset = units.offset_of(units.unit_of(start) + max(position.character, 0))
        return min(offset, end)

    def position_at(self, offset: int, encoding: str) -> Position:
        """The protocol position of a code point offset, clamped into the text."""
        line, character = self.line_character(offset, encoding)
        return Position(line=line, character=character)

    def line_character(self, offset: int, encoding: str) -> tuple[int, int]:
        """`position_at` as a plain pair, for callers that convert many offsets."""
        offset = min(max(offset, 0), len(self.text))
        line = bisect.bisect_right(self._line_starts, offset) - 1
        start = self._line_starts[line]
        if 0 < offset < len(self.text) and self.text[offset - 1] == "\r":
            if self.text[offset] == "\n":  # between CR and LF: the end of the line
                offset -= 1
        if self._ascii or encoding == UTF32:
            return line, offset - start
        units = self._in(encoding)
        return line, units.unit_of(offset) - units.unit_of(start)

    # The library's positions.

    def offset_of_byte(self, byte: int) -> int:
        """The code point offset of a byte offset into the UTF-8 text."""
        return byte if self._ascii else self._in(UTF8).offset_of(byte)

    def byte_of_offset(self, offset: int) -> int:
        """The UTF-8 byte offset of a code point offset."""
        return offset if self._ascii else self._in(UTF8).unit_of(offset)

    def offset_of_line_column(self, line: int, column: int) -> int:
        """The code point offset of a library position: lines ended by a line feed alone,
        columns counting code points, both from 1. Clamped into the text."""
        if self._lf_starts is None:
            self._lf_starts = [0] + [m.end() for m in _LINE_FEED.finditer(self.text)]
        if line < 1:
            return 0
        if line > len(self._lf_starts):
            return len(self.text)
        start = self._lf_starts[line - 1]
        end = self._lf_starts[line] - 1 if line < len(self._lf_starts) else len(self.text)
        return min(start + max(column - 1, 0), end)
