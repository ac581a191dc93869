"""Every problem of a profile as a record: syntax, id and validation errors with the library's
own messages, help beside them where the mistake is a common one, and warnings about what
parses and validates yet is almost certainly wrong.

This is the one place diagnostics are computed; the command line and editors only show them.
"""

from __future__ import annotations

import bisect
import os
import re
from collections.abc import Callable, Collection, Iterable, Iterator
from dataclasses import dataclass
from functools import cached_property
from typing import TYPE_CHECKING, Literal, NamedTuple

from ._tools import check, declared_ids, include_paths, warning_codes

# The native names come from their own module, not from this package, which imports this
# module while it is being initialised.
if TYPE_CHECKING:
    from ._profileparser import (
        AttributeNode,
        DictNode,
        ListNode,
        ObjectNode,
        Profile,
        ProfileError,
        validate,
    )
else:
    from _profileparser import (
        AttributeNode,
        DictNode,
        ListNode,
        ObjectNode,
        Profile,
        ProfileError,
        validate,
    )

Severity = Literal["error", "warning"]
#: (line, column, end_line, end_column) as the native checks give it.
Span = tuple[int, int, int, int]
#: (line, column, message): another place a problem concerns and what is there.
Related = tuple[int, int, str]


@dataclass(frozen=True)
class Diagnostic:
    """One problem: its range (lines and columns from 1, the end just past it), how bad it
    is, a stable code, the message (the library's own text for an error), help on it (None
    when there is none), a plain sentence that says what is wrong, and another place the
    problem concerns (where a bracket opened, where a name was first given) with what is
    there."""

    line: int
    column: int
    end_line: int
    end_column: int
    severity: Severity
    code: str
    message: str
    hint: str | None = None
    summary: str = ""
    related: Related | None = None

    @property
    def title(self) -> str:
        """The plain sentence, or the message where there is none."""
        return self.summary or self.message


#: Codes of errors, by the stage that finds them.
SYNTAX_ERROR = "syntax-error"
ID_ERROR = "id-error"
VALIDATION_ERROR = "validation-error"

#: Every warning code, with a line that says what it reports: the native checks' list, which
#: holds the Include codes found here too.
WARNING_CODES: dict[str, str] = dict(warning_codes())

# One problem of a ProfileError's text: "LINE:COLUMN message".
_PROBLEM = re.compile(r"([0-9]+):([0-9]+) (.*)")
_UNRESOLVED = re.compile(r"Unresolved reference: (.*)")
_NOT_IN_EXPRESSION = re.compile(r"Reference to '(.*)' not allowed in expression")
_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
_REPEATED_ATTRIBUTE = re.compile(r"Attribute '(.*)' was declared multiple times")


@dataclass(frozen=True)
class Problem:
    line: int
    column: int
    message: str


def split_error(error: ProfileError) -> tuple[str, list[Problem]]:
    """The summary and the problems of a ProfileError's text."""
    summary, *rows = str(error).split("\n")
    heads: list[tuple[int, int]] = []
    parts: list[list[str]] = [[summary]]  # the summary's lines, then each problem's
    for row in rows:
        match = _PROBLEM.fullmatch(row)
        if match:
            heads.append((int(match[1]), int(match[2])))
            parts.append([match[3]])
        else:
            # A message that itself spans lines (an unexpected line break quoted in it).
            parts[-1].append(row)
    messages = ["\n".join(lines) for lines in parts]
    return messages[0], [Problem(*head, message) for head, message in zip(heads, messages[1:])]


