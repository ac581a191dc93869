"""Folding, selection ranges, links to included files and quick fixes, through the real server:
each read from the syntax tree, so each answers on broken text too."""

from __future__ import annotations

from pathlib import Path
from typing import Any

import pytest

pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")

import pytest_lsp  # noqa: E402
from lsp_helpers import (  # noqa: E402
    CONFIG,
    INITIALIZE,
    Wire,
    apply_edits,
    diagnostics,
    notification,
    offset_of,
    open_document,
    position_of,
    request,
    start,
)
from lsprotocol import types as lsp  # noqa: E402
from pygls.protocol import default_converter  # noqa: E402
from pytest_lsp import LanguageClient  # noqa: E402

import profileparser  # noqa: E402

# The client tests share the module's server, on one loop.
client_test = pytest.mark.asyncio(loop_scope="module")

ENCODING = "utf-16"  # the client does not ask for another


@pytest_lsp.fixture(config=CONFIG, scope="module")
async def client(lsp_client: LanguageClient):
    await start(lsp_client)
    yield
    await lsp_client.shutdown_session()


def doc(uri: str) -> lsp.TextDocumentIdentifier:
    return lsp.TextDocumentIdentifier(uri=uri)


def text_of(text: str, where: lsp.Range) -> str:
    return text[offset_of(text, where.start) : offset_of(text, where.end)]


# --- folding -----------------------------------------------------------------------------

R, C = lsp.FoldingRangeKind.Region, lsp.FoldingRangeKind.Comment

FOLDED = """\
Machine m {
    # Documentation,
    # two lines of it.
    speed: 3 # trailing
    # a lone comment line
    tools: [
        1,
        2 ]
    table: {
        a: 1,
        b: [1, 2]
    }
    short: [1,
        2]
    // one run,
    # two styles
}
"""


@pytest.mark.parametrize(
    "text, expected",
    [
        (
            FOLDED,
            [(0, 15, R), (1, 2, C), (5, 6, R), (8, 10, R), (14, 15, C)],
        ),
        # A trailing comment starts no run, though a comment line follows it.
        ("M m {\n    a: 1 # x\n    # y\n    b: 2\n}\n", [(0, 3, R)]),
        # CR LF and lone CR line breaks count as the protocol counts them.
        ("M m {\r\n    a: [\r\n    1\r\n    ]\r\n}\r\n", [(0, 3, R), (1, 2, R)]),
        ("M m {\r    a: 1\r}\r", [(0, 1, R)]),
        # Broken text: bodies that are never closed fold to their last item; what follows
        # a break still folds.
        (
            "M m {\n    a: [1,\n        2\n    N n {\n        b: 1\n",
            [(0, 4, R), (1, 2, R), (3, 4, R)],
        ),
        ("M m {\n    a: 'x'\n    N n {\n        b: 1\n    }\n}\n", [(0, 4, R), (2, 3, R)]),
        ("", []),
    ],
)
@client_test
async def test_folding(client: LanguageClient, text: str, expected: list[Any]) -> None:
    uri = open_document(client, text)
    found = await client.text_document_folding_range_async(lsp.FoldingRangeParams(doc(uri)))
    assert [(r.start_line, r.end_line, r.kind) for r in found or []] == expected


# --- selection ranges ----------------------------------------------------------------------

SELECTED = """\
Machine m {
    Value rate { value: 2 }
    speed: rate * 3
    note: "😀 ${rate}"
}
"""


@pytest.mark.parametrize(
    "text, needle, shift, expected",
    [
        (
            SELECTED,
            "rate * 3",
            1,
            ["rate", "rate * 3", "speed: rate * 3", SELECTED.rstrip("\n"), SELECTED],
        ),
        # Just past a name, before a blank: the name.
        (SELECTED, "rate * 3", 4, ["rate", "rate * 3", "speed: rate * 3"]),
        # Past a character outside the Basic Multilingual Plane (two UTF-16 units).
        (SELECTED, "${rate}", 3, ["rate", "${rate}", '"😀 ${rate}"', 'note: "😀 ${rate}"']),
        (SELECTED, "value: 2", 7, ["2", "value: 2", "Value rate { value: 2 }"]),
        # In a comment, or in the blanks between items: no step for the blanks around.
        (FOLDED, "lone", 0, ["# a lone comment line", FOLDED.rstrip("\n")]),
        (SELECTED, "    speed", 2, [SELECTED.rstrip("\n"), SELECTED]),
        # Broken text: the list is never closed, the attribute and object around it still are
        # steps.
        ("M m {\n    a: [1, 22\n    b: 2\n", "22", 1, ["22", "[1, 22", "a: [1, 22"]),
    ],
)
@client_test
async def test_selection_grows_from_the_token_outwards(
    client: LanguageClient, text: str, needle: str, shift: int, expected: list[str]
) -> None:
    uri = open_document(client, text)
    where = position_of(text, needle, ENCODING, shift=shift)
    [found] = await client.text_document_selection_range_async(
        lsp.SelectionRangeParams(doc(uri), [where])
    )
    steps: list[str] = []
    selected: lsp.SelectionRange | None = found
    while selected is not None:
        steps.append(text_of(text, selected.range))
        selected = selected.parent
    assert steps[: len(expected)] == expected
    assert all(len(inner) < len(outer) and inner in outer for inner, outer in zip(steps, steps[1:]))


