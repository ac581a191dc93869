"""Declared ids offered where a name may be written: in arithmetic only the ids of values,
as a bare value or in a `${}` placeholder the id of any object.

The grammar says what fits: where a name is being typed, the syntax tree holds it; where
nothing is typed yet, or the text around the cursor does not read, the tree of the text with
a name put at the cursor says what that name would be.
"""

from __future__ import annotations

from dataclasses import dataclass

from .._tools import SyntaxNode, syntax_tree
from .document import Document

# Put at the cursor when the document's own tree cannot tell: any identifier does.
_PROBE = "_"


@dataclass(frozen=True)
class Candidate:
    name: str
    classname: str


@dataclass(frozen=True)
class Completions:
    start: int  # the part of a name already typed, replaced by the choice
    end: int
    candidates: list[Candidate]


def _in_error(node: SyntaxNode) -> bool:
    parent = node.parent
    while parent is not None:
        if parent.kind == "Error":
            return True
        parent = parent.parent
    return False


def _fits(identifier: SyntaxNode) -> str:
    """Which names fit where the identifier stands: "values", "ids" or ""."""
    reference = identifier.parent
    if reference is None or reference.kind != "Reference":
        return ""  # a class name, an id, an attribute name or a key
    expr = reference.parent
    while expr is not None and expr.kind not in ("Expr", "TemplateReference"):
        expr = expr.parent
    if expr is None or expr.kind == "TemplateReference":
        return "ids"
    arithmetic = (
        expr.descendants("SumOp")
        or expr.descendants("MulOp")
        or any(token.text == "(" for token in expr.descendants("Token"))
        or any(s.parent is not None and s.parent.kind == "Factor" for s in expr.descendants("Sign"))
    )
    return "values" if arithmetic else "ids"


def _identifier(tree_node: SyntaxNode, byte: int) -> SyntaxNode | None:
    return tree_node if tree_node.kind == "Identifier" and tree_node.begin < byte else None


def _context(document: Document, offset: int) -> tuple[str, int]:
    """Which names fit at the offset and where the typed part starts."""
    if document.undecodable is not None:
        return "", offset
    byte = document.index.byte_of_offset(offset)
    typed = _identifier(document.syntax.node_at(byte - 1), byte) if byte > 0 else None
    if typed is None or typed.end < byte or _in_error(typed):
        # Nothing typed, or text that does not read here: ask what a name here would be.
        probe = f"{document.text[:offset]}{_PROBE}{document.text[offset:]}"
        typed = _identifier(syntax_tree(probe).node_at(byte), byte + 1)
        if typed is None or _in_error(typed):
            return "", offset
    return _fits(typed), document.index.offset_of_byte(typed.begin)


def completions(document: Document, offset: int) -> Completions:
    kind, start = _context(document, offset)
    candidates = []
    if kind:
        for declared in document.declarations.values():
            if kind == "ids" or declared.classname == "Value":
                candidates.append(Candidate(declared.id, declared.classname))
    return Completions(min(start, offset), offset, candidates)
