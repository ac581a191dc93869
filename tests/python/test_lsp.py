"""The language server end to end: a client talks JSON-RPC to `profileparser lsp` over stdio."""

from __future__ import annotations

import pytest

pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")

import pytest_lsp  # noqa: E402
from lsp_helpers import (  # noqa: E402
    CONFIG,
    apply_edits,
    decode_tokens,
    diagnostics,
    open_document,
    position_of,
    start,
)
from lsprotocol import types as lsp  # noqa: E402
from pygls.exceptions import JsonRpcException  # noqa: E402
from pytest_lsp import LanguageClient  # noqa: E402

import profileparser  # noqa: E402

pytestmark = pytest.mark.asyncio(loop_scope="module")


# Declarations and every kind of use, with text that looks like the name but is none.
MACHINE = """\
Machine press {
    # Hydraulic press on line 2.
    #  Second line.
    Value force { value: 120 }
    Value stroke { value: 0.25 }
    Value label { value: "big" }
    speed: stroke * 4
    alias: stroke
    title: "press-${stroke}"
    stroke_note: "stroke"
    table: { stroke: 1 }
    tools: [Die upper { depth: force / 8 }]
}
"""

# CR LF line ends, non-ASCII text and characters outside the Basic Multilingual Plane on the
# lines of the names, so that every encoding counts a different column.
ASTRAL = (
    "Machine g {\r\n"
    "    # Größe 😀\r\n"
    '    Value rate { value: 2 } note: "😀😀 ${rate} é"\r\n'
    "    speed: rate * 3 # 𝄞\r\n"
    '    unit: "Größe"\r\n'
    "}\r\n"
)


@pytest_lsp.fixture(config=CONFIG, scope="module")
async def client(lsp_client: LanguageClient):
    await start(lsp_client)
    yield
    await lsp_client.shutdown_session()


@pytest_lsp.fixture(config=CONFIG, scope="module", params=["utf-8", "utf-16", "utf-32"])
async def encoded(lsp_client: LanguageClient, request: pytest.FixtureRequest):
    result = await start(lsp_client, request.param)
    assert result.capabilities.position_encoding == request.param
    lsp_client.legend = result.capabilities.semantic_tokens_provider.legend
    lsp_client.encoding = request.param
    yield
    await lsp_client.shutdown_session()


@pytest_lsp.fixture(config=CONFIG, scope="module")
async def configured(lsp_client: LanguageClient):
    await start(lsp_client, allowedReferences=["rpm"])
    yield
    await lsp_client.shutdown_session()


def doc(uri: str) -> lsp.TextDocumentIdentifier:
    return lsp.TextDocumentIdentifier(uri=uri)


async def test_positions_convert_both_ways_in_the_agreed_encoding(encoded: LanguageClient) -> None:
    uri = open_document(encoded, ASTRAL)
    enc = encoded.encoding
    # Client to server: the placeholder after two astral characters; server to client: the
    # declaration on the same line and every use.
    found = await encoded.text_document_definition_async(
        lsp.DefinitionParams(doc(uri), position_of(ASTRAL, "${rate}", enc, shift=3))
    )
    assert isinstance(found, list)
    assert [(loc.range.start, loc.range.end) for loc in found] == [
        (position_of(ASTRAL, "rate", enc), position_of(ASTRAL, "rate", enc, shift=4))
    ]
    uses = await encoded.text_document_references_async(
        lsp.ReferenceParams(
            context=lsp.ReferenceContext(True),
            text_document=doc(uri),
            position=position_of(ASTRAL, "rate * 3", enc),
        )
    )
    assert uses is not None
    assert [u.range.start for u in uses] == [
        position_of(ASTRAL, "rate", enc, nth=n) for n in range(3)
    ]


