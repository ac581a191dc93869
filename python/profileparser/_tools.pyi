def format_text(source: str) -> str:
    """
    Lay out profile source in the house style, keeping every comment, name, literal and expression as written. Raises ProfileError when the source does not parse.
    """
