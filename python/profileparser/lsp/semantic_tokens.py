"""Semantic tokens, so that any editor with a protocol client highlights profiles."""

from __future__ import annotations

from lsprotocol.types import SemanticTokensLegend

from .document import Document
from .lexer import Kind
from .positions import width

TOKEN_TYPES = [
    "class",
    "variable",
    "property",
    "number",
    "string",
    "comment",
    "keyword",
    "operator",
    "macro",
]
TOKEN_MODIFIERS = ["declaration", "documentation"]
LEGEND = SemanticTokensLegend(token_types=TOKEN_TYPES, token_modifiers=TOKEN_MODIFIERS)

_DECLARATION = 1
_DOCUMENTATION = 2

# What each kind of token is shown as: a type and a set of modifier bits.
_SHOWN: dict[Kind, tuple[int, int]] = {
    Kind.CLASS: (TOKEN_TYPES.index("class"), 0),
    Kind.ID: (TOKEN_TYPES.index("variable"), _DECLARATION),
    Kind.DATA_ID: (TOKEN_TYPES.index("variable"), 0),
    Kind.PROPERTY: (TOKEN_TYPES.index("property"), 0),
    Kind.REFERENCE: (TOKEN_TYPES.index("variable"), 0),
    Kind.PLACEHOLDER: (TOKEN_TYPES.index("variable"), 0),
    Kind.PLACEHOLDER_MARK: (TOKEN_TYPES.index("macro"), 0),
    Kind.KEYWORD: (TOKEN_TYPES.index("keyword"), 0),
    Kind.NUMBER: (TOKEN_TYPES.index("number"), 0),
    Kind.STRING: (TOKEN_TYPES.index("string"), 0),
    Kind.COMMENT: (TOKEN_TYPES.index("comment"), 0),
    Kind.DOC_COMMENT: (TOKEN_TYPES.index("comment"), _DOCUMENTATION),
    Kind.OPERATOR: (TOKEN_TYPES.index("operator"), 0),
}


def semantic_tokens(document: Document, encoding: str) -> list[int]:
    """The protocol's relative encoding: per token the line delta, the start (relative to
    the previous token on the same line), the length, the type and the modifiers."""
    data: list[int] = []
    line = character = 0
    index = document.index
    ascii_only = document.text.isascii()
    for token in document.tokens.tokens:
        shown = _SHOWN.get(token.kind)
        if shown is None:
            continue
        at_line, at_character = index.line_character(token.start, encoding)
        delta = at_line - line
        data += [
            delta,
            at_character - character if delta == 0 else at_character,
            len(token.text) if ascii_only else width(token.text, encoding),
            *shown,
        ]
        line, character = at_line, at_character
    return data