async def test_definition_from_every_kind_of_use(client: LanguageClient) -> None:
    uri = open_document(client, MACHINE)
    declaration = position_of(MACHINE, "stroke {", "utf-16")
    cases = [
        ("stroke * 4", 0),  # in arithmetic
        ("stroke\n", 2),  # a bare reference, cursor at its end
        ("${stroke}", 2 + 3),  # a placeholder
        ("stroke {", 0),  # the declaration itself
    ]
    for needle, shift in cases:
        found = await client.text_document_definition_async(
            lsp.DefinitionParams(doc(uri), position_of(MACHINE, needle, "utf-16", shift=shift))
        )
        assert isinstance(found, list)
        assert [loc.range.start for loc in found] == [declaration], needle
    for needle in ('"stroke"', "stroke: 1", "stroke_note", "speed", "120", "# Hydraulic"):
        found = await client.text_document_definition_async(
            lsp.DefinitionParams(doc(uri), position_of(MACHINE, needle, "utf-16", shift=1))
        )
        assert not found, needle


async def test_objects_in_dictionaries_declare_no_id(client: LanguageClient) -> None:
    # The library records no id of an object held in a dictionary: a use of it is unresolved.
    text = "Machine m {\n    data: { k: Die inner { } }\n    use: inner\n}\n"
    uri = open_document(client, text)
    for needle in ("inner {", "inner\n"):
        where = position_of(text, needle, "utf-16")
        assert not await client.text_document_definition_async(
            lsp.DefinitionParams(doc(uri), where)
        )


async def test_references_from_declaration_or_use(client: LanguageClient) -> None:
    uri = open_document(client, MACHINE)
    uses = [
        position_of(MACHINE, needle, "utf-16", shift=shift)
        for needle, shift in [("stroke * 4", 0), ("stroke\n", 0), ("${stroke}", 2)]
    ]
    declaration = position_of(MACHINE, "stroke {", "utf-16")
    for where in (declaration, uses[1]):
        for include, expected in ((True, [declaration, *uses]), (False, uses)):
            found = await client.text_document_references_async(
                lsp.ReferenceParams(
                    context=lsp.ReferenceContext(include), text_document=doc(uri), position=where
                )
            )
            assert found is not None
            assert [loc.range.start for loc in found] == expected


async def test_rename_changes_every_use_and_nothing_else(client: LanguageClient) -> None:
    uri = open_document(client, MACHINE)
    where = position_of(MACHINE, "${stroke}", "utf-16", shift=4)
    prepared = await client.text_document_prepare_rename_async(
        lsp.PrepareRenameParams(doc(uri), where)
    )
    assert prepared == lsp.Range(
        position_of(MACHINE, "${stroke}", "utf-16", shift=2),
        position_of(MACHINE, "${stroke}", "utf-16", shift=8),
    )
    edit = await client.text_document_rename_async(lsp.RenameParams(doc(uri), where, "travel"))
    assert edit is not None and edit.changes is not None
    renamed = apply_edits(MACHINE, edit.changes[uri])
    assert renamed == (
        MACHINE.replace("Value stroke", "Value travel")
        .replace("speed: stroke", "speed: travel")
        .replace("alias: stroke", "alias: travel")
        .replace("${stroke}", "${travel}")
    )
    profileparser.validate(profileparser.parse(renamed))


async def test_rename_refusals_say_why(client: LanguageClient) -> None:
    uri = open_document(client, MACHINE)
    where = position_of(MACHINE, "stroke * 4", "utf-16")
    cases = [
        # Names the grammar would not read back as a reference to them.
        ("2x", "'2x' would not read back as a reference"),
        ("new-name", "'new-name' would not read back"),
        ("", "'' would not read back"),
        ("true", "'true' would not read back"),
        ("false_shards", "'false_shards' would not read back"),
        ("trueish", "'trueish' would not read back"),
        ("a b", "'a b' would not read back"),
        ("force", "'force' is already declared in this profile (line 4, column 11)"),
        ("upper", "'upper' is already declared"),
    ]
    for new_name, message in cases:
        with pytest.raises(JsonRpcException) as refused:
            await client.text_document_rename_async(lsp.RenameParams(doc(uri), where, new_name))
        assert message in refused.value.message, new_name
    with pytest.raises(JsonRpcException, match="No id here"):
        await client.text_document_rename_async(
            lsp.RenameParams(doc(uri), position_of(MACHINE, "speed", "utf-16"), "x")
        )


