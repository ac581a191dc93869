"""Declared ids offered where a name may be written: in arithmetic only the ids of values,
as a bare value or in a `${}` placeholder the id of any object.

The grammar says what fits: where a name is being typed, the syntax tree holds it; where
nothing is typed yet, or the text around the cursor does not read, the tree of the text with
a name put at the cursor says what that name would be.
"""

from __future__ import annotations

from dataclasses import dataclass

from .._tools import SyntaxNode, SyntaxTree, syntax_tree
from .document import Document
from .tree import inside
from .values import has_brackets, has_operator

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
    return "values" if has_operator(expr) or has_brackets(expr) else "ids"


def _name_at(tree: SyntaxTree, byte: int) -> SyntaxNode | None:
    """The identifier being typed at the byte (it ends there or goes on past it), or the one
    that starts there, before which a name is being typed."""
    for node in (tree.node_at(byte - 1) if byte > 0 else None, tree.node_at(byte)):
        if node is not None and node.kind == "Identifier" and node.begin <= byte <= node.end:
            return None if inside(node, "Error") else node
    return None


def _context(document: Document, offset: int) -> tuple[str, int]:
    """Which names fit at the offset and where the typed part starts."""
    if document.undecodable is not None:
        return "", offset
    byte = document.index.byte_of_offset(offset)
    typed = _name_at(document.syntax, byte)
    if typed is None:
        # Nothing typed, or text that does not read here: ask what a name here would be.
        probe = f"{document.text[:offset]}{_PROBE}{document.text[offset:]}"
        typed = _name_at(syntax_tree(probe), byte)
        if typed is None:
            return "", offset
    return _fits(typed), document.index.offset_of_byte(typed.begin)


def completions(document: Document, offset: int) -> Completions:
    kind, start = _context(document, offset)
    candidates = []
    if kind:
        for declared in document.declarations.values():
            if kind == "ids" or declared.classname == "Value":
                candidates.append(Candidate(declared.id, declared.classname))
    return Completions(start, offset, candidates)