@client_test
async def test_selection_answers_every_position(client: LanguageClient) -> None:
    text = "M m {\n    a: 1\n}\n\n"
    uri = open_document(client, text)
    end = lsp.Position(line=4, character=0)
    found = await client.text_document_selection_range_async(
        lsp.SelectionRangeParams(doc(uri), [position_of(text, "1", ENCODING), end])
    )
    outermost = []
    for selected in found or []:
        while selected.parent is not None:
            selected = selected.parent
        outermost.append(text_of(text, selected.range))
    assert [text_of(text, s.range) for s in found or []][:1] == ["1"]
    assert outermost == [text, text]


# --- links to included files ---------------------------------------------------------------

INCLUDES = """\
Machine m {
    Include { path: "parts/arm.profile" }
    Include { path: "my file é.profile" values: { a: 1 } }
    Include { path: "/etc/shared.profile" }
    Include { path: "${dir}/x.profile" }
    Include { path: "" }
    Include { values: { path: "no.profile" } }
    Other { path: "no.profile" }
    tools: [Include { path: "in-list.profile" }]
}
"""


@pytest.mark.parametrize(
    "text, expected",
    [
        (
            INCLUDES,
            [
                ('"parts/arm.profile"', "file:///work/docs/parts/arm.profile"),
                ('"my file é.profile"', "file:///work/docs/my%20file%20%C3%A9.profile"),
                ('"/etc/shared.profile"', "file:///etc/shared.profile"),
                ('"in-list.profile"', "file:///work/docs/in-list.profile"),
            ],
        ),
        # Broken text: an Include whose path string is whole links; one whose string is
        # never closed does not.
        (
            'M m {\n    Include { path: "a.profile" }\n    x: [1,\n    Include { path: "b\n',
            [('"a.profile"', "file:///work/docs/a.profile")],
        ),
    ],
)
@client_test
async def test_include_paths_link_to_their_files(
    client: LanguageClient, text: str, expected: list[tuple[str, str]]
) -> None:
    uri = open_document(client, text, "file:///work/docs/main.profile")
    found = await client.text_document_document_link_async(lsp.DocumentLinkParams(doc(uri)))
    # The link covers the path between the quotes.
    assert [(text_of(text, link.range), link.target) for link in found or []] == [
        (quoted.strip('"'), target) for quoted, target in expected
    ]


@client_test
async def test_a_document_that_is_no_file_links_nothing(client: LanguageClient) -> None:
    uri = open_document(client, INCLUDES, "untitled:Untitled-1")
    assert not await client.text_document_document_link_async(lsp.DocumentLinkParams(doc(uri)))


# --- quick fixes -----------------------------------------------------------------------------

ONE_COMMA = "Insert the missing comma"

NAMES = """\
Machine m {
    Value force { value: 120 }
    Other o { }
    a: forse
    b: forse * 2
    c: "${forse} N"
    d: True
    e: FALSE
    f: TRUE + 1
    g: o * 2
}
"""

LEFT_OUT = "Leave the attribute out"

NULLS = """\
M m {
    a: null
    b: [None]
    c: nil + 1
    d: 1 e: NULL
    f: None # unknown yet
}
"""


