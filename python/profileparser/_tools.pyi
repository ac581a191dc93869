from collections.abc import Callable, Sequence
from typing import Any

import _profileparser


def format_text(source: str, line_length: int = 100) -> str:
    """
    Lay out profile source in the house style, keeping every comment, name, literal and expression as written; objects, lists and dictionaries written on one line stay so when they fit in line_length columns, and the lines from '# fmt: off' to '# fmt: on' stay as written. Raises ValueError for a line_length outside 1 to 320 and ProfileError when the source does not parse.
    """

def check(profile: _profileparser.Profile) -> list[tuple[tuple[int, int, int, int], str, str, str, tuple[int, int, str] | None]]:
    """
    The warnings of a profile in source order: ((line, column, end_line, end_column), code, message, hint, related), the hint empty when there is none, related the (line, column, note) of another place the warning concerns, or None.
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

def to_data(profile: _profileparser.Profile) -> dict[str, Any]:
    """
    The evaluated profile as Python values: what json.loads(profile.to_json_ast(True)) gives, from the same evaluation, except that floats are Python floats.
    """

def to_json_data(profile: _profileparser.Profile) -> str:
    """
    The evaluated profile as standard JSON: what to_json_ast(True) writes, with floats as numbers; infinities and NaN, which JSON has no number for, stay the strings that to_json_ast writes for them, such as "inf".
    """

class SyntaxErrorRecord:
    """A syntax error: byte range, stable code, message."""

    @property
    def begin(self) -> int: ...

    @property
    def end(self) -> int: ...

    @property
    def code(self) -> str: ...

    @property
    def message(self) -> str: ...

    def __repr__(self) -> str: ...

class SyntaxNode:
    """A node of a syntax tree. Offsets are bytes of the UTF-8 text."""

    @property
    def kind(self) -> str: ...

    @property
    def begin(self) -> int: ...

    @property
    def end(self) -> int: ...

    @property
    def text(self) -> str: ...

    @property
    def children(self) -> list[SyntaxNode]:
        """The child nodes in text order; a leaf has none."""

    @property
    def parent(self) -> SyntaxNode | None: ...

    def child(self, kind: str) -> SyntaxNode | None:
        """The first child of the kind, or None."""

    def descendants(self, kind: str) -> list[SyntaxNode]:
        """Every node of the kind in this subtree (itself included), in order."""

    def __eq__(self, other: object, /) -> bool: ...

    def __hash__(self) -> int: ...

    def __repr__(self) -> str: ...

class LineIndex:
    """
    Byte offsets to 0-based (line, column) and back, columns in code points or, with utf16=True, in UTF-16 code units; and the same as the language server protocol counts them (protocol_*).
    """

    def __init__(self, text: bytes) -> None:
        """
        The index of a UTF-8 text (bytes that are not UTF-8 count as one character each in protocol positions), without a syntax tree.
        """

    def position(self, offset: int, utf16: bool = False) -> tuple[int, int]:
        """The 0-based (line, column) of a byte offset (clamped to the text)."""

    def offset(self, line: int, column: int, utf16: bool = False) -> int:
        """
        The byte offset of a 0-based (line, column); past the end of a line: the line's end, past the last line: the text's end.
        """

    def protocol_position(self, offset: int, encoding: str) -> tuple[int, int]:
        """
        The protocol's 0-based (line, character) of a byte offset (clamped to the text): lines end at CR LF, CR or LF, characters count units of the encoding ("utf-8", "utf-16" or "utf-32"). Between CR and LF: the end of the line.
        """

    def protocol_offset(self, line: int, character: int, encoding: str) -> int:
        """
        The byte offset of a protocol position; past the end of a line: the line's end (before its break), past the last line: the text's end, inside a character: its start.
        """

    def units(self, offset: int, encoding: str) -> int:
        """
        The units of the encoding in the text before a byte offset (clamped): with "utf-32", the offset in characters.
        """

    def offset_after(self, units: int, encoding: str) -> int:
        """
        The byte offset after that many units of the encoding from the start (clamped to the end); inside a character, its start.
        """

class SyntaxTree:
    """The lossless syntax tree of a profile text, broken or not."""

    @property
    def root(self) -> SyntaxNode: ...

    @property
    def errors(self) -> list[SyntaxErrorRecord]:
        """The syntax errors by position; empty when the text parses."""

    @property
    def lines(self) -> LineIndex: ...

    @property
    def source(self) -> str: ...

    def node_at(self, offset: int) -> SyntaxNode:
        """
        The innermost node holding the byte at `offset`; at or past the end, the innermost node ending there.
        """

    def __len__(self) -> int: ...

def syntax_tree(text: str) -> SyntaxTree:
    """
    The lossless syntax tree of a profile text: its leaves in order are the text, and on broken text the parts that fail are Error nodes, listed in `errors`.
    """

def highlight_kinds() -> list[str]:
    """
    The kinds of highlighted text, in the order semantic_tokens takes how each is shown.
    """

def semantic_tokens(tree: SyntaxTree, encoding: str, shown: Sequence[tuple[int, int]]) -> list[int]:
    """
    The protocol's semantic tokens of the tree: five integers per token (line delta, start, length, type, modifiers), with columns in the encoding ("utf-8", "utf-16" or "utf-32"), and type and modifiers of each highlight kind from `shown`, in the order of highlight_kinds().
    """

def outline(tree: SyntaxTree, encoding: str, kinds: tuple[int, int, int]) -> list[dict[str, Any]]:
    """
    The outline of the tree as the protocol's DocumentSymbol objects in JSON form (dicts), nested, with columns in the encoding ("utf-8", "utf-16" or "utf-32") and `kinds` the symbol kinds of objects, values and attributes. A Value's `value` attribute is its detail, not a symbol; an object's detail is its first docstring line.
    """

def names(tree: SyntaxTree, name: str) -> list[tuple[str, int, int]]:
    """
    Every declaration and use of the name in text order: ("declared-id" or "reference", begin, end), in bytes. Ids of objects inside dictionaries declare nothing and are left out.
    """

def declarations(tree: SyntaxTree) -> list[tuple[str, str, int, int]]:
    """
    The ids that object heads declare (not inside dictionaries), in text order: (id, class name, begin, end), in bytes.
    """

def reads_as_reference(name: str) -> bool:
    """
    Whether the name, written where a value stands, reads back as a reference to it.
    """

def docstring(node: SyntaxNode) -> list[str]:
    """
    The lines of a DocString node as the library keeps a docstring: each comment's text after its marker.
    """

class Evaluation:
    """
    Values as the evaluated JSON writes them, one at a time, from one profile's value table.
    """

    def __init__(self, profile: _profileparser.Profile) -> None: ...

    def reference(self, name: str) -> tuple[str, object]:
        """
        What the writer writes for a reference to `name`: (kind, payload), see expression.
        """

    def expression(self, text: str) -> tuple[str, object]:
        """
        What the writer writes for arithmetic written as `text`: (kind, payload) with kind "integer", "float", "boolean" or "string" and the value; "object", "list", "dictionary" or "template" and the (offset, length) of the node; "unresolved" and None where the writer keeps what is written; "refused" and the writer's error message.
        """

class ProblemRecord:
    """
    A problem of the id tables or of validation: stable code, the name it concerns (empty when none), the library's message, byte range, its span (line, column, end_line, end_column from 1) and the span of the other place it concerns, or None.
    """

    @property
    def code(self) -> str: ...

    @property
    def name(self) -> str: ...

    @property
    def message(self) -> str: ...

    @property
    def begin(self) -> int: ...

    @property
    def end(self) -> int: ...

    @property
    def span(self) -> tuple[int, int, int, int]: ...

    @property
    def related(self) -> tuple[int, int, int, int] | None: ...

    def __repr__(self) -> str: ...

def id_problems(text: str) -> list[ProblemRecord] | None:
    """
    The problems of the id tables of a profile text, in the order of the lines of the ProfileError that parsing raises for them (empty when there are none); None when the text does not parse.
    """

def validation_problems(profile: _profileparser.Profile, is_allowed_ref: Callable[[str], bool] = lambda ref: False) -> list[ProblemRecord]:
    """
    The problems that validate() reports, in the order of its ProfileError's lines, as records.
    """

def explained_problems(profile: _profileparser.Profile, code: str, record: type, is_allowed_ref: Callable[[str], bool] | None = None, allowed: Sequence[tuple[str, str]] = []) -> list[Any]:
    """
    The problems that validate() reports, with help, in source order, as instances of `record` (a class with the fields of profileparser.Diagnostic, made without its __init__), errors of `code`: a name used in arithmetic and reported twice is one problem with both messages. `is_allowed_ref` accepts names given from outside the profile (None: no name is). `allowed` are (name, lowered name) pairs of names given from outside the profile, suggested when no id is close.
    """

def profile_or_id_errors(text: str, code: str, record: type) -> _profileparser.Profile | list[Any]:
    """
    The Profile of a text whose ids are in order; else the problems of its id tables with help, in source order, as instances of `record` like explained_problems' (errors of `code`). ProfileError when the text does not parse.
    """

def unexpected_token(text: str, offset: int) -> str:
    """
    The token at a byte offset as the library's syntax errors quote it: 'end of input' at the end.
    """
