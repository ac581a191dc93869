"""Every problem of a profile as a record: syntax, id and validation errors with the library's
own messages, help beside them where the mistake is a common one, and warnings about what
parses and validates yet is almost certainly wrong. Suppression comments silence warnings on
their line.

This is the one place diagnostics are computed; the command line and editors only show them.
Everything here reads the library's records (codes, spans) and its syntax tree, never the
profile text on its own terms.
"""

from __future__ import annotations

import bisect
import os
import re
from collections.abc import Callable, Collection, Iterable, Iterator
from dataclasses import dataclass
from functools import cached_property
from typing import TYPE_CHECKING, Literal, NamedTuple

from ._tools import (
    check,
    explained_problems,
    include_paths,
    profile_or_id_errors,
    syntax_tree,
    unexpected_token,
    warning_codes,
)

# The native names come from their own module, not from this package, which imports this
# module while it is being initialised.
if TYPE_CHECKING:
    from ._profileparser import Profile, ProfileError
    from ._tools import SyntaxErrorRecord, SyntaxNode, SyntaxTree
else:
    from _profileparser import Profile, ProfileError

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
#: holds the codes of the Include checks and of suppressions found here too.
WARNING_CODES: dict[str, str] = dict(warning_codes())
UNUSED_SUPPRESSION = "unused-suppression"

