"""Semantic tokens, so that any editor with a protocol client highlights profiles. The library
reads them from the syntax tree and encodes them for the protocol in one pass."""

from __future__ import annotations

from lsprotocol.types import SemanticTokensLegend

from .._tools import highlight_kinds
from .._tools import semantic_tokens as encoded_tokens
from .document import Document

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

# What each kind the library highlights is shown as: a type and a set of modifier bits.
_SHOWN: dict[str, tuple[int, int]] = {
    "class-name": (TOKEN_TYPES.index("class"), 0),
    "declared-id": (TOKEN_TYPES.index("variable"), _DECLARATION),
    "data-id": (TOKEN_TYPES.index("variable"), 0),
    "property": (TOKEN_TYPES.index("property"), 0),
    "reference": (TOKEN_TYPES.index("variable"), 0),
    "placeholder-mark": (TOKEN_TYPES.index("macro"), 0),
    "keyword": (TOKEN_TYPES.index("keyword"), 0),
    "number": (TOKEN_TYPES.index("number"), 0),
    "string": (TOKEN_TYPES.index("string"), 0),
    "comment": (TOKEN_TYPES.index("comment"), 0),
    "doc-comment": (TOKEN_TYPES.index("comment"), _DOCUMENTATION),
    "operator": (TOKEN_TYPES.index("operator"), 0),
}
_IN_ORDER = [_SHOWN[kind] for kind in highlight_kinds()]


def semantic_tokens(document: Document, encoding: str) -> list[int]:
    """The protocol's relative encoding: per token the line delta, the start (relative to
    the previous token on the same line), the length, the type and the modifiers."""
    if document.undecodable is not None:
        return []
    return encoded_tokens(document.syntax, encoding, _IN_ORDER)