@pytest.mark.parametrize(
    "text, needle, title, fixed",
    [
        (NAMES, "forse\n", "Change to 'force'", NAMES.replace("a: forse", "a: force")),
        (NAMES, "forse *", "Change to 'force'", NAMES.replace("b: forse", "b: force")),
        (NAMES, "forse}", "Change to 'force'", NAMES.replace("{forse}", "{force}")),
        (NAMES, "True", "Write true", NAMES.replace("True", "true")),
        (NAMES, "FALSE", "Write false", NAMES.replace("FALSE", "false")),
        # No null value: the attribute is left out, with its line when alone on it.
        (NULLS, "null", LEFT_OUT, NULLS.replace("    a: null\n", "")),
        (NULLS, "NULL", LEFT_OUT, NULLS.replace(" e: NULL", "")),
        (NULLS, "None #", LEFT_OUT, NULLS.replace("f: None ", "")),
        # Commas between the items of an object: the one asked about and the others.
        (
            "M m {\n    a: 1, b: 2,\n    c: 3\n}\n",
            ",",
            "Remove the commas between the items",
            "M m {\n    a: 1 b: 2\n    c: 3\n}\n",
        ),
        (
            "M m {\n    a: 1,\n    b: 2\n}\n",
            ",",
            "Remove the comma",
            "M m {\n    a: 1\n    b: 2\n}\n",
        ),
        # Lists and dictionaries cut short where a comma is missing: all the commas it takes.
        (
            'M m {\n    a: [1 "x" {k: 1} N {}]\n}\n',
            '"x"',
            "Insert the missing commas",
            'M m {\n    a: [1, "x", {k: 1}, N {}]\n}\n',
        ),
        ("M m {\n    b: {x: 1 y: 2}\n}\n", "y", ONE_COMMA, "M m {\n    b: {x: 1, y: 2}\n}\n"),
        ("M m {\n    a: [[1 2] 3]\n}\n", "2]", ONE_COMMA, "M m {\n    a: [[1, 2] 3]\n}\n"),
        (
            "M m {\n    a: [\n        1 // one\n        2\n    ]\n}\n",
            "2\n",
            ONE_COMMA,
            "M m {\n    a: [\n        1, // one\n        2\n    ]\n}\n",
        ),
    ],
)
@client_test
async def test_quick_fixes(
    client: LanguageClient, text: str, needle: str, title: str, fixed: str
) -> None:
    uri = open_document(client, text)
    published = await diagnostics(client, uri)
    where = position_of(text, needle, ENCODING)
    actions = await client.text_document_code_action_async(
        lsp.CodeActionParams(
            doc(uri),
            lsp.Range(where, where),
            lsp.CodeActionContext(diagnostics=list(published)),
        )
    )
    [action] = actions or []
    assert isinstance(action, lsp.CodeAction)
    assert (action.title, action.kind) == (title, lsp.CodeActionKind.QuickFix)
    # The fix names the diagnostic it mends, as the client sent it.
    [mended] = action.diagnostics or []
    assert mended in published
    assert action.edit is not None and action.edit.changes is not None
    assert apply_edits(text, action.edit.changes[uri]) == fixed


@pytest.mark.parametrize(
    "text, needle",
    [
        (NAMES, "TRUE"),  # in arithmetic a boolean cannot stand either
        (NAMES, "o * 2"),  # 'o' is declared, just no Value: no other name to offer
        (NULLS, "None]"),  # an item of a list is no attribute to leave out
        (NULLS, "nil"),
        ("M m {\n    a: [1 b: 2]\n}\n", "b"),  # no comma makes the list whole
        ("M m {\n    a: [1\n    b: 2\n}\n", "b"),  # the list lacks its bracket, not a comma
        ("M m {\n    a: [1,\n}\n", "}"),
        ("M m {\n    a: qzx\n}\n", "qzx"),  # no name is close
    ],
)
@client_test
async def test_no_fix_where_none_is_sure(client: LanguageClient, text: str, needle: str) -> None:
    uri = open_document(client, text)
    assert await diagnostics(client, uri)
    where = position_of(text, needle, ENCODING)
    params = lsp.CodeActionParams(doc(uri), lsp.Range(where, where), lsp.CodeActionContext([]))
    assert not await client.text_document_code_action_async(params)


@client_test
async def test_quick_fixes_over_a_range_and_by_kind(client: LanguageClient) -> None:
    uri = open_document(client, NAMES)
    everything = lsp.Range(lsp.Position(0, 0), lsp.Position(12, 0))

    async def fixes(only: list[str] | None) -> list[lsp.CodeAction]:
        context = lsp.CodeActionContext(diagnostics=[], only=only)
        found = await client.text_document_code_action_async(
            lsp.CodeActionParams(doc(uri), everything, context)
        )
        return [a for a in found or [] if isinstance(a, lsp.CodeAction)]

    found = await fixes(None)
    assert [a.title for a in found] == ["Change to 'force'"] * 3 + ["Write true", "Write false"]
    assert await fixes([lsp.CodeActionKind.QuickFix]) == found
    assert not await fixes([lsp.CodeActionKind.Refactor])
    # All of them at once leave only what no fix can mend.
    edits = [e for a in found if a.edit and a.edit.changes for e in a.edit.changes[uri]]
    left = profileparser.diagnose(apply_edits(NAMES, edits))
    assert [d.title for d in left] == [
        "'TRUE' is not defined",
        "'o' is no Value, so arithmetic cannot use it",
    ]