# One problem of a ProfileError's text: "LINE:COLUMN message". Only for showing a ProfileError
# that some other command raised; diagnose itself reads records.
_PROBLEM = re.compile(r"([0-9]+):([0-9]+) (.*)")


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
    `ignore` turns off warnings by code; ValueError for a code that is no warning's. A comment
    `# profileparser: ignore[CODE, ...]` (or `// ...`) silences those warnings on its line, and
    without codes every warning there; one that silences nothing is itself a warning.
    """
    ignored = frozenset(ignore)
    unknown = sorted(ignored - WARNING_CODES.keys())
    if unknown:
        raise ValueError(f"not a warning code: {', '.join(unknown)}")
    try:
        opened = profile_or_id_errors(source, ID_ERROR, Diagnostic)
    except ProfileError as err:
        return _syntax_errors(source, err)
    if isinstance(opened, list):
        return opened
    profile = opened

    if allowed is None:
        found = explained_problems(profile, VALIDATION_ERROR, Diagnostic)
    elif callable(allowed):
        found = explained_problems(profile, VALIDATION_ERROR, Diagnostic, allowed)
    else:
        names = frozenset(allowed)
        suggested = [(name, name.lower()) for name in sorted(names)]
        found = explained_problems(
            profile, VALIDATION_ERROR, Diagnostic, names.__contains__, suggested
        )

    warnings = [
        _diagnostic(span, "warning", code, message, hint or None, related)
        for span, code, message, hint, related in check(profile)
    ]
    if path is not None:
        warnings += _check_includes(profile, os.fspath(path))
    warnings += _suppress(source, warnings, includes_checked=path is not None)
    shown = [w for w in warnings if w.code not in ignored]
    # The errors come in source order.
    return _by_position(found + shown) if shown else found


def _by_position(found: list[Diagnostic]) -> list[Diagnostic]:
    """Errors and warnings in source order; those at one place in the order found."""
    return sorted(found, key=lambda d: (d.line, d.column))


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


def _format_position(line: int, column: int) -> str:
    return f"{line}:{column}"


class _Help(NamedTuple):
    """What diagnose tells of a library error besides its text."""

    summary: str
    hint: str | None = None
    related: Related | None = None


def _syntax_errors(source: str, error: ProfileError) -> list[Diagnostic]:
    """The syntax error of a text that does not parse."""
    try:
        tree = syntax_tree(source)
    except ValueError:  # a text too long to have a tree
        tree = None
    if tree is None or not tree.errors:
        # No record to read: the library's first line says what is wrong, where it says.
        summary, lines = split_error(error)
        first = lines[0] if lines else Problem(1, 1, summary)
        return [
            _diagnostic(
                (first.line, first.column, first.line, first.column),
                "error",
                SYNTAX_ERROR,
                first.message,
                None,
            )
        ]
    return [_SyntaxHints(tree).diagnostic(tree.errors[0])]


# --- suppressions -------------------------------------------------------------------------

#: A suppression, the whole text of a comment after its marker: `profileparser: ignore`, and
#: the codes in brackets.
_SUPPRESSION = re.compile(r"\s*profileparser:\s*ignore\s*(?:\[([^\]]*)\])?\s*")
_SUPPRESSION_MARK = "profileparser:"
#: The codes only looked at when the file's path is known.
_INCLUDE_CODES = frozenset({"include-missing", "include-invalid"})


@dataclass
class _Suppression:
    begin: int  # byte offset where its line starts, as the grammar ends lines (a lone CR too)
    end: int  # byte offset of the comment's end, the end of its line
    span: Span  # of the comment
    codes: list[str] | None  # None: every warning on the line
    used: set[str]


def _line_start(tree: SyntaxTree, offset: int) -> int:
    """Where the line holding `offset` starts: just after the line break before it."""
    at = offset
    while at > 0:
        leaf = tree.node_at(at - 1)
        if leaf.kind == "EndOfLine":
            return leaf.end
        at = leaf.begin
    return 0


def _comments_marked(tree: SyntaxTree) -> Iterator[SyntaxNode]:
    """The comments that hold the mark of a suppression, in source order: the tree says what
    the text is where the mark stands (a profile may hold thousands of other comments)."""
    data = tree.source.encode("utf-8")
    mark = _SUPPRESSION_MARK.encode("ascii")
    at = data.find(mark)
    while at >= 0:
        node: SyntaxNode | None = tree.node_at(at)
        while node is not None and node.kind != "Comment":
            node = node.parent
        if node is not None:
            yield node
            at = node.end
        at = data.find(mark, at + 1)


def _suppressions(tree: SyntaxTree) -> list[_Suppression]:
    """The suppression comments of a profile in source order, read from its syntax tree."""
    found: list[_Suppression] = []
    for comment in _comments_marked(tree):
        text = comment.text
        body = text[1:] if text.startswith("#") else text[2:]
        match = _SUPPRESSION.fullmatch(body)
        if match is None:
            continue
        line, column = tree.lines.position(comment.begin)
        end_line, end_column = tree.lines.position(comment.end)
        codes = None if match[1] is None else [c.strip() for c in match[1].split(",") if c.strip()]
        span = (line + 1, column + 1, end_line + 1, end_column + 1)
        begin = _line_start(tree, comment.begin)
        found.append(_Suppression(begin, comment.end, span, codes, set()))
    return found


def _suppress(source: str, warnings: list[Diagnostic], includes_checked: bool) -> list[Diagnostic]:
    """Takes the warnings that suppression comments silence out of `warnings`, and gives the
    warnings about suppressions that silence nothing or name no warning code."""
    if _SUPPRESSION_MARK not in source:  # no comment can hold one: spare the tree
        return []
    tree = syntax_tree(source)
    suppressions = _suppressions(tree)
    if not suppressions:
        return []
    begins = [s.begin for s in suppressions]
    kept: list[Diagnostic] = []
    for warning in warnings:
        # The suppression whose line holds the warning's start, if any.
        offset = tree.lines.offset(warning.line - 1, warning.column - 1)
        i = bisect.bisect_right(begins, offset) - 1
        s = suppressions[i] if i >= 0 and offset < suppressions[i].end else None
        if s is not None and (s.codes is None or warning.code in s.codes):
            s.used.add(warning.code)
        else:
            kept.append(warning)
    warnings[:] = kept

    unused: list[Diagnostic] = []
    for s in suppressions:
        if s.codes is None:
            if not s.used:
                unused.append(_unused(s, "Suppression silences no warning on its line"))
            continue
        if not s.codes:
            unused.append(_unused(s, "Suppression names no code: it silences nothing"))
        for code in s.codes:
            if code not in WARNING_CODES or code == UNUSED_SUPPRESSION:
                unused.append(_unused(s, f"Suppression names '{code}', which is no warning code"))
            elif code not in s.used and (includes_checked or code not in _INCLUDE_CODES):
                unused.append(_unused(s, f"Suppression of '{code}' silences nothing on its line"))
    return unused


def _unused(s: _Suppression, message: str) -> Diagnostic:
    return _diagnostic(
        s.span, "warning", UNUSED_SUPPRESSION, message, "remove it, or name the warning it is for"
    )


# --- help on syntax errors ----------------------------------------------------------------

_CLOSERS = {"]": "[", "}": "{", ")": "("}
_BRACKETS = frozenset("[]{}()")
#: Leaves that only separate: blanks, line breaks and comments.
_TRIVIA = frozenset({"Whitespace", "EndOfLine", "Comment"})
_STRINGS = frozenset({"String", "TemplateString"})
_BOM = "\ufeff"


@dataclass
class _Bracket:
    offset: int  # byte offset
    char: str  # "[", "{" or "("
    parent: int  # index of the bracket open around it, -1 at the top
    close: int | None = None  # offset of the closing bracket; None when never closed
    token: SyntaxNode | None = None  # the opening token, when the grammar read it as one


class _SyntaxHints:
    """Help for a syntax error, from the syntax tree. The brackets are paired once; each
    error then costs about the nesting depth at its position."""

    def __init__(self, tree: SyntaxTree) -> None:
        self.tree = tree
        self.lines = tree.lines
        self.data = tree.source.encode("utf-8")
        self.brackets: list[_Bracket] = []
        stack: list[int] = []
        # How many of each opener the stack holds: whether a closer pairs with one is known
        # without reading the stack, which may be as long as the text.
        on_stack = {opener: 0 for opener in _CLOSERS.values()}
        for token in tree.root.descendants("Token"):
            parent = token.parent
            if parent is not None and parent.kind == "Error":
                # Text the grammar could not read, in blank-separated pieces: its brackets
                # are all there is to pair.
                piece = self.data[token.begin : token.end].decode("utf-8", "replace")
                chars = [(token.begin + i, c) for i, c in enumerate(piece) if c in _BRACKETS]
                node = None
            else:
                text = token.text
                if text not in _BRACKETS:
                    continue
                chars, node = [(token.begin, text)], token
            for offset, char in chars:
                if char in "[{(":
                    outer = stack[-1] if stack else -1
                    stack.append(len(self.brackets))
                    on_stack[char] += 1
                    self.brackets.append(_Bracket(offset, char, outer, token=node))
                elif on_stack[_CLOSERS[char]]:
                    # A closer pairs with the nearest opener of its kind; those above it stay
                    # open.
                    while True:
                        opened = self.brackets[stack.pop()]
                        on_stack[opened.char] -= 1
                        if opened.char == _CLOSERS[char]:
                            opened.close = offset
                            break
        self.offsets = [b.offset for b in self.brackets]
        self.first_close = next(
            (b.close for b in self.brackets if b.parent == -1 and b.close is not None), None
        )
        self.indents: dict[int, int] = {}  # line -> its indent, measured once per line

    def position(self, offset: int) -> tuple[int, int]:
        """The line and column from 1 of a byte offset, through the tree's line index."""
        line, column = self.lines.position(offset)
        return line + 1, column + 1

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
        where = _format_position(*self.position(bracket.offset))
        if bracket.char == "[":
            return f"the list opened at {where}"
        if bracket.char == "(":
            return f"the parenthesis opened at {where}"
        head = self._object_head(bracket)
        if head is None:
            return f"the dictionary opened at {where}"
        return f"the object '{head}' opened at {where}"

    @staticmethod
    def _object_head(brace: _Bracket) -> str | None:
        """The class name and id of the object a brace opens; None for a dictionary's."""
        parent = brace.token.parent if brace.token is not None else None
        if parent is None or parent.kind != "Object":
            return None
        head = parent.child("ObjectHead")
        if head is None:
            return None
        classname, ident = head.child("ClassName"), head.child("Identifier")
        names = [n.text for n in (classname, ident) if n is not None]
        return " ".join(names)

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
                if self._indent(self.lines.position(b.close)[0]) < self._indent(
                    self.lines.position(b.offset)[0]
                ):
                    return j
        return -1

    def _indent(self, line: int) -> int:
        """The blanks that start a line (0-based), as the tree has them."""
        if line not in self.indents:
            start = self.lines.offset(line, 0)
            first = self.tree.node_at(start)
            blank = first.kind == "Whitespace" and first.begin == start
            self.indents[line] = first.end - first.begin if blank else 0
        return self.indents[line]

    def _starts_line(self, offset: int) -> bool:
        line, column = self.lines.position(offset)
        return self._indent(line) == column

    def _previous(self, offset: int) -> SyntaxNode | None:
        """The last leaf before `offset` that is no blank, line break or comment."""
        at = offset
        while at > 0:
            leaf = self.tree.node_at(at - 1)
            if leaf.kind not in _TRIVIA:
                return leaf
            at = leaf.begin
        return None

    def _last_char_before(self, offset: int) -> str:
        """The last character before `offset` that is no blank, line break or comment."""
        leaf = self._previous(offset)
        if leaf is None:
            return ""
        return self.data[leaf.begin : min(leaf.end, offset)].decode("utf-8", "replace")[-1:]

    @cached_property
    def _declared_ids(self) -> frozenset[str]:
        """The ids of the object heads the tree holds."""
        heads = self.tree.root.descendants("ObjectHead")
        return frozenset(i.text for h in heads if (i := h.child("Identifier")) is not None)

    def _keyword_prefixed_id(self, offset: int) -> tuple[str, str] | None:
        """The declared id starting with true or false that ends just before `offset` (or
        runs through it), with that keyword: the boolean it reads as left the rest behind."""
        leaf = self._previous(offset)
        if leaf is None:
            return None
        rest = ""
        if leaf.kind != "Boolean":
            # The rest of the name, read as a piece the grammar could not place after it.
            boolean = self.tree.node_at(leaf.begin - 1) if leaf.begin > 0 else None
            if boolean is None or boolean.kind != "Boolean" or boolean.end != leaf.begin:
                return None
            rest = self.data[leaf.begin : min(leaf.end, offset)].decode("utf-8", "replace")
            leaf = boolean
        keyword = leaf.text
        if leaf.end == offset:
            # The error stands inside the name: the piece at it carries the rest.
            here = self.tree.node_at(offset)
            if here.kind not in _TRIVIA:
                rest += self.data[here.begin : here.end].decode("utf-8", "replace")
        rest = _name_start(rest)
        name = keyword + rest
        if not rest or name not in self._declared_ids:
            return None
        return name, keyword

    def _string_around(self, offset: int) -> SyntaxNode | None:
        """The string that holds the text just before `offset`, if any."""
        node: SyntaxNode | None = self.tree.node_at(offset - 1) if offset > 0 else None
        while node is not None and node.kind not in _STRINGS:
            node = node.parent
        return node

    def _in_template_reference(self, offset: int) -> bool:
        node: SyntaxNode | None = self.tree.node_at(offset - 1) if offset > 0 else None
        while node is not None:
            if node.kind == "TemplateReference":
                return True
            node = node.parent
        return False

    def _char_at(self, offset: int) -> str:
        return self.data[offset : offset + 4].decode("utf-8", "ignore")[:1]

    def _comment_at_end(self, offset: int) -> bool:
        """Whether the text ends in a comment without a line break: the grammar reads it as
        a comment once one is added."""
        if offset < len(self.data) or not self.data:
            return False
        last = self.tree.node_at(len(self.data) - 1)
        if last.kind == "Comment":
            return True
        if last.kind != "Error":
            return False
        probe = syntax_tree(self.tree.source + "\n")
        return probe.node_at(last.begin).kind == "Comment"

    @cached_property
    def _empty(self) -> bool:
        """Whether the text holds nothing but blanks and comments: with an object added after
        it, it parses, the object first."""
        if self.tree.root.child("Object") is not None:
            return False
        probe = syntax_tree(self.tree.source + "\nM m { }\n")
        document = probe.root.child("Object")
        return not probe.errors and document is not None and document.begin >= len(self.data)

    def diagnostic(self, error: SyntaxErrorRecord) -> Diagnostic:
        line, column = self.position(error.begin)
        explained = self.explain(error)
        return Diagnostic(
            line,
            column,
            line,
            column,
            "error",
            SYNTAX_ERROR,
            error.message,
            explained.hint,
            explained.summary,
            explained.related,
        )

    def explain(self, error: SyntaxErrorRecord) -> _Help:
        offset = error.begin
        here = self._char_at(offset)
        if here == _BOM and offset == 0:
            return _Help(
                "the file starts with a byte-order mark (U+FEFF)", "save it as UTF-8 without one"
            )
        if error.code == "nesting-too-deep":
            # The message says it all; the brackets around it are no mistake.
            return _Help("brackets are nested too deeply here")
        if self._empty:
            return _Help(
                "the profile is empty", "a profile is one object, such as 'Machine m { }'"
            )
        if error.code == "missing-closing-quote":
            string = self._string_around(offset)
            if string is not None and self.position(string.begin)[0] == self.position(offset)[0]:
                line, column = self.position(string.begin)
                return _Help(
                    f"the string opened at {_format_position(line, column)} is not closed "
                    "before the end of the line",
                    "a string cannot span lines",
                    (line, column, "the string opens here"),
                )
        if self._comment_at_end(offset):
            return _Help(
                "the comment on the last line does not end with a line break",
                "add a line break after it",
            )
        if here == "'":
            return _Help(
                "a single quote does not start a string",
                'strings are written in double quotes: "text"',
            )
        if here.isalnum() or here == "_":
            string = self._string_around(offset)
            if string is not None and string.end == offset:
                line, column = self.position(string.begin)
                return _Help(
                    f"the string opened at {_format_position(line, column)} ends at the '\"' "
                    "before this",
                    "a string cannot hold '\"' (there are no escapes)",
                    (line, column, "the string opens here"),
                )
        inner = self.innermost(offset)
        bracket = self.brackets[inner] if inner >= 0 else None
        if here == "," and bracket is not None and bracket.char == "{":
            if self._object_head(bracket) is not None:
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
            line, column = self.position(unclosed.offset)
            return _Help(
                f"{self.describe(unclosed)} is not closed", None, (line, column, "opened here")
            )
        if bracket is None and self.first_close is not None and offset > self.first_close:
            line, column = self.position(self.first_close)
            return _Help(
                f"text after the end of the profile's object at {_format_position(line, column)}",
                "a profile is one object; only blanks and comments may follow it",
                (line, column, "the profile's object ends here"),
            )
        if bracket is not None and bracket.char in "[{":
            previous = self._last_char_before(offset)
            if here == "," and previous in (",", "[", "{"):
                return _Help("an item is missing before this comma")
            is_dictionary = bracket.char == "{" and self._object_head(bracket) is None
            if is_dictionary and previous in (",", "{"):
                return _Help(
                    "this is not a dictionary key",
                    "dictionary keys are names or double-quoted strings",
                )
        return _Help(self._plain(error))

    def _plain(self, error: SyntaxErrorRecord) -> str:
        """A plain sentence for a syntax error the help above has nothing more to say about."""
        offset = error.begin
        if error.code == "missing-closing-quote":
            return "a string is not closed before the end of the line"
        if error.code == "missing-closing-bracket":
            if self._in_template_reference(offset):
                return "a '${' in a string is not closed by '}'"
            return "a list or dictionary is not closed"
        if error.code == "missing-reference":
            return "a '${' in a string needs a name: ${name}"
        if error.code == "integer-out-of-range":
            return "the integer does not fit in 64 bits"
        if error.code == "unexpected-token":
            if offset >= len(self.data):
                return "the profile ends before it is complete"
            return f"'{unexpected_token(self.tree.source, offset)}' is not expected here"
        return "the text here is not a profile"


def _name_start(text: str) -> str:
    """The characters a name may hold (letters, digits, '_') that `text` starts with."""
    end = 0
    while end < len(text) and (text[end].isascii() and (text[end].isalnum() or text[end] == "_")):
        end += 1
    return text[:end]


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