async def hover_at(client: LanguageClient, uri: str, text: str, needle: str, shift: int = 0) -> str:
    found = await client.text_document_hover_async(
        lsp.HoverParams(doc(uri), position_of(text, needle, "utf-16", shift=shift))
    )
    if found is None:
        return ""
    assert isinstance(found.contents, lsp.MarkupContent)
    return found.contents.value


HOVER = """\
Plant p {
    Value rpm { value: 1200 }
    Value twice { value: rpm * 2 }
    Value name { value: "line" }
    Value loop_a { value: loop_b + 1 }
    Value loop_b { value: loop_a * 2 }
    Pump main {
        # The main pump.
        flow: 3
    }
    speed: twice / 60
    odd: name * 2
    looped: loop_a + 1
    where: main
    outside: 2 * rpm + unknown
    wrapped: rpm * 7686143364045646 * 1200
    folded: 2 * (3 + 1) / 1
    Value tick { value: "a`b" }
    plain: tick
}
"""


@pytest.mark.parametrize(
    "needle, shift, expected",
    [
        ("main\n", 0, ["```profile\nPump main\n```", "The main pump."]),
        # A value whose own value is arithmetic computes, but cannot be used in arithmetic:
        # the hover says what the evaluated JSON says.
        (
            "twice / 60",
            0,
            [
                "Value twice",
                "value: `rpm * 2` = 2400",
                "expression `twice / 60` cannot be computed: Cannot use 'twice' within expression",
            ],
        ),
        ("twice / 60", 8, ["cannot be computed: Cannot use 'twice' within expression"]),
        ("rpm * 2", 0, ["Value rpm", "value: `1200`"]),
        ("name * 2", 7, ["cannot be computed: Cannot use 'name' within expression"]),
        ("loop_a + 1", 9, ["cannot be computed: Cannot use 'loop_a' within expression"]),
        (
            "unknown",
            0,
            ["not declared in this profile", "cannot be computed: it stays as written"],
        ),
        ("2 * rpm", 0, ["expression `2 * rpm + unknown` cannot be computed: it stays"]),
        # 64-bit integers wrap as the library computes them.
        ("rpm * 7686", 4, ["= -729600"]),
        ("2 * (3", 2, ["expression `2 * (3 + 1) / 1` = 8.0"]),
        ("tick\n", 0, ['value: `` "a`b" ``']),
        # Attribute names: the value as written and computed, and the object they belong to.
        (
            "speed",
            0,
            [
                "speed: `twice / 60` (cannot be computed: Cannot use 'twice' within expression)",
                "attribute of `Plant p`",
            ],
        ),
        ("folded", 0, ["folded: `2 * (3 + 1) / 1` = 8.0"]),
        ("plain", 0, ['plain: `tick` = "a`b"']),
        ("value: rpm", 0, ["value: `rpm * 2` = 2400", "attribute of `Value twice`"]),
        ("flow", 0, ["flow: `3`", "attribute of `Pump main`", "The main pump."]),
    ],
)
async def test_hover(client: LanguageClient, needle: str, shift: int, expected: list[str]) -> None:
    uri = open_document(client, HOVER)
    shown = await hover_at(client, uri, HOVER, needle, shift)
    for part in expected:
        assert part in shown


async def test_hover_on_nothing_is_empty(client: LanguageClient) -> None:
    uri = open_document(client, HOVER)
    for needle in ("Plant", "{ value: 1200", "}\n", '"line"'):
        assert await hover_at(client, uri, HOVER, needle) == "", needle


