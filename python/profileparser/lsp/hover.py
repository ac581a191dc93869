"""What a name or an expression stands for, as Markdown."""

from __future__ import annotations

from .. import NumericExpressionNode, ReferenceNode
from .document import Document, expressions
from .evaluate import CannotCompute, Evaluator
from .lexer import Kind
from .navigation import name_at


def _code(text: str) -> str:
    return f"```profile\n{text}\n```"


def _computed(evaluate: Evaluator, node: NumericExpressionNode) -> str:
    try:
        return f"= {evaluate.expression(node)!r}"
    except CannotCompute as why:
        return f"cannot be computed: {why}"


def _expression_at(document: Document, byte: int) -> NumericExpressionNode | None:
    if document.profile is None:
        return None
    found = None
    for node in expressions(document.profile.root()):
        info = node.source_info
        if info.offset <= byte < info.offset + info.length:
            if found is None or info.length < found.source_info.length:
                found = node
    return found


def _docstring(document: Document, declaration_end: int) -> list[str]:
    """The docstring lines of the object whose id ends at the offset."""
    tokens = document.tokens.tokens
    i = document.tokens.first_from(declaration_end)
    if i >= len(tokens) or tokens[i].text != "{":
        return []
    i += 1
    lines = []
    while i < len(tokens) and tokens[i].kind is Kind.DOC_COMMENT:
        text = tokens[i].text
        lines.append(text[2:] if text.startswith("//") else text[1:])
        i += 1
    return [line.strip() for line in lines]


def hover_text(document: Document, offset: int) -> str | None:
    evaluate = Evaluator(document)
    parts: list[str] = []
    token = name_at(document, offset)
    if token is not None:
        name = token.text
        heads = [t for t in document.tokens.names(name) if t.kind is Kind.ID]
        if not heads:
            parts.append(_code(name) + "\n\nnot declared in this profile")
        else:
            head = heads[0]
            parts.append(_code(f"{head.classname} {name}"))
            doc = _docstring(document, head.end)
            if doc:
                parts.append("\n".join(doc))
            attribute = document.value_attributes.get(name)
            if head.classname == "Value" and attribute is not None:
                written = document.span_text(attribute.value_source_info)
                line = f"value: `{' '.join(written.split())}`"
                if isinstance(attribute.value, (ReferenceNode, NumericExpressionNode)):
                    try:
                        line += f" = {evaluate.value(name)!r}"
                    except CannotCompute as why:
                        line += f" (cannot be computed: {why})"
                parts.append(line)
    byte = document.index.byte_of_offset(offset)
    node = _expression_at(document, byte)
    if node is not None:
        written = " ".join(node.value.split())
        parts.append(f"expression `{written}` {_computed(evaluate, node)}")
    return "\n\n".join(parts) if parts else None