@client_test
async def test_names_allowed_by_the_settings_need_no_fix(client: LanguageClient) -> None:
    text = "M m {\n    Value force { value: 1 }\n    a: forse\n}\n"
    uri = open_document(client, text)
    where = position_of(text, "forse", ENCODING)
    params = lsp.CodeActionParams(doc(uri), lsp.Range(where, where), lsp.CodeActionContext([]))

    async def titles() -> list[str]:
        return [a.title for a in await client.text_document_code_action_async(params) or []]

    def allow(names: list[str]) -> None:
        settings = {"profileparser": {"allowedReferences": names}}
        client.workspace_did_change_configuration(lsp.DidChangeConfigurationParams(settings))

    assert await titles() == ["Change to 'force'"]
    allow(["forse"])
    try:
        assert await titles() == []
    finally:
        allow([])
    assert await titles() == ["Change to 'force'"]


# --- the protocol -------------------------------------------------------------------------


def test_capabilities_and_answers_hold_only_the_protocols_fields(tmp_path: Path) -> None:
    wire = Wire(tmp_path / "stderr.txt")
    uri = "file:///tmp/lsp-features/m.profile"
    text = 'M m {\n    # a\n    # b\n    a: [1 2]\n    Include { path: "x.profile" }\n}\n'
    item = {"uri": uri, "languageId": "profile", "version": 1, "text": text}
    document = {"uri": uri}
    whole = {"start": {"line": 0, "character": 0}, "end": {"line": 6, "character": 0}}
    everything = {"textDocument": document, "range": whole}
    at = {"line": 3, "character": 8}
    wire.send(
        INITIALIZE,
        notification("textDocument/didOpen", {"textDocument": item}),
        request(1, "textDocument/foldingRange", {"textDocument": document}),
        request(2, "textDocument/selectionRange", {"textDocument": document, "positions": [at]}),
        request(3, "textDocument/documentLink", {"textDocument": document}),
        request(4, "textDocument/codeAction", {**everything, "context": {"diagnostics": []}}),
        request(5, "textDocument/foldingRange", {"textDocument": {"uri": "file:///not/open"}}),
    )
    [(_, init), *answers, (_, not_open)] = wire.answers(6)
    capabilities = init["capabilities"]
    assert capabilities["foldingRangeProvider"] and capabilities["selectionRangeProvider"]
    assert capabilities["documentLinkProvider"] == {"resolveProvider": False}
    assert capabilities["codeActionProvider"] == {"codeActionKinds": ["quickfix"]}
    converter = default_converter()
    shapes = [
        list[lsp.FoldingRange],
        list[lsp.SelectionRange],
        list[lsp.DocumentLink],
        list[lsp.CodeAction],
    ]
    for (_, answer), shape in zip(answers, shapes):
        assert answer
        # What the protocol's own types keep of an answer is all of it: no field of ours.
        assert converter.unstructure(converter.structure(answer, shape)) == answer
    assert not_open is None
    wire.send(request(6, "shutdown"), notification("exit"))
    assert wire.answers(1) == [(6, None)]
    assert wire.close() == 0
    assert "Traceback" not in wire.stderr


def test_text_that_is_not_utf8_gets_empty_answers(tmp_path: Path) -> None:
    wire = Wire(tmp_path / "stderr.txt")
    uri = "file:///tmp/lsp-features/bad.profile"
    # A byte that is not UTF-8 inside the document's text.
    body = (
        b'{"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": '
        b'{"uri": "' + uri.encode() + b'", "languageId": "profile", "version": 1, '
        b'"text": "M m {\\n  a: [\\n  1]\\n  # \xff\\n  # x\\n}\\n"}}}'
    )
    document = {"uri": uri}
    whole = {"start": {"line": 0, "character": 0}, "end": {"line": 6, "character": 0}}
    everything = {"textDocument": document, "range": whole}
    wire.send(
        INITIALIZE,
        b"Content-Length: %d\r\n\r\n" % len(body) + body,
        request(1, "textDocument/foldingRange", {"textDocument": document}),
        request(2, "textDocument/documentLink", {"textDocument": document}),
        request(3, "textDocument/codeAction", {**everything, "context": {"diagnostics": []}}),
        request(
            4,
            "textDocument/selectionRange",
            {"textDocument": document, "positions": [{"line": 1, "character": 3}]},
        ),
    )
    answers = wire.answers(5)[1:]
    empty = {"range": {"start": {"line": 1, "character": 3}, "end": {"line": 1, "character": 3}}}
    assert answers == [(1, []), (2, []), (3, []), (4, [empty])]
    wire.send(request(5, "shutdown"), notification("exit"))
    assert wire.answers(1) == [(5, None)]
    assert wire.close() == 0
    assert "Traceback" not in wire.stderr
