"""Formatting a whole document with the formatter.

The edit replaces only the lines between the first and the last that change, so that an
editor keeps its marks and folds in the rest.
"""

from __future__ import annotations

import re

from lsprotocol.types import TextEdit

from .. import ProfileError, format_text
from .document import Document

_LINES = re.compile(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+")


def formatting_edits(document: Document, encoding: str, line_length: int) -> list[TextEdit]:
    """The edits that format the document at `line_length` columns; none when it is
    formatted or does not parse."""
    if document.undecodable is not None:
        return []
    try:
        formatted = format_text(document.text, line_length=line_length)
    except ProfileError:
        return []
    if formatted == document.text:
        return []
    old = _LINES.findall(document.text)
    new = _LINES.findall(formatted)
    head = 0
    while head < min(len(old), len(new)) and old[head] == new[head]:
        head += 1
    tail = 0
    while tail < min(len(old), len(new)) - head and old[-1 - tail] == new[-1 - tail]:
        tail += 1
    start = sum(len(line) for line in old[:head])
    end = len(document.text) - sum(len(line) for line in old[len(old) - tail :])
    replacement = "".join(new[head : len(new) - tail])
    return [TextEdit(range=document.range(start, end, encoding), new_text=replacement)]
