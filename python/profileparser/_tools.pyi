from typing import Any

import _profileparser


def format_text(source: str) -> str:
    """
    Lay out profile source in the house style, keeping every comment, name, literal and expression as written. Raises ProfileError when the source does not parse.
    """

def check(profile: _profileparser.Profile) -> list[tuple[tuple[int, int, int, int], str, str, str]]:
    """
    The warnings of a profile in source order: ((line, column, end_line, end_column), code, message, hint), the hint empty when there is none.
    """

def include_paths(profile: _profileparser.Profile) -> list[tuple[str, tuple[int, int, int, int]]]:
    """
    The plain-string paths of the Include objects with the span of each string.
    """

def declared_ids(profile: _profileparser.Profile) -> list[tuple[str, str, bool, tuple[int, int, int, int]]]:
    """
    The ids of the profile in source order: (id, class name, is a declared value, span of the object).
    """

def to_data(profile: _profileparser.Profile) -> dict[str, Any]:
    """
    The evaluated profile as Python values: what json.loads(profile.to_json_ast(True)) gives, from the same evaluation, except that floats are Python floats.
    """

def to_json_data(profile: _profileparser.Profile) -> str:
    """
    The evaluated profile as standard JSON: what to_json_ast(True) writes, with floats as numbers; infinities and NaN, which JSON has no number for, stay the strings that to_json_ast writes for them, such as "inf".
    """