async def test_hover_says_what_json_says(client: LanguageClient) -> None:
    text = "M m {\n    Value v { value: 2 }\n    Value w { value: v * 3 }\n    a: w + 1\n}\n"
    with pytest.raises(RuntimeError) as refused:
        profileparser.parse(text).to_json_ast(True)
    uri = open_document(client, text)
    assert f"cannot be computed: {refused.value}" in await hover_at(client, uri, text, "+ 1")
    assert "value: `v * 3` = 6" in await hover_at(client, uri, text, "w {")


async def test_hover_on_broken_text_names_but_computes_nothing(client: LanguageClient) -> None:
    text = "M m {\n    # The machine.\n    Value v { value: 2 * 3 }\n    a: v + 1\n    b: [\n}\n"
    uri = open_document(client, text)
    shown = await hover_at(client, uri, text, "v + 1")
    assert "```profile\nValue v\n```" in shown
    assert "value: `2 * 3`" in shown
    assert "=" not in shown and "cannot be computed" not in shown
    assert await hover_at(client, uri, text, "+ 1") == ""
    shown = await hover_at(client, uri, text, "a: v")
    assert "a: `v + 1`" in shown and "The machine." in shown and "=" not in shown


async def inlay_hints(client: LanguageClient, uri: str, text: str, first: int, last: int):
    found = await client.text_document_inlay_hint_async(
        lsp.InlayHintParams(doc(uri), lsp.Range(lsp.Position(first, 0), lsp.Position(last, 0)))
    )
    lines = text.splitlines()
    return [(lines[h.position.line][: h.position.character], h.label) for h in found or []]


async def test_inlay_hints_show_what_json_writes(client: LanguageClient) -> None:
    uri = open_document(client, HOVER)
    assert await inlay_hints(client, uri, HOVER, 0, 100) == [
        ("    Value twice { value: rpm * 2", "= 2400"),
        ("    wrapped: rpm * 7686143364045646 * 1200", "= -729600"),
        ("    folded: 2 * (3 + 1) / 1", "= 8.0"),
        ("    plain: tick", '= "a`b"'),
    ]
    # Only those in the range asked for.
    line = HOVER.splitlines().index("    plain: tick")
    assert await inlay_hints(client, uri, HOVER, line, line + 1) == [("    plain: tick", '= "a`b"')]
    broken = open_document(client, HOVER.replace("plain: tick", "plain: tick +"))
    assert await inlay_hints(client, broken, HOVER, 0, 100) == []


async def complete(client: LanguageClient, text: str, needle: str, shift: int = 0) -> list[str]:
    uri = open_document(client, text)
    found = await client.text_document_completion_async(
        lsp.CompletionParams(doc(uri), position_of(text, needle, "utf-16", shift=shift))
    )
    assert isinstance(found, lsp.CompletionList)
    return [item.label for item in found.items]


COMPLETE = """\
Plant p {
    Value rpm { value: 1200 }
    Value ratio { value: 0.5 }
    Pump main { }
    speed: rpm * r
    label: "${m}"
    other: |
    items: [1, |]
    table: { |: 1 }
    # rpm |
    text: "rpm |"
}
"""


@pytest.mark.parametrize(
    "needle, shift, expected",
    [
        ("rpm * r", 7, ["rpm", "ratio"]),  # in arithmetic: values only
        ("${m}", 3, ["p", "rpm", "ratio", "main"]),  # in a placeholder: any id
        ("other: |", 7, ["p", "rpm", "ratio", "main"]),  # a bare value
        ("[1, |]", 4, ["p", "rpm", "ratio", "main"]),  # a list item
        ("{ |: 1", 2, []),  # a dictionary key
        ("# rpm |", 6, []),  # a comment
        ('"rpm |"', 5, []),  # a string
    ],
)
async def test_completion(
    client: LanguageClient, needle: str, shift: int, expected: list[str]
) -> None:
    # The document does not parse where the cursor is (its bar): completion works on
    # unfinished text. The other bars stand for names typed already.
    at = COMPLETE.index(needle) + needle.index("|") if "|" in needle else -1
    text = "".join(
        "" if i == at else "x" if ch == "|" else ch for i, ch in enumerate(COMPLETE)
    )
    assert await complete(client, text, needle.replace("|", ""), shift) == expected


