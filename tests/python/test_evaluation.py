"""Single values as the evaluated JSON writes them: `profileparser._tools.Evaluation`, which
hover and inlay hints show."""

from __future__ import annotations

import json
from typing import Any

import pytest

from profileparser import parse
from profileparser._tools import Evaluation

VALUES = """\
M m {
    Value i { value: 7 }
    Value f { value: 2.5 }
    Value b { value: true }
    Value s { value: "x" }
    Value l { value: [1, 2] }
    Value o { value: Obj o2 { } }
    Value t { value: "${i}!" }
    Value e { value: i * 2 }
    Value r { value: e }
    Value c1 { value: c2 }
    Value c2 { value: c1 }
    Value bad { value: s + 1 }
    Pump p { }
}
"""


def _shown(result: tuple[str, Any]) -> tuple[str, Any]:
    kind, payload = result
    if kind in ("object", "list", "dictionary", "template"):
        offset, length = payload
        return kind, VALUES.encode()[offset : offset + length].decode()
    return kind, payload


@pytest.mark.parametrize(
    "name, expected",
    [
        ("i", ("integer", 7)),
        ("f", ("float", 2.5)),
        ("b", ("boolean", True)),
        ("s", ("string", "x")),
        ("l", ("list", "[1, 2]")),
        ("o", ("object", "Obj o2 { }")),
        ("t", ("template", '"${i}!"')),
        ("e", ("integer", 14)),  # its arithmetic, evaluated
        ("r", ("integer", 14)),  # a run of names followed to a value
        ("c1", ("unresolved", None)),  # values naming each other
        ("p", ("unresolved", None)),  # an object, not a value
        ("nope", ("unresolved", None)),
        ("bad", ("refused", "Cannot use 's' within expression")),
    ],
)
def test_a_reference_evaluates_as_the_json_writer_writes_it(
    name: str, expected: tuple[str, Any]
) -> None:
    assert _shown(Evaluation(parse(VALUES)).reference(name)) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("i * 2 + 1", ("integer", 15)),
        ("7 / 2", ("float", 3.5)),
        ("-(f + i)", ("float", -9.5)),
        ("e + 1", ("refused", "Cannot use 'e' within expression")),
        ("s * 2", ("refused", "Cannot use 's' within expression")),
        ("nope + 1", ("unresolved", None)),
        ("9223372036854775807 + 1", ("integer", -(2**63))),
    ],
)
def test_arithmetic_evaluates_as_the_json_writer_writes_it(
    text: str, expected: tuple[str, Any]
) -> None:
    assert Evaluation(parse(VALUES)).expression(text) == expected


def test_the_json_writer_agrees() -> None:
    source = "M m {\n Value v { value: 2 }\n Value w { value: v * 3 }\n a: w\n b: v + 1\n}"
    written = json.loads(parse(source).to_json_ast(True))
    evaluation = Evaluation(parse(source))
    attributes = {"a": evaluation.reference("w"), "b": evaluation.expression("v + 1")}
    assert {name: written[name] for name in attributes} == {
        name: payload for name, (_, payload) in attributes.items()
    }