def diagnose(
    source: str,
    *,
    allowed: Callable[[str], bool] | Collection[str] | None = None,
    path: str | os.PathLike[str] | None = None,
    ignore: Iterable[str] = (),
) -> list[Diagnostic]:
    """Every problem of `source`, errors and warnings in source order (those at one place in
    the order they are found). Each error keeps the library's text as its message.

    `allowed` accepts names defined outside the profile (a predicate or a collection of
    names). `path`, the file the source was read from, lets Include paths be checked.
    `ignore` turns off warnings by code; ValueError for a code that is no warning's.
    """
    ignored = frozenset(ignore)
    unknown = sorted(ignored - WARNING_CODES.keys())
    if unknown:
        raise ValueError(f"not a warning code: {', '.join(unknown)}")
    text = _Text(source)
    try:
        profile = Profile(source)
    except ProfileError as err:
        summary, problems = split_error(err)
        if summary.startswith("Error assembling"):
            ids = _IdHints(text)
            return _by_position([_error(text, p, ID_ERROR, ids.explain(p)) for p in problems])
        if not problems:  # a failed parse that reported no position
            problems = [Problem(1, 1, summary)]
        syntax = _SyntaxHints(text)
        return _by_position(
            [_error(text, p, SYNTAX_ERROR, syntax.explain(p), point=True) for p in problems]
        )

    found: list[Diagnostic] = []
    try:
        if allowed is None:
            validate(profile)
        elif callable(allowed):
            validate(profile, allowed)
        else:
            names = frozenset(allowed)
            validate(profile, lambda ref: ref in names)
    except ProfileError as err:
        _, problems = split_error(err)
        names_hints = _NameHints(profile, allowed)
        found += [
            _error(text, p, VALIDATION_ERROR, names_hints.explain(p))
            for p in _merge_unresolved(problems)
        ]

    for span, code, message, hint, related in check(profile):
        if code not in ignored:
            found.append(_diagnostic(span, "warning", code, message, hint or None, related))
    if path is not None and not {"include-missing", "include-invalid"} <= ignored:
        for include in _check_includes(profile, os.fspath(path)):
            if include.code not in ignored:
                found.append(include)
    return _by_position(found)


def _by_position(found: list[Diagnostic]) -> list[Diagnostic]:
    """Errors and warnings in source order; those at one place in the order found."""
    return sorted(found, key=lambda d: (d.line, d.column))


def _merge_unresolved(problems: list[Problem]) -> list[Problem]:
    """The problems with a name that is unresolved in arithmetic given once: the library
    reports it as unresolved and as not allowed there, at the same place. The one problem
    left keeps both texts, a line each."""
    out: list[Problem] = []
    unresolved_at: dict[tuple[int, int, str], int] = {}  # (line, column, name) -> index in out
    for p in problems:
        if unresolved := _UNRESOLVED.fullmatch(p.message):
            unresolved_at[p.line, p.column, unresolved[1]] = len(out)
        elif not_value := _NOT_IN_EXPRESSION.fullmatch(p.message):
            i = unresolved_at.get((p.line, p.column, not_value[1]))
            if i is not None:
                out[i] = Problem(p.line, p.column, f"{out[i].message}\n{p.message}")
                continue
        out.append(p)
    return out


def _diagnostic(
    span: Span,
    severity: Severity,
    code: str,
    message: str,
    hint: str | None,
    related: Related | None = None,
) -> Diagnostic:
    line, column, end_line, end_column = span
    # A warning's message is this package's own plain sentence.
    return Diagnostic(
        line, column, end_line, end_column, severity, code, message, hint, message, related
    )


class _Text:
    """The source with its line starts, for moving between offsets and positions. The starts
    are found once, when first needed: a profile without errors never needs them."""

    def __init__(self, source: str) -> None:
        self.source = source

    @cached_property
    def line_starts(self) -> list[int]:
        return [0] + [m.end() for m in re.finditer("\n", self.source)]

    def offset(self, line: int, column: int) -> int:
        """The offset of a position (columns count code points, which str indexes)."""
        if line > len(self.line_starts):
            return len(self.source)
        return min(self.line_starts[line - 1] + column - 1, len(self.source))

    def position(self, offset: int) -> tuple[int, int]:
        line = bisect.bisect_right(self.line_starts, offset)
        return line, offset - self.line_starts[line - 1] + 1


def _format_position(line: int, column: int) -> str:
    return f"{line}:{column}"