async def test_completion_replaces_the_typed_part(client: LanguageClient) -> None:
    text = "Plant p {\n    Value rpm { value: 1 }\n    speed: 2 * rp\n}\n"
    uri = open_document(client, text)
    found = await client.text_document_completion_async(
        lsp.CompletionParams(doc(uri), position_of(text, "rp\n", "utf-16", shift=2))
    )
    assert isinstance(found, lsp.CompletionList)
    [item] = found.items
    # The editor (Neovim here) takes the replaced range from the list's defaults.
    assert item.text_edit is None and found.item_defaults is not None
    where = found.item_defaults.edit_range
    assert isinstance(where, lsp.Range)
    edit = lsp.TextEdit(where, item.label)
    assert apply_edits(text, [edit]) == text.replace("* rp\n", "* rpm\n")


async def test_document_symbols(client: LanguageClient) -> None:
    uri = open_document(client, MACHINE)
    [root] = await client.text_document_document_symbol_async(lsp.DocumentSymbolParams(doc(uri)))
    assert isinstance(root, lsp.DocumentSymbol)

    def outline(symbol: lsp.DocumentSymbol) -> object:
        return (
            symbol.name,
            symbol.kind.name,
            symbol.detail,
            [outline(s) for s in symbol.children or []],
        )

    assert outline(root) == (
        "Machine press", "Object", "Hydraulic press on line 2.", [
            ("Value force", "Constant", "120", []),
            ("Value stroke", "Constant", "0.25", []),
            ("Value label", "Constant", '"big"', []),
            ("speed", "Property", "stroke * 4", []),
            ("alias", "Property", "stroke", []),
            ("title", "Property", '"press-${stroke}"', []),
            ("stroke_note", "Property", '"stroke"', []),
            ("table", "Property", "{ stroke: 1 }", []),
            ("tools", "Property", "[Die upper { depth: force / 8 }]", [
                ("Die upper", "Object", None, [("depth", "Property", "force / 8", [])]),
            ]),
        ],
    )  # fmt: skip
    assert root.selection_range.start == position_of(MACHINE, "press", "utf-16")


async def test_document_symbols_count_columns_in_the_encoding(encoded: LanguageClient) -> None:
    uri = open_document(encoded, ASTRAL)
    enc = encoded.encoding
    [root] = await encoded.text_document_document_symbol_async(lsp.DocumentSymbolParams(doc(uri)))
    assert isinstance(root, lsp.DocumentSymbol)
    note = next(s for s in root.children or [] if s.name == "note")
    assert note.range == lsp.Range(
        position_of(ASTRAL, "note", enc), position_of(ASTRAL, 'é"', enc, shift=2)
    )
    assert root.range.end == position_of(ASTRAL, "}\r\n", enc, shift=1)


async def test_semantic_tokens(encoded: LanguageClient) -> None:
    uri = open_document(encoded, ASTRAL)
    enc = encoded.encoding
    legend = encoded.legend
    found = await encoded.text_document_semantic_tokens_full_async(
        lsp.SemanticTokensParams(doc(uri))
    )
    assert found is not None
    tokens = decode_tokens(found.data, legend)

    def at(
        needle: str, length: int, kind: str, modifiers: list[str], shift: int = 0
    ) -> tuple[int, int, int, str, list[str]]:
        where = position_of(ASTRAL, needle, enc, shift=shift)
        piece = ASTRAL[ASTRAL.index(needle) + shift :][:length]
        return (
            where.line,
            where.character,
            (
                len(piece.encode("utf-16-le")) // 2
                if enc == "utf-16"
                else len(piece.encode()) if enc == "utf-8" else len(piece)
            ),
            kind,
            modifiers,
        )

    line2 = [t for t in tokens if t[0] == 2]
    assert line2 == [
        at("Value", 5, "class", []),
        at("rate {", 4, "variable", ["declaration"]),
        at("value:", 5, "property", []),
        at("2 }", 1, "number", []),
        at("note", 4, "property", []),
        at('"😀😀 ', 4, "string", []),
        at("${", 2, "macro", []),
        at("rate}", 4, "variable", []),
        at("} é", 1, "macro", []),
        at(' é"', 3, "string", []),
    ]
    assert at("# Größe 😀", 9, "comment", ["documentation"]) in tokens
    assert at("# 𝄞", 3, "comment", []) in tokens
    assert at("*", 1, "operator", []) in tokens


