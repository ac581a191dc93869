"""The tokens of a profile, each with what it is, read without parsing.

An editor's text is unfinished most of the time, and the parser gives nothing for a text that
does not parse. Highlighting, completion and the names that navigation follows come from
this lexical reading instead, which goes on past any error. It follows the grammar's own
choices: a dotted name followed by `{`, or by an identifier and `{`, is an object head (class
name and id, also where a value stands); a name followed by `:` names an attribute or a
dictionary key; `true` and `false` are keywords; every other name is a reference.
"""

from __future__ import annotations

import bisect
import enum
import re
from collections.abc import Iterator, Sequence
from typing import NamedTuple


class Kind(enum.Enum):
    CLASS = "class"  # a part of an object's class name
    ID = "id"  # the id an object head declares
    DATA_ID = "data-id"  # the id of an object inside a dictionary, which declares nothing
    PROPERTY = "property"  # an attribute name or a dictionary key
    REFERENCE = "reference"  # a name used as a value or in arithmetic
    PLACEHOLDER = "placeholder"  # a name inside ${ }
    PLACEHOLDER_MARK = "placeholder-mark"  # the ${ and } around it
    KEYWORD = "keyword"  # true, false
    NUMBER = "number"
    STRING = "string"  # literal text of a string, quotes included
    COMMENT = "comment"
    DOC_COMMENT = "doc-comment"  # a comment line of an object's docstring
    OPERATOR = "operator"  # + - * /
    PUNCTUATION = "punctuation"  # { } [ ] ( ) : , .
    ERROR = "error"  # a character the language has no use for


NAMES = frozenset({Kind.ID, Kind.REFERENCE, Kind.PLACEHOLDER})


class Token(NamedTuple):
    kind: Kind
    start: int  # code point offsets into the text
    end: int
    text: str
    classname: str = ""  # for an id: the class name of its object head


# Blanks and line breaks are taken as the lead of the next token, so each match is a token.
_RAW = re.compile(
    r"""
    [ \t\r\n]*
    (?:
      (?P<comment>(?:\#|//)[^\r\n]*)
    | (?P<string>"[^"\r\n]*"?)
    | (?P<number>(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+))?)
    | (?P<name>[A-Za-z_][A-Za-z_0-9]*)
    | (?P<operator>[-+*/])
    | (?P<punctuation>[{}\[\]():,.])
    | (?P<error>.)
    | \Z
    )
    """,
    re.VERBOSE | re.DOTALL,
)
_KINDS = {
    "comment": Kind.COMMENT,
    "number": Kind.NUMBER,
    "name": Kind.REFERENCE,  # classified afterwards
    "operator": Kind.OPERATOR,
    "punctuation": Kind.PUNCTUATION,
    "error": Kind.ERROR,
}
# Inside a string: a placeholder, with or without its closing brace.
_PLACEHOLDER = re.compile(r"\$\{([ \t]*)([A-Za-z_][A-Za-z_0-9]*)?[ \t]*(\})?")
_KEYWORDS = frozenset({"true", "false"})


def _raw_tokens(text: str) -> Iterator[Token]:
    for m in _RAW.finditer(text):
        group = m.lastgroup
        if group is None:
            continue  # blanks at the end
        start, end = m.span(group)
        if group == "string":
            yield from _string_tokens(text[start:end], start)
        else:
            yield Token(_KINDS[group], start, end, text[start:end])


def _string_tokens(literal: str, start: int) -> Iterator[Token]:
    """A string literal as string pieces around its placeholders."""
    piece = 0
    for m in _PLACEHOLDER.finditer(literal):
        if m.start() > piece:
            yield Token(Kind.STRING, start + piece, start + m.start(), literal[piece : m.start()])
        yield Token(Kind.PLACEHOLDER_MARK, start + m.start(), start + m.start() + 2, "${")
        if m.group(2):
            name_start = start + m.start(2)
            yield Token(Kind.PLACEHOLDER, name_start, name_start + len(m.group(2)), m.group(2))
        if m.group(3):
            yield Token(Kind.PLACEHOLDER_MARK, start + m.start(3), start + m.end(3), "}")
        piece = m.end()
    if piece < len(literal):
        yield Token(Kind.STRING, start + piece, start + len(literal), literal[piece:])


