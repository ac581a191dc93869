"""The formatter, looked up when a request needs it: a package built without it fails that
request alone, and the server serves on."""

from __future__ import annotations

from collections.abc import Callable

import profileparser


def format_text() -> Callable[[str], str]:
    found: Callable[[str], str] = getattr(profileparser, "format_text")
    return found