async def test_formatting(client: LanguageClient) -> None:
    text = "Machine m {\r\n  x:   1 // keep\r\n    y: [1,2]\r\n}\r\n"
    uri = open_document(client, text)
    edits = await client.text_document_formatting_async(
        lsp.DocumentFormattingParams(doc(uri), lsp.FormattingOptions(4, True))
    )
    assert edits
    assert apply_edits(text, edits) == profileparser.format_text(text)
    formatted = open_document(client, profileparser.format_text(text))
    assert not await client.text_document_formatting_async(
        lsp.DocumentFormattingParams(doc(formatted), lsp.FormattingOptions(4, True))
    )


async def test_diagnostics_cover_the_offending_name(client: LanguageClient) -> None:
    text = 'Machine g {\r\n    note: "😀 ${nope}"\r\n    speed: 2 * rpm\r\n}\r\n'
    uri = open_document(client, text)
    found = await diagnostics(client, uri)
    expected = profileparser.diagnose(text)
    assert [d.message for d in found] == [d.summary for d in expected]
    assert {d.source for d in found} == {"profileparser"}
    first = found[0]
    assert first.severity == lsp.DiagnosticSeverity.Error
    assert first.range == lsp.Range(
        position_of(text, "nope", "utf-16"), position_of(text, "nope", "utf-16", shift=4)
    )


async def test_warnings_codes_and_hints_come_through(client: LanguageClient) -> None:
    text = "M m {\n    Value workers { value: 2 }\n    n: wrokers * 2\n    t: { a: 1, a: 2 }\n}\n"
    uri = open_document(client, text)
    found = await diagnostics(client, uri)
    shown = [
        (d.severity, d.code, d.message, [r.message for r in d.related_information or []])
        for d in found
    ]
    assert shown == [
        (
            lsp.DiagnosticSeverity.Error,
            "validation-error",
            "'wrokers' is not defined",
            ["did you mean 'workers' (Value at 2:5)?"],
        ),
        (
            lsp.DiagnosticSeverity.Warning,
            "duplicate-key",
            "Dictionary key 'a' is given more than once",
            [d.hint for d in profileparser.diagnose(text)][1:],
        ),
    ]


@pytest.mark.parametrize(
    "text, place, length",
    [
        ("Machine m {\n    x: [1, 2\n}\n", "[1", 1),  # the list opened at 2:8
        ('Machine m {\n    t: ["😀", "abc\n}\n', '"abc', 4),  # columns past an astral character
        ("M m {\n    Value workers { value: 2 }\n    n: wrokers\n}\n", "Value", 5),
        ("M m {\n    A a { }\n    B a { }\n}\n", "A a", 1),  # also declared at 2:5
        ("M m {\n    a: 1\n    a: 2\n}\n", "a: 1", 1),  # first given at 2:5
        ("M m {\n    t: 'x'\n}\n", "'x'", 1),  # a hint that names no place: the problem's own
    ],
)
async def test_a_hint_points_at_the_place_it_names(
    client: LanguageClient, text: str, place: str, length: int
) -> None:
    uri = open_document(client, text)
    found = (await diagnostics(client, uri))[0]
    [related] = found.related_information or []
    start = position_of(text, place, "utf-16")
    end = position_of(text, place, "utf-16", shift=length)
    assert related.location.range == lsp.Range(start, end)


