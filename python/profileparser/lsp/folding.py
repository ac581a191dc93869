"""Folding ranges from the syntax tree: objects, lists and dictionaries that span lines, and runs
of comment lines. Broken text folds too: a body whose closing bracket is missing folds to its
last item."""

from __future__ import annotations

from lsprotocol.types import FoldingRange, FoldingRangeKind

from .._tools import SyntaxNode, SyntaxTree
from .document import Document
from .tree import line_of, tree_of

_BRACKETS = {"Object": ("{", "}"), "List": ("[", "]"), "Dict": ("{", "}")}


def folding_ranges(document: Document) -> list[FoldingRange]:
    tree = tree_of(document)
    if tree is None:
        return []
    found: dict[tuple[int, int], FoldingRange] = {}
    for kind in _BRACKETS:
        for node in tree.root.descendants(kind):
            lines = _body_lines(document, node)
            if lines is not None:
                found.setdefault(lines, FoldingRange(*lines, kind=FoldingRangeKind.Region))
    for lines in _comment_runs(document, tree):
        found.setdefault(lines, FoldingRange(*lines, kind=FoldingRangeKind.Comment))
    return sorted(found.values(), key=lambda r: (r.start_line, -r.end_line))


def _body_lines(document: Document, node: SyntaxNode) -> tuple[int, int] | None:
    """The lines a bracketed body folds: from its opening bracket's line to the line before
    its closing bracket, or to its last line when it is not closed."""
    opening, closing = _BRACKETS[node.kind]
    children = node.children
    opened = next((c for c in children if c.kind == "Token" and c.text == opening), None)
    if opened is None:
        return None
    start = line_of(document, opened.begin)
    last = children[-1]
    if last.kind == "Token" and last.text == closing:
        end = line_of(document, last.begin) - 1
    else:
        end = line_of(document, max(node.begin, node.end - 1))
    return (start, end) if end > start else None


def _comment_runs(document: Document, tree: SyntaxTree) -> list[tuple[int, int]]:
    """The first and last line of each run of two or more lines that hold nothing but a
    comment."""
    comments = tree.root.descendants("Comment")
    if not comments:
        return []
    # Where lines start, and where each run of blanks that ends at a given place begins.
    line_starts = {0} | {node.end for node in tree.root.descendants("EndOfLine")}
    blanks_from = {node.end: node.begin for node in tree.root.descendants("Whitespace")}
    runs: list[list[int]] = []
    for comment in comments:
        if comment.begin not in line_starts and blanks_from.get(comment.begin) not in line_starts:
            continue  # after something else on its line
        line = line_of(document, comment.begin)
        if runs and runs[-1][1] == line - 1:
            runs[-1][1] = line
        else:
            runs.append([line, line])
    return [(first, last) for first, last in runs if last > first]
