"""The number an expression or a declared value stands for, or why there is none.

Arithmetic is left to the library, so that its rules hold exactly (integer wrap-around,
division always giving a float): each name of an expression is replaced by its number,
written as a literal, and the text is read as a profile of one attribute, which folds it.
A value whose own value is arithmetic or names another value is followed, so chains of
declared values compute as they read.
"""

from __future__ import annotations

import math

from .. import (
    DictNode,
    ListNode,
    NumericExpressionNode,
    ObjectNode,
    ProfileError,
    ReferenceNode,
    StringExpressionNode,
    Value,
    parse,
)
from .document import Document

Number = int | float

_INT64_MIN = -(2**63)


class CannotCompute(Exception):
    """Why a number cannot be computed; the text is for people."""


def literal(number: Number) -> str:
    """The number as profile text that an expression can hold in place of a name."""
    if isinstance(number, int):
        if number == _INT64_MIN:
            return f"({number + 1} - 1)"  # the literal's digits alone would not fit
        return str(number) if number >= 0 else f"({number})"
    if math.isnan(number):
        return "(0.0 / 0)"
    if math.isinf(number):
        return "(1 / 0)" if number > 0 else "(-1 / 0)"
    text = repr(number)
    return text if number >= 0 else f"({text})"


def _kind(value: Value) -> str:
    if isinstance(value, bool):
        return "a boolean"
    if isinstance(value, (str, StringExpressionNode)):
        return "a string"
    if isinstance(value, ListNode):
        return "a list"
    if isinstance(value, DictNode):
        return "a dictionary"
    if isinstance(value, ObjectNode):
        return "an object"
    return "not a number"


class Evaluator:
    def __init__(self, document: Document) -> None:
        self.document = document
        self._known: dict[str, Number] = {}

    def value(self, name: str, chain: tuple[str, ...] = ()) -> Number:
        """The number of the declared value `name`."""
        if name in chain:
            path = " -> ".join((*chain[chain.index(name) :], name))
            raise CannotCompute(f"'{name}' depends on itself ({path})")
        if name in self._known:
            return self._known[name]
        attribute = self.document.value_attributes.get(name)
        if attribute is None:
            obj = self.document.objects.get(name)
            if obj is not None:
                raise CannotCompute(f"'{name}' is a {obj.classname} object, not a Value")
            raise CannotCompute(f"'{name}' is not declared in this profile")
        number = self.of(attribute.value, (*chain, name), name)
        self._known[name] = number
        return number

    def of(self, value: Value, chain: tuple[str, ...] = (), name: str = "") -> Number:
        """The number a value stands for."""
        if isinstance(value, bool):
            pass
        elif isinstance(value, (int, float)):
            return value
        elif isinstance(value, ReferenceNode):
            return self.value(value.reference, chain)
        elif isinstance(value, NumericExpressionNode):
            return self.expression(value, chain)
        what = f"'{name}'" if name else "the value"
        raise CannotCompute(f"{what} is {_kind(value)}, not a number")

    def expression(self, node: NumericExpressionNode, chain: tuple[str, ...] = ()) -> Number:
        source = self.document.source
        start = node.source_info.offset
        pieces: list[bytes] = []
        at = start
        for reference in node.references:
            offset = reference.source_info.offset
            pieces.append(source[at:offset])
            pieces.append(literal(self.value(reference.reference, chain)).encode())
            at = offset + reference.source_info.length
        pieces.append(source[at : start + node.source_info.length])
        text = b"".join(pieces).decode("utf-8", "replace")
        try:
            result = parse(f"_ {{\nv: {text}\n}}\n").root().attributes[0].value
        except ProfileError as err:  # cannot happen for a text the parser took before
            raise CannotCompute(f"the expression does not compute: {err}") from err
        if isinstance(result, bool) or not isinstance(result, (int, float)):
            raise CannotCompute("the expression does not compute")
        return result