class _Help(NamedTuple):
    """What diagnose tells of a library error besides its text."""

    summary: str
    hint: str | None = None
    related: Related | None = None


def _error(
    text: _Text, problem: Problem, code: str, explained: _Help, point: bool = False
) -> Diagnostic:
    """An error of the library: a point for a syntax error, else the name it stands on."""
    end_line, end_column = problem.line, problem.column
    if not point:
        start = text.offset(problem.line, problem.column)
        name = _IDENTIFIER.match(text.source, start)
        if name:
            end_column += len(name[0])
    return Diagnostic(
        problem.line,
        problem.column,
        end_line,
        end_column,
        "error",
        code,
        problem.message,
        explained.hint,
        explained.summary,
        explained.related,
    )


# --- help on syntax errors ----------------------------------------------------------------

# Strings (closed on their line or not), comments and brackets: everything a bracket inside a
# string or a comment must not be taken for.
_TOKENS = re.compile(r'"[^"\n]*"?|#[^\n]*|//[^\n]*|[\[\]{}()]')
_CLOSERS = {"]": "[", "}": "{", ")": "("}
_BLANKS = re.compile(r"[ \t]*")
# A name starting with a keyword at the end of a text, and the rest of a name.
_KEYWORD_PREFIXED = re.compile(r"(?<![A-Za-z_0-9.])(true|false)[A-Za-z_0-9]*$")
_NAME_REST = re.compile(r"[A-Za-z_0-9]*")


@dataclass
class _Bracket:
    offset: int
    char: str  # "[", "{" or "("
    parent: int  # index of the bracket open around it, -1 at the top
    close: int | None = None  # offset of the closing bracket; None when never closed