async def test_allowed_references_from_settings(client: LanguageClient) -> None:
    text = "Machine m {\n    speed: 2 * rpm\n}\n"
    uri = open_document(client, text)
    assert await diagnostics(client, uri)
    client.diagnostics.pop(uri)
    client.workspace_did_change_configuration(
        lsp.DidChangeConfigurationParams(settings={"profileparser": {"allowedReferences": ["rpm"]}})
    )
    assert list(await diagnostics(client, uri)) == []
    client.diagnostics.pop(uri)
    client.workspace_did_change_configuration(
        lsp.DidChangeConfigurationParams(settings={"profileparser": {"allowedReferences": []}})
    )
    assert await diagnostics(client, uri)


async def test_allowed_references_from_initialization_options(configured: LanguageClient) -> None:
    uri = open_document(configured, "Machine m {\n    speed: 2 * rpm\n    site: plant\n}\n")
    [problem] = await diagnostics(configured, uri)
    assert problem.message == "'plant' is not defined"


async def test_changes_in_the_agreed_encoding(encoded: LanguageClient) -> None:
    enc = encoded.encoding
    text = 'Machine g {\n    Value rate { value: 2 }\n    note: "😀 ${rate}"\n}\n'
    uri = open_document(encoded, text)
    assert list(await diagnostics(encoded, uri)) == []
    # Replace the placeholder's name after the astral character: the edit's range counts in
    # the agreed encoding, and the diagnostics must land on the new name.
    encoded.diagnostics.pop(uri)
    start, end = position_of(text, "rate}", enc), position_of(text, "rate}", enc, shift=4)
    encoded.text_document_did_change(
        lsp.DidChangeTextDocumentParams(
            lsp.VersionedTextDocumentIdentifier(uri=uri, version=2),
            [lsp.TextDocumentContentChangePartial(range=lsp.Range(start, end), text="rat")],
        )
    )
    [found] = await diagnostics(encoded, uri)
    assert found.message == "'rat' is not defined"
    assert found.range == lsp.Range(start, position_of(text, "rate}", enc, shift=3))


async def test_bad_input_gets_empty_answers_and_the_server_keeps_serving(
    client: LanguageClient,
) -> None:
    documents = [
        open_document(client, "Machine m {\n    x: [1, 2\n"),  # does not parse
        open_document(client, ""),
        open_document(client, "\r\n\r\n"),
        open_document(client, 'Maschine m {\n    name: "Gr\udcf6\udcdfe"\n}\n'),  # not UTF-8
    ]
    far = [lsp.Position(0, 10_000), lsp.Position(10_000, 0), lsp.Position(10_000, 10_000)]
    for uri in documents:
        outline = await client.text_document_document_symbol_async(
            lsp.DocumentSymbolParams(doc(uri))
        )
        # Unfinished text keeps the outline of what the syntax tree holds.
        assert [s.name for s in outline or []] == (["Machine m"] if uri == documents[0] else [])
        assert not await client.text_document_formatting_async(
            lsp.DocumentFormattingParams(doc(uri), lsp.FormattingOptions(4, True))
        )
        tokens = await client.text_document_semantic_tokens_full_async(
            lsp.SemanticTokensParams(doc(uri))
        )
        assert tokens is not None
        for where in far:
            assert not await client.text_document_definition_async(
                lsp.DefinitionParams(doc(uri), where)
            )
            assert await client.text_document_hover_async(lsp.HoverParams(doc(uri), where)) is None
            assert not await client.text_document_references_async(
                lsp.ReferenceParams(
                    context=lsp.ReferenceContext(True), text_document=doc(uri), position=where
                )
            )
            assert (
                await client.text_document_prepare_rename_async(
                    lsp.PrepareRenameParams(doc(uri), where)
                )
                is None
            )
            completion = await client.text_document_completion_async(
                lsp.CompletionParams(doc(uri), where)
            )
            assert isinstance(completion, lsp.CompletionList) and not completion.items
    # Still serving.
    uri = open_document(client, MACHINE)
    assert await hover_at(client, uri, MACHINE, "stroke * 4")
