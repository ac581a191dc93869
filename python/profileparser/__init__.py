"""Read, check and rewrite profiles.

The parser is the native module ``_profileparser``; this package re-exports its public
names, adds the ``Value`` type alias, the formatter ``format_text`` (from its own native
module ``profileparser._tools``), ``loads`` and ``load`` (a profile as plain Python data), and
carries the command-line tool (``python -m profileparser``, module ``profileparser.cli``).
"""

from typing import TYPE_CHECKING, TypeAlias

if TYPE_CHECKING:
    # The native module is installed at the top level, where type checkers look for no
    # stubs of a single module; its stubs travel inside this typed package instead.
    from ._profileparser import (
        AttributeNode,
        DictNode,
        DocString,
        ErrorLine,
        KeyVal,
        LineInfo,
        LineRange,
        ListNode,
        NumericExpressionNode,
        ObjectNode,
        Profile,
        ProfileError,
        ReferenceNode,
        SourceInfo,
        StringExpressionNode,
        __version__,
        parse,
        validate,
    )
else:
    from _profileparser import (
        AttributeNode,
        DictNode,
        DocString,
        ErrorLine,
        KeyVal,
        LineInfo,
        LineRange,
        ListNode,
        NumericExpressionNode,
        ObjectNode,
        Profile,
        ProfileError,
        ReferenceNode,
        SourceInfo,
        StringExpressionNode,
        __version__,
        parse,
        validate,
    )

from ._tools import format_text
from .data import load, loads
from .diagnose import Diagnostic, diagnose

#: What an attribute, a list item or a dictionary entry holds.
Value: TypeAlias = (
    ObjectNode
    | ReferenceNode
    | NumericExpressionNode
    | StringExpressionNode
    | ListNode
    | DictNode
    | bool
    | int
    | float
    | str
)

__all__ = [
    "AttributeNode",
    "Diagnostic",
    "DictNode",
    "DocString",
    "ErrorLine",
    "KeyVal",
    "LineInfo",
    "LineRange",
    "ListNode",
    "NumericExpressionNode",
    "ObjectNode",
    "Profile",
    "ProfileError",
    "ReferenceNode",
    "SourceInfo",
    "StringExpressionNode",
    "Value",
    "__version__",
    "diagnose",
    "format_text",
    "load",
    "loads",
    "parse",
    "validate",
]