class _SyntaxHints:
    """Help for a syntax error, from the source text alone. The text is read once; each
    error then costs about the nesting depth at its position."""

    def __init__(self, text: _Text) -> None:
        self.text = text
        source = text.source
        self.brackets: list[_Bracket] = []
        self.string_starts: list[int] = []
        self.string_ends: dict[int, int] = {}  # closing quote's end -> string start
        self.comment_at_end = False
        stack: list[int] = []
        # How many of each opener the stack holds: whether a closer pairs with one is known
        # without reading the stack, which may be as long as the text.
        on_stack = {opener: 0 for opener in _CLOSERS.values()}
        for token in _TOKENS.finditer(source):
            t = token[0]
            if t[0] == '"':
                self.string_starts.append(token.start())
                if len(t) > 1 and t[-1] == '"':
                    self.string_ends[token.end()] = token.start()
            elif t[0] in "#/":
                self.comment_at_end = token.end() == len(source)
            elif t in "[{(":
                parent = stack[-1] if stack else -1
                stack.append(len(self.brackets))
                on_stack[t] += 1
                self.brackets.append(_Bracket(token.start(), t, parent))
            elif on_stack[_CLOSERS[t]]:
                # A closer pairs with the nearest opener of its kind; those above it stay open.
                while True:
                    opened = self.brackets[stack.pop()]
                    on_stack[opened.char] -= 1
                    if opened.char == _CLOSERS[t]:
                        opened.close = token.start()
                        break
        self.offsets = [b.offset for b in self.brackets]
        self.first_close = next(
            (b.close for b in self.brackets if b.parent == -1 and b.close is not None), None
        )
        self.empty = not _without_comments(source).strip(" \t\r\n")
        self.indents: dict[int, int] = {}  # line -> its indent, measured once per line

    def innermost(self, offset: int) -> int:
        """The index of the innermost bracket open at `offset`, or -1."""
        i = bisect.bisect_left(self.offsets, offset) - 1
        while i >= 0:
            close = self.brackets[i].close
            if close is None or close >= offset:
                return i
            i = self.brackets[i].parent
        return -1

    def describe(self, bracket: _Bracket) -> str:
        where = _format_position(*self.text.position(bracket.offset))
        if bracket.char == "[":
            return f"the list opened at {where}"
        if bracket.char == "(":
            return f"the parenthesis opened at {where}"
        head = self._object_head(bracket.offset)
        if head is None:
            return f"the dictionary opened at {where}"
        return f"the object '{head}' opened at {where}"

    def _before(self, offset: int) -> str:
        """The text just before `offset` without trailing blanks (a bounded window)."""
        return self.text.source[max(0, offset - 400) : offset].rstrip(" \t\r\n")

    def _object_head(self, brace: int) -> str | None:
        """The class name and id before an object's brace; None for a dictionary's brace."""
        match = re.search(r"([A-Za-z_][\w.]*)([ \t]+[A-Za-z_]\w*)?$", self._before(brace))
        return " ".join(match[0].split()) if match else None

    def _unclosed(self, offset: int) -> _Bracket | None:
        """The innermost bracket open at `offset` that is never closed. For an object, one
        nested in it whose closing brace is indented less than its opening line is named
        instead: that brace most likely closes the outer object, and this one lacks its own."""
        i = self.innermost(offset)
        while i >= 0 and self.brackets[i].close is not None:
            i = self.brackets[i].parent
        if i < 0:
            return None
        if self.brackets[i].char != "{":
            return self.brackets[i]
        return self.brackets[max(i, self._last_outdented_close)]

    @cached_property
    def _last_outdented_close(self) -> int:
        """The index of the last brace closed at the start of a line indented less than the
        line that opened it, or -1: the suspect for every unclosed object opened before it."""
        for j in range(len(self.brackets) - 1, -1, -1):
            b = self.brackets[j]
            if b.char == "{" and b.close is not None and self._starts_line(b.close):
                if self._indent(b.close) < self._indent(b.offset):
                    return j
        return -1

    def _indent(self, offset: int) -> int:
        line, _ = self.text.position(offset)
        if line not in self.indents:
            blanks = _BLANKS.match(self.text.source, self.text.line_starts[line - 1])
            self.indents[line] = len(blanks[0]) if blanks else 0
        return self.indents[line]

    def _starts_line(self, offset: int) -> bool:
        line, column = self.text.position(offset)
        return self._indent(offset) == column - 1

    def _keyword_prefixed_id(self, offset: int) -> tuple[str, str] | None:
        """The declared id starting with true or false that ends just before `offset` (or
        runs through it), with that keyword: the boolean it reads as left the rest behind."""
        previous = self._before(offset)
        match = _KEYWORD_PREFIXED.search(previous)
        if match is None:
            return None
        name = match[0]
        rest = _NAME_REST.match(self.text.source, offset)
        if rest and not self.text.source[offset - 1 : offset].isspace():
            name += rest[0]  # the error stands inside the name
        if len(name) == len(match[1]) or name not in self._declared_heads:
            return None
        return name, match[1]

    @cached_property
    def _declared_heads(self) -> dict[str, list[int]]:
        return _IdHints(self.text).heads

    def explain(self, problem: Problem) -> _Help:
        source = self.text.source
        offset = self.text.offset(problem.line, problem.column)
        here = source[offset : offset + 1]
        if source.startswith("\ufeff") and offset == 0:
            return _Help(
                "the file starts with a byte-order mark (U+FEFF)", "save it as UTF-8 without one"
            )
        if problem.message.startswith("nesting too deep"):
            # The message says it all; the brackets around it are no mistake.
            return _Help("brackets are nested too deeply here")
        if self.empty:
            return _Help(
                "the profile is empty", "a profile is one object, such as 'Machine m { }'"
            )
        if "(missing_par)" in problem.message:
            i = bisect.bisect_left(self.string_starts, offset) - 1
            if i >= 0 and self.string_starts[i] >= self.text.line_starts[problem.line - 1]:
                line, column = self.text.position(self.string_starts[i])
                return _Help(
                    f"the string opened at {_format_position(line, column)} is not closed "
                    "before the end of the line",
                    "a string cannot span lines",
                    (line, column, "the string opens here"),
                )
        if offset >= len(source) and self.comment_at_end:
            return _Help(
                "the comment on the last line does not end with a line break",
                "add a line break after it",
            )
        if here == "'":
            return _Help(
                "a single quote does not start a string",
                'strings are written in double quotes: "text"',
            )
        if offset in self.string_ends and (here.isalnum() or here == "_"):
            line, column = self.text.position(self.string_ends[offset])
            return _Help(
                f"the string opened at {_format_position(line, column)} ends at the '\"' "
                "before this",
                "a string cannot hold '\"' (there are no escapes)",
                (line, column, "the string opens here"),
            )
        inner = self.innermost(offset)
        bracket = self.brackets[inner] if inner >= 0 else None
        if here == "," and bracket is not None and bracket.char == "{":
            if self._object_head(bracket.offset) is not None:
                return _Help(
                    "commas do not separate the items of an object",
                    "the items of an object are separated by line breaks or blanks, not commas",
                )
        keyword_name = self._keyword_prefixed_id(offset)
        if keyword_name is not None:
            name, keyword = keyword_name
            return _Help(
                f"a bare '{name}' reads as the boolean {keyword}",
                f"'{name}' is a declared id, but a bare '{name}' reads as the boolean {keyword} "
                f"followed by '{name[len(keyword):]}'; write ({name}) or rename the id",
            )
        unclosed = self._unclosed(offset)
        if unclosed is not None:
            line, column = self.text.position(unclosed.offset)
            return _Help(
                f"{self.describe(unclosed)} is not closed", None, (line, column, "opened here")
            )
        if bracket is None and self.first_close is not None and offset > self.first_close:
            line, column = self.text.position(self.first_close)
            return _Help(
                f"text after the end of the profile's object at {_format_position(line, column)}",
                "a profile is one object; only blanks and comments may follow it",
                (line, column, "the profile's object ends here"),
            )
        if bracket is not None and bracket.char in "[{":
            previous = self._before(offset)
            if here == "," and previous.endswith((",", "[", "{")):
                return _Help("an item is missing before this comma")
            is_dictionary = bracket.char == "{" and self._object_head(bracket.offset) is None
            if is_dictionary and previous.endswith((",", "{")):
                return _Help(
                    "this is not a dictionary key",
                    "dictionary keys are names or double-quoted strings",
                )
        return _Help(_plain_syntax_error(problem.message))


