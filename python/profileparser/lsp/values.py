"""Values as the evaluated JSON writes them, read at places of the syntax tree.

The numbers come from the library's own evaluation (the one `json` uses), never from one of
ours: where `json` refuses a value, so does every tool here. Text that does not parse has no
evaluation, and nothing is said about its values.
"""

from __future__ import annotations

import json
import re
from typing import Any, NamedTuple

from .._tools import SyntaxNode
from .document import Document


class Computed(NamedTuple):
    value: str | None  # as shown, None when it cannot be computed
    why: str = ""  # why not


def inline(text: str) -> str:
    """Text as inline code on one line, whatever backticks it holds."""
    text = " ".join(text.split())
    fence = "`" * (max((len(run) for run in re.findall("`+", text)), default=0) + 1)
    return f"{fence} {text} {fence}" if "`" in text else f"`{text}`"


def expression_of(node: SyntaxNode | None) -> SyntaxNode | None:
    """The value written as arithmetic or a name that holds the node, if any."""
    while node is not None and node.kind not in ("Expr", "Value", "Attribute", "Object"):
        node = node.parent
    return node if node is not None and node.kind == "Expr" else None


def value_expression(value: SyntaxNode | None) -> SyntaxNode | None:
    """The Expr of an AttrValue or Value node, when its value is arithmetic or a name."""
    while value is not None and value.kind in ("AttrValue", "Value"):
        value = value.children[0] if value.children else None
    return value if value is not None and value.kind == "Expr" else None


def has_operator(expr: SyntaxNode) -> bool:
    """Whether the expression adds, subtracts, multiplies, divides or negates."""
    if expr.descendants("SumOp") or expr.descendants("MulOp"):
        return True
    signs = expr.descendants("Sign")
    return any(sign.parent is not None and sign.parent.kind == "Factor" for sign in signs)


def has_brackets(expr: SyntaxNode) -> bool:
    return any(token.text == "(" for token in expr.descendants("Token"))


def reference_name(expr: SyntaxNode) -> str | None:
    """The name when the expression is a lone reference (brackets around it allowed)."""
    names = expr.descendants("Reference")
    return names[0].text if len(names) == 1 and not has_operator(expr) else None


def is_literal(expr: SyntaxNode) -> bool:
    """A number as written (its sign included): nothing to compute."""
    return not (
        expr.descendants("Reference")
        or expr.descendants("SumOp")
        or expr.descendants("MulOp")
        or has_brackets(expr)
    )


def compute(document: Document, expr: SyntaxNode) -> Computed | None:
    """What `json` writes for the expression; None for a literal or text without evaluation."""
    evaluation = document.evaluation
    if evaluation is None or is_literal(expr):
        return None
    name = reference_name(expr)
    if name is not None:
        return shown(document, evaluation.reference(name))
    return shown(document, evaluation.expression(expr.text))


def compute_name(document: Document, name: str) -> Computed | None:
    """What `json` writes for a reference to the name."""
    evaluation = document.evaluation
    return None if evaluation is None else shown(document, evaluation.reference(name))


def shown(document: Document, result: tuple[str, Any]) -> Computed:
    kind, payload = result
    if kind == "refused":
        return Computed(None, str(payload))
    if kind == "unresolved":
        return Computed(
            None,
            "it stays as written: it uses a name that is no declared value, "
            "or values that name each other",
        )
    if kind == "boolean":
        return Computed("true" if payload else "false")
    if kind == "string":
        return Computed(json.dumps(payload, ensure_ascii=False))
    if kind in ("integer", "float"):
        return Computed(repr(payload))
    offset, length = payload  # a node written whole: shown as written, on one line
    written = document.source[offset : offset + length].decode("utf-8", "replace")
    return Computed(" ".join(written.split()))
