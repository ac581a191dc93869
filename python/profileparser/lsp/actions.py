"""Quick fixes: the edits that carry out what the diagnostics advise.

Each fix belongs to one of `diagnose`'s records, and its edit is read from the syntax tree at
the record's place (and, for a suggested name, at the declaration the record points to):

- a name that is not defined, where the hint names a declared id: the name becomes that id;
- `True` or `False` as a whole value: written in lower case;
- `null`, `None` or `nil` as an attribute's whole value: the attribute left out (its line too
  when it stands alone on it);
- commas between the items of an object: removed;
- a list or dictionary cut short where a comma is missing between two items: the commas are
  put in, as many as it takes to close it (tried on the tree of the text with them).
"""

from __future__ import annotations

import bisect
from collections.abc import Collection
from dataclasses import dataclass
from weakref import WeakKeyDictionary

from lsprotocol.types import (
    CodeAction,
    CodeActionContext,
    CodeActionKind,
    Position,
    Range,
    TextEdit,
    WorkspaceEdit,
)

from .. import diagnose
from .._tools import SyntaxNode, SyntaxTree, syntax_tree
from ..diagnose import SYNTAX_ERROR, VALIDATION_ERROR, Diagnostic
from .document import Document
from .positions import UTF32
from .tree import BLANK, span, tree_of

#: The most commas one fix puts into one list or dictionary.
MAX_COMMAS = 32

_BOOLEANS = frozenset({"true", "false"})
_NULLS = frozenset({"null", "none", "nil"})
_ITEMS = {"List": "Value", "Dict": "KeyVal"}
_CLOSING = {"List": "]", "Dict": "}"}

#: An edit: code point offsets of the text replaced, and its new text.
Edit = tuple[int, int, str]


@dataclass(frozen=True)
class Fix:
    title: str
    problem: Diagnostic
    edits: list[Edit]


@dataclass
class _Problems:
    """A version's problems for the names allowed, each with its code point range, and the
    fixes of those asked about so far."""

    allowed: frozenset[str]
    found: list[tuple[Diagnostic, int, int]]
    fixes: dict[int, Fix | None]


# Per version of a document: a client asks again at every move of the cursor.
_PROBLEMS: WeakKeyDictionary[Document, _Problems] = WeakKeyDictionary()


def quick_fixes(
    document: Document, start: int, end: int, allowed: Collection[str] = ()
) -> list[Fix]:
    """The fixes of the problems that touch the code point range from start to end."""
    tree = tree_of(document)
    if tree is None:
        return []
    known = _problems(document, frozenset(allowed))
    out = []
    for i, (problem, at, stop) in enumerate(known.found):
        if at > end or stop < start:
            continue
        if i not in known.fixes:
            fix = _fix(document, tree, problem, document.index.byte_of_offset(at))
            known.fixes[i] = None if fix is None else Fix(fix[0], problem, fix[1])
        if (found := known.fixes[i]) is not None:
            out.append(found)
    return out


def code_actions(
    document: Document,
    where: Range,
    context: CodeActionContext,
    encoding: str,
    allowed: Collection[str] = (),
) -> list[CodeAction]:
    """The quick fixes of the problems in a range, each naming the diagnostics it mends among
    those the client sent."""
    if context.only is not None and not any(
        CodeActionKind.QuickFix == kind or CodeActionKind.QuickFix.startswith(f"{kind}.")
        for kind in context.only
    ):
        return []
    start, end = sorted(document.offset(p, encoding) for p in (where.start, where.end))
    out = []
    for fix in quick_fixes(document, start, end, allowed):
        problem = fix.problem
        at = document.position(
            document.index.offset_of_line_column(problem.line, problem.column), encoding
        )
        edits = [
            TextEdit(range=document.range(s, e, encoding), new_text=new) for s, e, new in fix.edits
        ]
        mended = [d for d in context.diagnostics if d.code == problem.code and _holds(d.range, at)]
        out.append(
            CodeAction(
                title=fix.title,
                kind=CodeActionKind.QuickFix,
                diagnostics=mended or None,
                is_preferred=True,
                edit=WorkspaceEdit(changes={document.uri: edits}),
            )
        )
    return out


def _holds(where: Range, position: Position) -> bool:
    return _key(where.start) <= _key(position) <= _key(where.end)


def _key(position: Position) -> tuple[int, int]:
    return position.line, position.character


def _problems(document: Document, allowed: frozenset[str]) -> _Problems:
    known = _PROBLEMS.get(document)
    if known is None or known.allowed != allowed:
        index = document.index
        found = []
        for problem in diagnose(document.text, allowed=allowed):
            at = index.offset_of_line_column(problem.line, problem.column)
            stop = index.offset_of_line_column(problem.end_line, problem.end_column)
            found.append((problem, at, max(at, stop)))
        known = _PROBLEMS[document] = _Problems(allowed, found, {})
    return known


def _fix(
    document: Document, tree: SyntaxTree, problem: Diagnostic, byte: int
) -> tuple[str, list[Edit]] | None:
    if problem.code == VALIDATION_ERROR:
        return _name_fix(document, tree, problem, byte)
    if problem.code == SYNTAX_ERROR:
        return _object_commas(document, tree, byte) or _missing_commas(document, tree, byte)
    return None