#: The library's syntax errors by the mark it ends them with, in plain words.
_SYNTAX_KINDS = {
    "(missing_par)": "a string is not closed before the end of the line",
    "(missing_set_braces)": "a list or dictionary is not closed",
    "(missing_braces)": "a '${' in a string is not closed by '}'",
    "(missing_id)": "a '${' in a string needs a name: ${name}",
}
_UNEXPECTED = re.compile(r"syntax error, unexpected (.*?), expecting ")


def _plain_syntax_error(message: str) -> str:
    """A plain sentence for a syntax error the help above has nothing more to say about."""
    for mark, plain in _SYNTAX_KINDS.items():
        if message.endswith(mark):
            return plain
    unexpected = _UNEXPECTED.match(message)
    if unexpected is None:
        return "the text here is not a profile"
    if unexpected[1] == "end of input":
        return "the profile ends before it is complete"
    return f"{unexpected[1]} is not expected here"


def _without_comments(source: str) -> str:
    return re.sub(r"(#|//)[^\n]*", "", source)


# --- help on id errors -------------------------------------------------------------------

_REPEATED_ID = re.compile(r"Object id '(.*)' was declared multiple times")
_MISSING_VALUE = re.compile(r"Value object '(.*)' is missing 'value' attribute")
# The head of an object with an id: class name, id, brace. Group 1 is the id.
_HEAD = re.compile(r"(?<![\w.])[A-Za-z_][\w.]*[ \t\r\n]+([A-Za-z_]\w*)[ \t\r\n]*\{")


