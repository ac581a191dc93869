"""The library functions the server presents, looked up when a request needs them: a package
built without one fails that request alone (its error is logged), and the server serves on."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

import profileparser


def diagnose() -> Callable[..., list[Any]]:
    found: Callable[..., list[Any]] = getattr(profileparser, "diagnose")
    return found


def format_text() -> Callable[[str], str]:
    found: Callable[[str], str] = getattr(profileparser, "format_text")
    return found
