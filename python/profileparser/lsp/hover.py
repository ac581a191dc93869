"""What a name or an expression stands for, as Markdown."""

from __future__ import annotations

import bisect
import re

from .. import NumericExpressionNode, ReferenceNode
from .document import Document
from .evaluate import CannotCompute, Evaluator
from .lexer import Kind
from .navigation import name_at


def _code(text: str) -> str:
    return f"```profile\n{text}\n```"


def _inline(text: str) -> str:
    """Text as inline code, whatever backticks it holds."""
    text = " ".join(text.split())
    fence = "`" * (max((len(run) for run in re.findall("`+", text)), default=0) + 1)
    return f"{fence} {text} {fence}" if "`" in text else f"`{text}`"


def _computed(document: Document, evaluate: Evaluator, byte: int) -> str | None:
    """The line about the arithmetic at the byte offset, if there is any."""
    spans = document.arithmetic
    i = bisect.bisect_right(spans, byte, key=lambda span: span[0]) - 1
    if i < 0 or not spans[i][0] <= byte < spans[i][1]:
        return None
    start, end, what = spans[i]
    written = document.source[start:end].decode("utf-8", "replace")
    if not isinstance(what, NumericExpressionNode):
        return f"expression {_inline(written)} = {what!r}"
    try:
        return f"expression {_inline(written)} = {evaluate.expression(what)!r}"
    except CannotCompute as why:
        return f"expression {_inline(written)} cannot be computed: {why}"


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
                line = f"value: {_inline(written)}"
                if isinstance(attribute.value, (ReferenceNode, NumericExpressionNode)):
                    try:
                        line += f" = {evaluate.value(name)!r}"
                    except CannotCompute as why:
                        line += f" (cannot be computed: {why})"
                parts.append(line)
    computed = _computed(document, evaluate, document.index.byte_of_offset(offset))
    if computed is not None:
        parts.append(computed)
    return "\n\n".join(parts) if parts else None