class _IdHints:
    """Help for the problems of the id tables, found before there is a tree to ask."""

    def __init__(self, text: _Text) -> None:
        self.text = text

    @cached_property
    def heads(self) -> dict[str, list[int]]:
        """The offsets of the object heads declaring each id, in source order: one scan,
        whatever the number of problems."""
        # Strings and comments blanked out, offsets kept, so that no head is found in them.
        code = re.sub(r'"[^"\n]*"?|#[^\n]*|//[^\n]*', lambda m: " " * len(m[0]), self.text.source)
        heads: dict[str, list[int]] = {}
        for match in _HEAD.finditer(code):
            heads.setdefault(match[1], []).append(match.start())
        return heads

    def explain(self, problem: Problem) -> _Help:
        repeated = _REPEATED_ID.fullmatch(problem.message)
        if repeated:
            ident = repeated[1]
            summary = f"the id '{ident}' is declared more than once"
            offset = self.text.offset(problem.line, problem.column)
            # The first other declaration: the first or second of the list.
            others = [start for start in self.heads.get(ident, [])[:2] if start != offset]
            if not others:
                return _Help(summary)
            line, column = self.text.position(others[0])
            return _Help(
                summary,
                f"'{ident}' is also declared at {_format_position(line, column)}; ids name one "
                "object each",
                (line, column, f"'{ident}' is also declared here"),
            )
        if problem.message == "Value object is missing id":
            return _Help(
                "this Value object has no id",
                "a Value object needs an id, the name it is used by: Value name { value: 1 }",
            )
        missing = _MISSING_VALUE.fullmatch(problem.message)
        if missing:
            return _Help(
                f"the Value object '{missing[1]}' has no value"
                if missing[1]
                else "this Value object has no value",
                "a Value object holds its value in an attribute named 'value'",
            )
        return _Help(problem.message)


# --- help on validation errors ------------------------------------------------------------

_BOOLEANS = {"true", "false"}
_NULLS = {"none", "null", "nil"}


#: The most candidates (ids, or allowed names) one unresolved name is compared with: those of
#: the nearest lengths first, each length in source order. Among more ids of about a name's
#: length a closer one can go unsuggested; the bound keeps a profile full of unknown names
#: checked in time proportional to its length.
_MAX_COMPARISONS = 64
#: Longer names get no suggestion: comparing long names costs about the square of their length.
_MAX_SUGGESTED_LENGTH = 64


class _Candidates:
    """Names that may be suggested, each with its index, lowered and bucketed by length once;
    the indexes ascending in each bucket."""

    def __init__(self, names: Iterable[tuple[int, str]]) -> None:
        self.by_length: dict[int, list[tuple[int, str]]] = {}
        for index, name in names:
            lowered = name.lower()
            self.by_length.setdefault(len(lowered), []).append((index, lowered))

    def closest(self, lowered: str, limit: int) -> int | None:
        """The index of the name fewest edits from `lowered`, at most `limit`, the lowest
        index of equals; None when none is that close among the _MAX_COMPARISONS compared."""
        size = len(lowered)
        best_distance, best_index = limit + 1, -1
        budget = _MAX_COMPARISONS
        for shift in range(limit + 1):
            if shift > best_distance:
                break  # a length this far off is this many edits at least
            for length in (size - shift, size + shift) if shift else (size,):
                for index, other in self.by_length.get(length, ()):
                    if budget == 0:
                        return best_index if best_index >= 0 else None
                    budget -= 1
                    # A later name must be closer to be chosen; an earlier one as close.
                    bound = best_distance if index < best_index else best_distance - 1
                    distance = _distance(lowered, other, bound)
                    if distance <= bound:
                        best_distance, best_index = distance, index
        return best_index if best_index >= 0 else None


