"""The problems of a document as protocol diagnostics.

`profileparser.diagnose` is the one place where problems are found; this module only moves
them into the protocol's shape: ranges in the agreed encoding, a range that covers at least
the token at a problem's position, the plain sentence as the message, the hint as related
information at the place the problem concerns.
"""

from __future__ import annotations

import os
import stat
from collections.abc import Iterable, Sequence
from urllib.parse import unquote, urlparse

from lsprotocol.types import (
    Diagnostic,
    DiagnosticRelatedInformation,
    DiagnosticSeverity,
    Location,
    Range,
)

from .. import _tools, diagnose
from .._tools import SyntaxNode
from .document import Document

SOURCE = "profileparser"

_SEVERITY = {"error": DiagnosticSeverity.Error, "warning": DiagnosticSeverity.Warning}

# Leaves a point is widened to: names, keywords, comments, punctuation and signs.
_WIDENED = frozenset({"Identifier", "Boolean", "Comment", "Token", "SumOp", "MulOp", "Sign"})
_NUMBER_PARTS = frozenset({"Integer", "Float", "FloatDot", "FloatExp"})

#: The largest included file that the check of includes reads.
MAX_INCLUDE_BYTES = 8 * 1024 * 1024


def path_of(uri: str) -> str | None:
    """The file system path of a file: URI (includes are found relative to it)."""
    parsed = urlparse(uri)
    return unquote(parsed.path) if parsed.scheme == "file" else None


def include_targets(document: Document) -> list[str]:
    """The paths of the files the document includes, as the check of includes looks for
    them (relative to the document's own file)."""
    path = path_of(document.uri)
    if path is None or document.profile is None:
        return []
    directory = os.path.dirname(path)
    found = _tools.include_paths(document.profile)
    return [os.path.join(directory, included) for included, _ in found]


def may_read(target: str, roots: Sequence[str]) -> bool:
    """Whether the check of includes may look at a file: it lies under one of the roots and
    is a regular file of at most MAX_INCLUDE_BYTES, or does not exist."""
    real = os.path.realpath(target)
    if not any(_inside(real, os.path.realpath(root)) for root in roots):
        return False
    try:
        found = os.stat(real)
    except FileNotFoundError:
        return True
    except OSError:
        return False
    return stat.S_ISREG(found.st_mode) and found.st_size <= MAX_INCLUDE_BYTES


def _inside(path: str, root: str) -> bool:
    return os.path.commonpath([path, root]) == root


def _widened(document: Document, start: int, end: int) -> tuple[int, int]:
    """A point widened to the word, number, string or sign of the syntax tree there, or to
    one character, so that it can be seen."""
    if end > start:
        return start, end
    index = document.index
    if document.undecodable is None:
        byte = index.byte_of_offset(start)
        node = _widest(document.syntax.node_at(byte))
        if node is not None and node.begin <= byte < node.end:
            return index.offset_of_byte(node.begin), index.offset_of_byte(node.end)
    if start < len(document.text) and document.text[start] not in "\r\n":
        return start, start + 1
    return start, end


def _widest(node: SyntaxNode) -> SyntaxNode | None:
    """The whole of what the leaf is part of, if anything the grammar read."""
    parent = node.parent
    if parent is not None and parent.kind in ("String", "TemplateString"):
        return parent  # the string as written, an unclosed one to its line's end
    number = node
    while number.parent is not None and number.parent.kind in _NUMBER_PARTS:
        number = number.parent
    if number.parent is not None and number.parent.kind == "Operand":
        return number.parent
    if parent is not None and parent.kind == "Error":
        return None  # text the grammar could not read
    return node if node.kind in _WIDENED else None


def document_diagnostics(
    document: Document,
    encoding: str,
    allowed: Iterable[str] = (),
    includes: bool = False,
    ignore: Iterable[str] = (),
) -> list[Diagnostic]:
    """The diagnostics of a document, but for the warnings `ignore` turns off; `includes`
    checks the files it includes, which reads them."""
    if document.undecodable is not None:
        offset = document.undecodable
        byte = ord(document.text[offset]) & 0xFF
        return [
            Diagnostic(
                range=document.range(offset, offset + 1, encoding),
                message=f"The file is not UTF-8 text: byte 0x{byte:02X} is not valid here; "
                "nothing else is checked until it is",
                severity=DiagnosticSeverity.Error,
                code="not-utf8",
                source=SOURCE,
            )
        ]
    path = path_of(document.uri) if includes else None
    found = diagnose(document.text, allowed=frozenset(allowed), path=path, ignore=ignore)
    out: list[Diagnostic] = []
    for problem in found:
        where = _range(
            document, encoding, problem.line, problem.column, problem.end_line, problem.end_column
        )
        related = None
        if problem.hint or problem.related:
            there, note = where, problem.hint
            if problem.related:
                line, column, what = problem.related
                there = _range(document, encoding, line, column, line, column)
                note = note or what
            related = [
                DiagnosticRelatedInformation(
                    location=Location(uri=document.uri, range=there), message=note or ""
                )
            ]
        out.append(
            Diagnostic(
                range=where,
                message=problem.title,
                severity=_SEVERITY.get(problem.severity, DiagnosticSeverity.Error),
                code=problem.code,
                source=SOURCE,
                related_information=related,
            )
        )
    return out


def _range(
    document: Document, encoding: str, line: int, column: int, end_line: int, end_column: int
) -> Range:
    """The protocol range of a library range (lines and columns from 1), widened to be seen."""
    index = document.index
    start = index.offset_of_line_column(line, column)
    end = index.offset_of_line_column(end_line, end_column)
    return document.range(*_widened(document, start, max(start, end)), encoding)
