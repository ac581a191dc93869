"""What a name, an attribute or an expression stands for, as Markdown."""

from __future__ import annotations

from .._tools import SyntaxNode, docstring
from .document import Document
from .tree import inside
from .navigation import identifier_at
from .values import (
    Computed,
    compute,
    compute_name,
    expression_of,
    inline,
    is_literal,
    reference_name,
    value_expression,
)


def _code(text: str) -> str:
    return f"```profile\n{text}\n```"


def _result(computed: Computed) -> str:
    if computed.value is not None:
        return f" = {computed.value}"
    return f" (cannot be computed: {computed.why})"


def _docstring(obj: SyntaxNode) -> list[str]:
    node = obj.child("DocString")
    return [line.strip() for line in docstring(node)] if node is not None else []


def _attribute(obj: SyntaxNode, name: str) -> SyntaxNode | None:
    for item in obj.children:
        attribute = item.child("Attribute") if item.kind == "ObjectItem" else None
        identifier = attribute.child("Identifier") if attribute is not None else None
        if identifier is not None and identifier.text == name:
            return attribute
    return None


def _heading(obj: SyntaxNode) -> str:
    head = obj.child("ObjectHead")
    return " ".join(head.text.split()) if head is not None else ""


def _about_name(document: Document, name: str) -> list[str]:
    declared = document.declarations.get(name)
    if declared is None:
        return [_code(name) + "\n\nnot declared in this profile"]
    head = document.syntax.node_at(declared.begin).parent
    obj = head.parent if head is not None else None
    parts = [_code(f"{declared.classname} {name}")]
    if obj is None:
        return parts
    doc = _docstring(obj)
    if doc:
        parts.append("\n".join(doc))
    attribute = _attribute(obj, "value") if declared.classname == "Value" else None
    value = attribute.child("AttrValue") if attribute is not None else None
    if value is not None:
        line = f"value: {inline(value.text)}"
        expr = value_expression(value)
        if expr is not None and not is_literal(expr):
            computed = compute_name(document, name)
            if computed is not None:
                line += _result(computed)
        parts.append(line)
    return parts


def _about_attribute(document: Document, attribute: SyntaxNode) -> list[str]:
    name = attribute.child("Identifier")
    value = attribute.child("AttrValue")
    if name is None or value is None:
        return []
    line = f"{name.text}: {inline(value.text)}"
    expr = value_expression(value)
    computed = compute(document, expr) if expr is not None else None
    if computed is not None:
        line += _result(computed)
    parts = [line]
    obj = attribute.parent.parent if attribute.parent is not None else None
    if obj is not None and obj.kind == "Object":
        parts.append(f"attribute of {inline(_heading(obj))}")
        doc = _docstring(obj)
        if doc:
            parts.append("\n".join(doc))
    return parts


def _about_expression(document: Document, expr: SyntaxNode) -> list[str]:
    if reference_name(expr) is not None:
        return []  # a lone name: what the name stands for says it all
    computed = compute(document, expr)
    if computed is None:
        return []
    what = f"expression {inline(expr.text)}"
    if computed.value is not None:
        return [f"{what} = {computed.value}"]
    return [f"{what} cannot be computed: {computed.why}"]


def hover_text(document: Document, offset: int) -> str | None:
    identifier = identifier_at(document, offset)
    if identifier is None:
        if document.undecodable is not None:
            return None
        at = document.syntax.node_at(document.index.byte_of_offset(offset))
        found = _about_expression(document, expr) if (expr := expression_of(at)) else []
        return "\n\n".join(found) if found else None
    parts: list[str] = []
    parent = identifier.parent
    kind = parent.kind if parent is not None else ""
    if kind == "Reference" or (kind == "ObjectHead" and not inside(identifier, "Dict")):
        parts += _about_name(document, identifier.text)
    elif kind == "Attribute" and parent is not None:
        parts += _about_attribute(document, parent)
    expr = expression_of(identifier) if kind == "Reference" else None
    if expr is not None:
        parts += _about_expression(document, expr)
    return "\n\n".join(parts) if parts else None
