"""Results already in the protocol's JSON shape, which the server sends as they are.

The protocol library converts a result field by field, which for a big outline costs seconds;
a result built in the shape of the protocol's JSON needs no conversion.
"""

from __future__ import annotations

from typing import Any

from cattrs import Converter
from lsprotocol.types import Range
from pygls.protocol import default_converter


class Encoded(list[Any]):
    """A list of plain values (dicts, lists, strings, numbers) in the protocol's JSON shape."""


class EncodedObject(dict[str, Any]):
    """An object of plain values in the protocol's JSON shape."""


def converter() -> Converter:
    """The protocol library's converter, passing encoded results through untouched."""
    made: Converter = default_converter()  # type: ignore[no-untyped-call]
    made.register_unstructure_hook(Encoded, lambda value: value)
    made.register_unstructure_hook(EncodedObject, lambda value: value)
    return made


def range_json(where: Range) -> dict[str, dict[str, int]]:
    return {
        "start": {"line": where.start.line, "character": where.start.character},
        "end": {"line": where.end.line, "character": where.end.character},
    }
