"""Profiles read as plain Python data: ``loads`` and ``load``."""

from __future__ import annotations

import os
from typing import Any, Protocol

from _profileparser import parse

from ._tools import to_data


class BinaryReader(Protocol):
    def read(self, /) -> bytes: ...


def loads(text: str) -> dict[str, Any]:
    """The evaluated profile as plain data.

    What ``json.loads(parse(text).to_json_ast(True))`` gives, from the same evaluation, except
    that floats are Python floats (infinities and NaN among them) rather than the text the
    JSON writes for them. Objects are dicts with ``_type_``, ``_class_``, ``_id_`` (when the
    object has an id), ``_children_`` (when it has children) and one key per attribute;
    references and expressions that evaluation leaves are dicts of their own ``_type_``.
    Raises ProfileError when the text does not parse, and RuntimeError where the JSON
    writer refuses to evaluate or to write.
    """
    return to_data(parse(text))


def load(source: str | os.PathLike[str] | BinaryReader) -> dict[str, Any]:
    """``loads`` of a profile file: a path, or a file opened in binary mode.

    The bytes are read as UTF-8 exactly as written (no newline translation). A file opened
    in text mode is refused with TypeError.
    """
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as f:
            data = f.read()
    else:
        data = source.read()
        if not isinstance(data, bytes):
            raise TypeError("load() takes a path or a file opened in binary mode ('rb')")
    return loads(data.decode("utf-8"))
