"""The problems of a document as protocol diagnostics.

`profileparser.diagnose` is the one place where problems are found; this module only moves
them into the protocol's shape: ranges in the agreed encoding, a range that covers at least
the token at a problem's position, the hint as related information.
"""

from __future__ import annotations

from collections.abc import Iterable
from urllib.parse import unquote, urlparse

from lsprotocol.types import (
    Diagnostic,
    DiagnosticRelatedInformation,
    DiagnosticSeverity,
    Location,
)

from .. import diagnose
from .document import Document
from .lexer import line_tokens
from .positions import UTF32

SOURCE = "profileparser"

_SEVERITY = {"error": DiagnosticSeverity.Error, "warning": DiagnosticSeverity.Warning}


def path_of(uri: str) -> str | None:
    """The file system path of a file: URI (includes are found relative to it)."""
    parsed = urlparse(uri)
    return unquote(parsed.path) if parsed.scheme == "file" else None


def _widened(document: Document, start: int, end: int) -> tuple[int, int]:
    """A point widened to the token there, or to one character, so that it can be seen.
    Only the point's line is read, so that a big document costs no more than a small one."""
    if end > start:
        return start, end
    index = document.index
    line = index.line_character(start, UTF32)[0]
    line_start = index.line_start(line)
    for token in line_tokens(document.text[line_start : index.line_end(line)]):
        if token.start <= start - line_start < token.end:
            return line_start + token.start, line_start + token.end
    if start < len(document.text) and document.text[start] not in "\r\n":
        return start, start + 1
    return start, end


def document_diagnostics(
    document: Document, encoding: str, allowed: Iterable[str] = (), ignore: Iterable[str] = ()
) -> list[Diagnostic]:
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
    found = diagnose(
        document.text, allowed=frozenset(allowed), path=path_of(document.uri), ignore=ignore
    )
    out: list[Diagnostic] = []
    for problem in found:
        index = document.index
        start = index.offset_of_line_column(problem.line, problem.column)
        end = index.offset_of_line_column(problem.end_line, problem.end_column)
        start, end = _widened(document, start, max(start, end))
        where = document.range(start, end, encoding)
        related = None
        if problem.hint:
            related = [
                DiagnosticRelatedInformation(
                    location=Location(uri=document.uri, range=where), message=problem.hint
                )
            ]
        out.append(
            Diagnostic(
                range=where,
                message=problem.message,
                severity=_SEVERITY.get(problem.severity, DiagnosticSeverity.Error),
                code=problem.code,
                source=SOURCE,
                related_information=related,
            )
        )
    return out