def _classify(tokens: list[Token]) -> list[Token]:
    """Gives each name its kind from what follows it, and marks docstring comments."""
    out = list(tokens)
    where = [i for i, t in enumerate(tokens) if t.kind is not Kind.COMMENT]
    code = [tokens[i] for i in where]  # the tokens without comments
    count = len(code)
    # Open brackets: True for a dictionary. Objects in dictionaries are data: the library
    # records no id of theirs, so their heads declare nothing.
    nesting: list[bool] = []
    dictionaries = 0
    k = 0
    while k < count:
        token = code[k]
        if token.kind is not Kind.REFERENCE:
            if token.kind is Kind.PUNCTUATION and token.text in "{[":
                nesting.append(token.text == "{")
                dictionaries += token.text == "{"
            elif token.kind is Kind.PUNCTUATION and token.text in "}]" and nesting:
                dictionaries -= nesting.pop()
            k += 1
            continue
        # A dotted chain written without blanks: a class name if an object head follows.
        last = k
        while last + 2 < count:
            dot, name = code[last + 1], code[last + 2]
            if not (
                dot.text == "."
                and dot.kind is Kind.PUNCTUATION
                and name.kind is Kind.REFERENCE
                and dot.start == code[last].end
                and name.start == dot.end
            ):
                break
            last += 2
        after = last + 1
        following = code[after] if after < count else None
        brace = -1
        if following is not None and _is_open(following):
            brace = after
        elif (
            following is not None
            and following.kind is Kind.REFERENCE
            and after + 1 < count
            and _is_open(code[after + 1])
        ):
            brace = after + 1
            classname = "".join(t.text for t in code[k:after])
            kind = Kind.DATA_ID if dictionaries else Kind.ID
            out[where[after]] = Token(
                kind, following.start, following.end, following.text, classname
            )
        if brace >= 0 or last > k:  # a dotted name only ever names a class
            for j in range(k, after, 2):
                out[where[j]] = _with(code[j], Kind.CLASS)
            if brace >= 0:
                nesting.append(False)
                _mark_docstring(tokens, out, where[brace])
                k = brace + 1
                continue
        elif following is not None and following.kind is Kind.PUNCTUATION and following.text == ":":
            out[where[k]] = _with(token, Kind.PROPERTY)
        elif token.text in _KEYWORDS:
            out[where[k]] = _with(token, Kind.KEYWORD)
        k = after
    return out


def line_tokens(line: str) -> list[Token]:
    """The tokens of one line, unclassified (names are all references)."""
    return list(_raw_tokens(line))


def _is_open(token: Token) -> bool:
    return token.kind is Kind.PUNCTUATION and token.text == "{"


def _with(token: Token, kind: Kind) -> Token:
    return Token(kind, token.start, token.end, token.text, token.classname)


def _mark_docstring(tokens: Sequence[Token], out: list[Token], brace: int) -> None:
    """The comments right after an object's `{` are its docstring."""
    i = brace + 1
    while i < len(tokens) and tokens[i].kind is Kind.COMMENT:
        out[i] = _with(tokens[i], Kind.DOC_COMMENT)
        i += 1


class Tokens:
    """The classified tokens of one text, in order, with look-ups by offset and by name."""

    def __init__(self, text: str) -> None:
        self.tokens = _classify(list(_raw_tokens(text)))
        self._starts = [t.start for t in self.tokens]
        self._by_name: dict[str, list[Token]] | None = None

    def at(self, offset: int) -> Token | None:
        """The token that holds the offset, or that ends right at it (a cursor just after a
        name stands on that name); a name wins over punctuation that starts there."""
        i = bisect.bisect_right(self._starts, offset) - 1
        found = None
        for j in (i, i - 1):
            if 0 <= j < len(self.tokens):
                token = self.tokens[j]
                if token.start <= offset < token.end or (
                    token.end == offset and token.kind in NAMES
                ):
                    if found is None or (found.kind not in NAMES and token.kind in NAMES):
                        found = token
        return found

    def first_from(self, offset: int) -> int:
        """The index of the first token that starts at or after the offset."""
        return bisect.bisect_left(self._starts, offset)

    def before(self, offset: int) -> list[Token]:
        """The tokens that start before the offset."""
        return self.tokens[: bisect.bisect_left(self._starts, offset)]

    def names(self, name: str) -> list[Token]:
        """Every declaration and use of the name, in text order."""
        if self._by_name is None:
            self._by_name = {}
            for token in self.tokens:
                if token.kind in NAMES:
                    self._by_name.setdefault(token.text, []).append(token)
        return self._by_name.get(name, [])

    def declarations(self) -> list[Token]:
        return [t for t in self.tokens if t.kind is Kind.ID]