def _name_fix(
    document: Document, tree: SyntaxTree, problem: Diagnostic, byte: int
) -> tuple[str, list[Edit]] | None:
    reference = _enclosing(tree.node_at(byte), "Reference")
    if reference is None or reference.begin != byte:
        return None
    name = reference.text
    start, end = span(document, reference.begin, reference.end)
    lowered = name.lower()
    if lowered in _BOOLEANS and name != lowered and _is_whole_value(reference):
        return f"Write {lowered}", [(start, end, lowered)]
    if lowered in _NULLS and _is_whole_value(reference):
        return _left_out(document, tree, reference)
    if problem.related is None:
        return None
    line, column, _ = problem.related
    at = document.index.byte_of_offset(document.index.offset_of_line_column(line, column))
    declared = _enclosing(tree.node_at(at), "Object")
    head = declared.child("ObjectHead") if declared is not None else None
    ident = head.child("Identifier") if head is not None else None
    if declared is None or declared.begin != at or ident is None or ident.text == name:
        return None  # no object declared there, or its id is the name itself (not a Value)
    return f"Change to '{ident.text}'", [(start, end, ident.text)]


def _enclosing(node: SyntaxNode | None, kind: str) -> SyntaxNode | None:
    while node is not None and node.kind != kind:
        node = node.parent
    return node


def _is_whole_value(node: SyntaxNode) -> bool:
    """Whether the node is all of a Value (not a part of arithmetic, where a boolean cannot
    stand)."""
    value = _enclosing(node, "Value")
    return value is not None and (value.begin, value.end) == (node.begin, node.end)


def _left_out(
    document: Document, tree: SyntaxTree, value: SyntaxNode
) -> tuple[str, list[Edit]] | None:
    """Removes the attribute whose whole value the node is: its line when nothing else stands
    on it, else with the blanks that part it from what does."""
    attribute = _enclosing(value, "Attribute")
    given = attribute.child("AttrValue") if attribute is not None else None
    if attribute is None or given is None or (given.begin, given.end) != (value.begin, value.end):
        return None  # an item of a list or dictionary, which has no attribute to leave out
    begin, end = attribute.begin, attribute.end
    index = document.index
    line = index.line_character(index.offset_of_byte(begin), UTF32)[0]
    line_begin = index.byte_of_offset(index.line_start(line))
    before = tree.node_at(line_begin)
    after = tree.node_at(end)
    blank_before = before.kind == "Whitespace" and before.end == begin
    if (begin == line_begin or blank_before) and (
        after.kind == "EndOfLine" or end == len(document.source)
    ):
        begin, end = line_begin, after.end
    elif after.kind == "Whitespace":
        end = after.end
    else:
        before = tree.node_at(begin - 1)
        if before.kind == "Whitespace":
            begin = before.begin
    start, stop = span(document, begin, end)
    return "Leave the attribute out", [(start, stop, "")]


def _object_commas(
    document: Document, tree: SyntaxTree, byte: int
) -> tuple[str, list[Edit]] | None:
    """Removes a comma after an object's item, with the others after the items around it."""
    comma = tree.node_at(byte)
    if comma.kind != "Token" or comma.text != "," or comma.parent is None:
        return None
    commas = []
    previous: SyntaxNode | None = None
    for node in comma.parent.children:
        if node.kind in BLANK or node.kind == "S":
            continue
        after_item = previous is not None and previous.kind == "ObjectItem"
        if after_item and node.kind == "Token" and node.text == ",":
            commas.append(span(document, node.begin, node.end))
        previous = node
    if not any(begin == document.index.offset_of_byte(byte) for begin, _ in commas):
        return None
    title = "Remove the comma" if len(commas) == 1 else "Remove the commas between the items"
    return title, [(begin, end, "") for begin, end in commas]


def _missing_commas(
    document: Document, tree: SyntaxTree, byte: int
) -> tuple[str, list[Edit]] | None:
    """Commas put in between the items of the innermost list or dictionary that the error
    at `byte` cut short, when with them it reads to its closing bracket."""
    starts = [error.begin for error in tree.errors]
    cut = [
        node
        for kind in _ITEMS
        for node in tree.root.descendants(kind)
        if _cut_after_item(node) and _first_at_or_after(starts, node.end) == byte
    ]
    if not cut:
        return None
    container = max(cut, key=lambda node: node.begin)
    source = document.source
    inserted: list[int] = []  # byte offsets into the document's text
    for _ in range(MAX_COMMAS):
        at = container.end
        inserted.append(at - len(inserted))
        source = source[:at] + b"," + source[at:]
        grown = _same_node(syntax_tree(source.decode("utf-8")), container)
        if grown is None or _items(grown) <= _items(container):
            return None
        if _is_closed(grown):
            offsets = [document.index.offset_of_byte(b) for b in inserted]
            title = "Insert the missing comma" if len(offsets) == 1 else "Insert the missing commas"
            return title, [(offset, offset, ",") for offset in offsets]
        if not _cut_after_item(grown):
            return None
        container = grown
    return None


def _first_at_or_after(starts: list[int], byte: int) -> int | None:
    i = bisect.bisect_left(starts, byte)
    return starts[i] if i < len(starts) else None


def _cut_after_item(node: SyntaxNode) -> bool:
    """Whether a list or dictionary ends, unclosed, right after an item."""
    children = node.children
    return (
        len(children) >= 3
        and children[-1].kind == "Error"
        and children[-1].begin == children[-1].end
        and children[-2].kind == _ITEMS[node.kind]
    )


def _is_closed(node: SyntaxNode) -> bool:
    """Whether a list or dictionary reads whole to its closing bracket."""
    children = node.children
    last = children[-1]
    whole = all(child.kind != "Error" for child in children)
    return whole and last.kind == "Token" and last.text == _CLOSING[node.kind]


def _items(node: SyntaxNode) -> int:
    return sum(1 for child in node.children if child.kind == _ITEMS[node.kind])


def _same_node(tree: SyntaxTree, node: SyntaxNode) -> SyntaxNode | None:
    """The node of the same kind that starts at the same place in another tree."""
    found = _enclosing(tree.node_at(node.begin), node.kind)
    while found is not None and found.begin != node.begin:
        found = _enclosing(found.parent, node.kind)
    return found
