"""Declared ids offered where a name may be written: in arithmetic only the ids of values,
as a bare value or in a `${}` placeholder the id of any object."""

from __future__ import annotations

from dataclasses import dataclass

from .document import Document
from .lexer import Kind, Token

_OPENERS = {")": "(", "]": "[", "}": "{"}


@dataclass(frozen=True)
class Candidate:
    name: str
    classname: str


@dataclass(frozen=True)
class Completions:
    start: int  # the part of a name already typed, replaced by the choice
    end: int
    candidates: list[Candidate]


def _enclosing(tokens: list[Token]) -> str:
    """The bracket that the end of the token list stands inside, if any."""
    depth = 0
    for token in reversed(tokens):
        if token.kind is not Kind.PUNCTUATION:
            continue
        if token.text in _OPENERS:
            depth += 1
        elif token.text in "([{":
            if depth == 0:
                return token.text
            depth -= 1
    return ""


def _context(document: Document, offset: int) -> tuple[str, int]:
    """Which names fit at the offset ("values", "ids" or "") and where the typed part starts."""
    before = document.tokens.before(offset)
    start = offset
    if before:
        last = before[-1]
        if last.kind in (Kind.REFERENCE, Kind.PLACEHOLDER, Kind.KEYWORD) and offset <= last.end:
            start = last.start
            before = before[:-1]
        elif last.end > offset:  # inside a comment, a string or a number
            return "", start
    code = [t for t in before if t.kind not in (Kind.COMMENT, Kind.DOC_COMMENT)]
    if not code:
        return "", start
    previous = code[-1]
    if previous.kind is Kind.PLACEHOLDER_MARK and previous.text == "${":
        return "ids", start
    if previous.kind is Kind.OPERATOR or (
        previous.kind is Kind.PUNCTUATION and previous.text == "("
    ):
        return "values", start
    if previous.kind is Kind.PUNCTUATION and previous.text in (":", "["):
        return "ids", start
    if previous.kind is Kind.PUNCTUATION and previous.text == ",":
        return ("ids" if _enclosing(code) == "[" else ""), start
    return "", start


def completions(document: Document, offset: int) -> Completions:
    kind, start = _context(document, offset)
    seen: set[str] = set()
    candidates = []
    for token in document.tokens.declarations():
        if token.text in seen or (kind == "values" and token.classname != "Value"):
            continue
        if kind:
            seen.add(token.text)
            candidates.append(Candidate(token.text, token.classname))
    return Completions(start, offset, candidates)
