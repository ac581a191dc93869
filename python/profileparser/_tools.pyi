from typing import TypeAlias

from ._profileparser import Profile

#: line, column, end_line, end_column
Span: TypeAlias = tuple[int, int, int, int]

def check(profile: Profile) -> list[tuple[Span, str, str, str]]:
    """
    The warnings of a profile in source order: ((line, column, end_line, end_column), code, message, hint), the hint empty when there is none.
    """

def include_paths(profile: Profile) -> list[tuple[str, Span]]:
    """
    The plain-string paths of the Include objects with the span of each string.
    """

def declared_ids(profile: Profile) -> list[tuple[str, str, bool, Span]]:
    """
    The ids of the profile in source order: (id, class name, is a declared value, span of the object).
    """

def format_text(source: str) -> str:
    """
    Lay out profile source in the house style, keeping every comment, name, literal and expression as written. Raises ProfileError when the source does not parse.
    """