class _NameHints:
    """Help for a name that does not resolve: what was meant, or what the name is. The
    tables are built once; each distinct name is looked up once."""

    def __init__(self, profile: Profile, allowed: Callable[[str], bool] | Collection[str] | None):
        self.profile = profile
        self.ids = declared_ids(profile)
        self.by_id = {entry[0]: entry for entry in self.ids}
        self.extra = [] if allowed is None or callable(allowed) else sorted(allowed)
        self.cache: dict[tuple[str, bool], tuple[str | None, Related | None]] = {}

    @cached_property
    def all_ids(self) -> _Candidates:
        return _Candidates((i, entry[0]) for i, entry in enumerate(self.ids))

    @cached_property
    def value_ids(self) -> _Candidates:
        return _Candidates((i, entry[0]) for i, entry in enumerate(self.ids) if entry[2])

    @cached_property
    def allowed_names(self) -> _Candidates:
        return _Candidates(enumerate(self.extra))

    def explain(self, problem: Problem) -> _Help:
        first_text, *also = problem.message.split("\n", 1)
        unresolved = _UNRESOLVED.fullmatch(first_text)
        if unresolved:
            # Merged with "not allowed in expression": a name in arithmetic, where only the
            # ids of values are meant.
            name = unresolved[1]
            return self._meant(f"'{name}' is not defined", name, values_only=bool(also))
        not_value = _NOT_IN_EXPRESSION.fullmatch(first_text)
        if not_value:
            name = not_value[1]
            summary = f"'{name}' is no Value, so arithmetic cannot use it"
            entry = self.by_id.get(name)
            if entry is None:
                return self._meant(summary, name, values_only=True)
            _, classname, _, (line, column, _, _) = entry
            return _Help(
                summary,
                f"'{name}' is {_article(classname)} {classname} object (at "
                f"{_format_position(line, column)}), not a Value; arithmetic can only use the "
                "ids of Value objects",
                (line, column, f"'{name}' is declared here"),
            )
        repeated = _REPEATED_ATTRIBUTE.fullmatch(first_text)
        if repeated:
            name = repeated[1]
            summary = f"the attribute '{name}' is given more than once"
            first = self.first_given(problem.line, problem.column, name)
            if first is None:
                return _Help(summary)
            line, column = first
            return _Help(
                summary,
                f"'{name}' is first given at {_format_position(line, column)}",
                (line, column, f"'{name}' is first given here"),
            )
        return _Help(problem.message)

    def first_given(self, line: int, column: int, name: str) -> tuple[int, int] | None:
        """Where the object with an attribute `name` at (line, column) first gives it, if
        elsewhere."""
        return self.repeated_attributes.get((line, column, name))

    @cached_property
    def repeated_attributes(self) -> dict[tuple[int, int, str], tuple[int, int]]:
        """(line, column, name) of each attribute given again in its object -> where the
        object first gives it: one walk of the tree, whatever the number of problems."""
        found: dict[tuple[int, int, str], tuple[int, int]] = {}
        for attributes in _attribute_lists(self.profile.root()):
            first: dict[str, tuple[int, int]] = {}
            for attribute in attributes:
                begin = self.profile.line_info(attribute.source_info).begin
                place = (begin.line, begin.column)
                if attribute.name in first:
                    found[(*place, attribute.name)] = first[attribute.name]
                else:
                    first[attribute.name] = place
        return found

    def _meant(self, summary: str, name: str, values_only: bool) -> _Help:
        key = (name, values_only)
        if key not in self.cache:
            self.cache[key] = self._suggest(name, values_only)
        hint, related = self.cache[key]
        return _Help(summary, hint, related)

    def _suggest(self, name: str, values_only: bool) -> tuple[str | None, Related | None]:
        lowered = name.lower()
        if lowered in _BOOLEANS:
            return f"booleans are written in lower case: {lowered}", None
        if lowered in _NULLS:
            return "there is no null value: leave the attribute out", None
        if len(lowered) > _MAX_SUGGESTED_LENGTH:
            return None, None
        limit = max(1, len(name) // 3)
        found = (self.value_ids if values_only else self.all_ids).closest(lowered, limit)
        if found is not None:
            ident, classname, _, (line, column, _, _) = self.ids[found]
            return (
                f"did you mean '{ident}' ({classname} at {_format_position(line, column)})?",
                (line, column, f"'{ident}' is declared here"),
            )
        if not values_only and self.extra:
            other = self.allowed_names.closest(lowered, limit)
            if other is not None:
                return f"did you mean '{self.extra[other]}' (allowed name)?", None
        return None, None


def _attribute_lists(root: ObjectNode) -> Iterator[list[AttributeNode]]:
    """The attributes of each object of the tree, objects in lists and dictionaries too."""
    pending: list[object] = [root]
    while pending:
        node = pending.pop()
        if isinstance(node, ObjectNode):
            attributes = node.attributes
            yield attributes
            pending += node.children
            pending += (a.value for a in attributes)
        elif isinstance(node, ListNode):
            pending += node.items
        elif isinstance(node, DictNode):
            pending += (item.value for item in node.items)


def _article(word: str) -> str:
    return "an" if word[:1].lower() in "aeiou" else "a"


def _distance(a: str, b: str, limit: int) -> int:
    """Edits (insert, delete, replace, swap of neighbours) from a to b, exact up to `limit`;
    above it only known to be larger (limit + 1 is returned)."""
    if abs(len(a) - len(b)) > limit:
        return limit + 1
    # Each edit takes away or brings in at most one kind of character: a cheap bound that
    # spares most comparisons the table below.
    if len(set(a).difference(b)) > limit or len(set(b).difference(a)) > limit:
        return limit + 1
    if not a:
        return len(b)
    # The edit table a column at a time, one column per character of b, each held as bit
    # vectors over the rows: bit i of `rises` (`falls`) set where row i + 1 is one more (one
    # less) than row i, of `kept` where a cell equals its upper-left neighbour. One step per
    # character of b instead of len(a) steps: 4x (6 characters) to 20x (64) faster.
    places: dict[str, int] = {}  # character -> the bits of its places in a
    for i, char in enumerate(a):
        places[char] = places.get(char, 0) | 1 << i
    full, last = (1 << len(a)) - 1, 1 << (len(a) - 1)
    rises, falls, kept, previous, distance = full, 0, 0, 0, len(a)
    for char in b:
        here = places.get(char, 0)
        swapped = ((~kept & here) << 1) & previous
        kept = ((((here & rises) + rises) ^ rises) | here | falls | swapped) & full
        rises_across = falls | (~(kept | rises) & full)
        falls_across = kept & rises
        if rises_across & last:
            distance += 1
        elif falls_across & last:
            distance -= 1
        rises_across = ((rises_across << 1) | 1) & full
        rises = ((falls_across << 1) & full) | (~(kept | rises_across) & full)
        falls = rises_across & kept
        previous = here
    return distance if distance <= limit else limit + 1


# --- includes -----------------------------------------------------------------------------


def _check_includes(profile: Profile, path: str) -> Iterator[Diagnostic]:
    directory = os.path.dirname(path)
    # Each file is read once, however many Include objects name it: (exists, problem).
    seen: dict[str, tuple[bool, str | None]] = {}
    for included, span in include_paths(profile):
        target = os.path.join(directory, included)
        if target not in seen:
            exists = os.path.exists(target)
            seen[target] = exists, _load_problem(target) if exists else None
        exists, problem = seen[target]
        if not exists:
            yield _diagnostic(
                span,
                "warning",
                "include-missing",
                f"Included file '{included}' does not exist",
                f"looked for {target}",
            )
            continue
        if problem is not None:
            yield _diagnostic(
                span,
                "warning",
                "include-invalid",
                f"Included file '{included}' does not parse",
                f"{target}: {problem}",
            )


def _load_problem(target: str) -> str | None:
    """Why the file at `target` does not load as a profile, or None when it does."""
    try:
        with open(target, "rb") as f:
            data = f.read()
        Profile(data.decode("utf-8"))
    except OSError as err:
        return f"cannot read: {err.strerror or err}"
    except UnicodeDecodeError as err:
        return f"not UTF-8 text (invalid byte at offset {err.start})"
    except ProfileError as err:
        summary, problems = split_error(err)
        if not problems:
            return summary
        first = problems[0]
        return f"{first.line}:{first.column}: {first.message}"
    return None
