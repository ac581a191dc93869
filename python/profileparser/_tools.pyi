import _profileparser


def format_text(source: str) -> str:
    """
    Lay out profile source in the house style, keeping every comment, name, literal and expression as written. Raises ProfileError when the source does not parse.
    """

def check(profile: _profileparser.Profile) -> list[tuple[tuple[int, int, int, int], str, str, str]]:
    """
    The warnings of a profile in source order: ((line, column, end_line, end_column), code, message, hint), the hint empty when there is none.
    """

def warning_codes() -> list[tuple[str, str]]:
    """
    Every warning code with a line saying what it reports, in the order of the checks.
    """

def include_paths(profile: _profileparser.Profile) -> list[tuple[str, tuple[int, int, int, int]]]:
    """
    The plain-string paths of the Include objects with the span of each string.
    """

def declared_ids(profile: _profileparser.Profile) -> list[tuple[str, str, bool, tuple[int, int, int, int]]]:
    """
    The ids of the profile in source order: (id, class name, is a declared value, span of the object).
    """
