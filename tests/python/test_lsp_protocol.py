"""The protocol at its edges: frames that break the rules, messages out of turn or with params
that are not valid, documents that were never opened, and included files that the server may
or may not read. Frames are sent as raw bytes to the server's standard input."""

from __future__ import annotations

import asyncio
import json
import os
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import pytest

pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")

import pytest_lsp  # noqa: E402
from lsp_helpers import (  # noqa: E402
    BOUNDED,
    BOUNDED_SERVER,
    INITIALIZE,
    Wire,
    capabilities,
    diagnostics,
    finish,
    frame,
    notification,
    open_document,
    request,
)
from lsprotocol import types as lsp  # noqa: E402
from pygls.protocol import default_converter  # noqa: E402
from pytest_lsp import LanguageClient  # noqa: E402

from profileparser.lsp.diagnostics import MAX_INCLUDE_BYTES  # noqa: E402
from profileparser.lsp.stdio import MAX_BODY  # noqa: E402

PARSE_ERROR, INVALID_REQUEST, METHOD_NOT_FOUND, INVALID_PARAMS = -32700, -32600, -32601, -32602
NOT_INITIALIZED, REQUEST_FAILED = -32002, -32803

MACHINE = "Machine m {\n    Value rate { value: 2 }\n    speed: rate * 3\n}\n"
URI = "file:///tmp/lsp-protocol/m.profile"


@pytest.fixture
def wire(tmp_path: Path) -> Iterator[Wire]:
    wire = Wire(tmp_path / "stderr.txt", BOUNDED_SERVER)
    yield wire
    if wire.process.poll() is None:  # a test that failed
        wire.process.kill()


def hover(msg_id: int | str, uri: str = URI, line: Any = 0, character: Any = 0) -> dict[str, Any]:
    position = {"line": line, "character": character}
    params = {"textDocument": {"uri": uri}, "position": position}
    return request(msg_id, "textDocument/hover", params)


def did_open(uri: str = URI, text: str = MACHINE) -> dict[str, Any]:
    item = {"uri": uri, "languageId": "profile", "version": 1, "text": text}
    return notification("textDocument/didOpen", {"textDocument": item})


def declared_too_long(message: dict[str, Any], extra: bytes) -> bytes:
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % (len(body) + len(extra)) + body + extra


def declared_too_short(message: dict[str, Any]) -> bytes:
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % (len(body) - 5) + body


# (what breaks the frame, the bytes, the answers it gets)
MALFORMED = [
    ("a line that is no header", b"hello\r\n", []),
    ("a misspelt header", b"Content-Lenght: 2\r\n\r\n{}", []),
    ("a length that is no number", b"Content-Length: two\r\n\r\n{}", []),
    ("a negative length", b"Content-Length: -2\r\n\r\n{}", []),
    ("no length at all", b"Content-Type: application/json\r\n\r\n{}", []),
    ("a header longer than any header", b"X-" + b"x" * 5000 + b": 1\r\n\r\n{}", []),
    ("a body that is not JSON", frame(b"{nope"), []),
    ("JSON that is a list", frame(b"[1, 2]"), []),
    ("JSON that is a number", frame(b"42"), []),
    ("JSON nested too deep", frame(b"[" * 100_000 + b"]" * 100_000), []),
    ("no JSON-RPC version", frame({"id": 7, "method": "shutdown"}), [(7, INVALID_REQUEST)]),
    ("an id that is a list", frame(request([7], "shutdown")), []),
    ("a length that counts too long", declared_too_long(hover(7), b"xyz"), [(7, PARSE_ERROR)]),
    ("a length that counts too short", declared_too_short(hover(7)), []),
    ("an absurd length", b"Content-Length: 100000000000\r\n\r\n{}", []),
    ("a length above the limit", b"Content-Length: %d\r\n\r\n{}" % (MAX_BODY + 1), []),
]


@pytest.mark.parametrize(
    "garbage, refusals", [m[1:] for m in MALFORMED], ids=[m[0] for m in MALFORMED]
)
def test_a_malformed_frame_is_refused_and_the_next_message_served(
    wire: Wire, garbage: bytes, refusals: list[tuple[int, int]]
) -> None:
    wire.send(INITIALIZE, did_open(), garbage, hover(9, line=2, character=12))
    wire.send(request(10, "shutdown"))
    wire.send(notification("exit"))
    [(_, init), *answered] = wire.answers(len(refusals) + 3)
    assert "capabilities" in init
    assert answered[:-2] == refusals
    (_, shown), last = answered[-2:]
    assert shown is not None and "Value rate" in shown["contents"]["value"]
    assert last == (10, None)
    assert wire.close() == 0
    assert "refused" in wire.stderr and "Traceback" not in wire.stderr


def test_a_body_above_the_limit_is_skipped_without_being_held(wire: Wire) -> None:
    body = json.dumps(notification("x/big", "a" * (MAX_BODY + 1))).encode()
    wire.send(INITIALIZE, frame(body), hover(1, "file:///never-opened.profile"))
    assert wire.answers(2)[1] == (1, None)
    with open(f"/proc/{wire.process.pid}/status") as status:
        peak = next(line for line in status if line.startswith("VmHWM:"))
    assert int(peak.split()[1]) * 1024 < MAX_BODY
    assert wire.close() == 1  # the input ended with no shutdown


def test_messages_out_of_turn(wire: Wire) -> None:
    wire.send(
        hover(1),
        did_open(),  # dropped: the document is not open after initialize
        request(2, "shutdown"),
        INITIALIZE,
        request(3, "initialize", {"capabilities": {}}),
        hover(4),
        request(41, "textDocument/codeLens", {}),  # not a method the server has
        request(5, "shutdown"),
        hover(6),
        did_open(),  # dropped after shutdown
        request(7, "shutdown"),
        notification("exit"),
    )
    answers = wire.answers(9)
    assert answers.pop(2)[0] == 0  # the answer to initialize
    assert answers == [
        (1, NOT_INITIALIZED),
        (2, NOT_INITIALIZED),
        (3, INVALID_REQUEST),  # initialized already
        (4, None),  # the document opened too early is not open
        (41, METHOD_NOT_FOUND),
        (5, None),
        (6, INVALID_REQUEST),  # shut down
        (7, INVALID_REQUEST),
    ]
    assert wire.close() == 0


@pytest.mark.parametrize(
    "messages, status",
    [
        ([INITIALIZE, request(1, "shutdown"), notification("exit")], 0),
        ([INITIALIZE, notification("exit")], 1),
        ([notification("exit")], 1),
        ([INITIALIZE, request(1, "shutdown")], 0),  # then the input ends
        ([INITIALIZE], 1),  # the input ends with no shutdown
        # The input ends inside a message that is refused, or inside one that is cut short.
        ([INITIALIZE, request(1, "shutdown"), b"Content-Length: 100000000000\r\n\r\n{"], 0),
        ([INITIALIZE, request(1, "shutdown"), b"Content-Length: 50\r\n\r\n{"], 0),
    ],
)
def test_exit_status(wire: Wire, messages: list[dict[str, Any] | bytes], status: int) -> None:
    wire.send(*messages)
    wire.answers(sum(isinstance(m, dict) and "id" in m for m in messages))
    assert wire.close() == status


INVALID_PARAMS_OF_HOVER = [
    {"textDocument": {"uri": URI}, "position": {"line": -1, "character": 0}},
    {"textDocument": {"uri": URI}, "position": {"line": 2**31, "character": 0}},
    {"textDocument": {"uri": URI}, "position": {"line": "one", "character": 0}},
    {"textDocument": {"uri": URI}, "position": {"line": None, "character": 0}},
    {"textDocument": {"uri": URI}, "position": {"line": 0}},
    {"position": {"line": 0, "character": 0}},
    [1, 2],
    5,
]


def test_invalid_params_are_refused_with_their_code(wire: Wire) -> None:
    wire.send(INITIALIZE, did_open())
    for n, params in enumerate(INVALID_PARAMS_OF_HOVER, 1):
        wire.send(
            request(n, "textDocument/hover", params),
            notification("textDocument/didOpen", {"textDocument": params}),  # dropped
        )
    # The largest line there is: valid, past the end, nothing there.
    wire.send(hover("max", line=2**31 - 1), request("end", "shutdown"), notification("exit"))
    assert wire.answers(len(INVALID_PARAMS_OF_HOVER) + 3)[1:] == [
        *((n, INVALID_PARAMS) for n in range(1, len(INVALID_PARAMS_OF_HOVER) + 1)),
        ("max", None),
        ("end", None),
    ]
    assert wire.close() == 0
    assert "Traceback" not in wire.stderr


def test_answers_hold_the_protocol_fields_and_refusals_no_traceback(wire: Wire) -> None:
    messy = "Machine m {\n  Value rate { value: 2 }\n      speed:   rate * 3\n}\n"
    document = {"uri": URI}
    at = {"textDocument": document, "position": {"line": 2, "character": 15}}
    options = {"tabSize": 4, "insertSpaces": True}
    wire.send(
        INITIALIZE,
        did_open(text=messy),
        request(1, "textDocument/rename", {**at, "newName": "pace"}),
        request(2, "textDocument/rename", {**at, "newName": "2x"}),
        request(3, "textDocument/formatting", {"textDocument": document, "options": options}),
        request(4, "textDocument/completion", at),
    )
    [_, (_, edit), (_, refused), (_, edits), (_, completion)] = wire.answers(5)
    assert refused == REQUEST_FAILED
    converter = default_converter()
    shapes = [
        (edit, lsp.WorkspaceEdit),
        (edits, list[lsp.TextEdit]),
        (completion, lsp.CompletionList),
    ]
    for answer, shape in shapes:
        assert answer
        # What the protocol's own types keep of an answer is all of it: no field of ours.
        assert converter.unstructure(converter.structure(answer, shape)) == answer
    assert edit["changes"][URI][0]["newText"] == "pace"
    # An editor that takes no default range from the list gets it on every item.
    [item] = completion["items"]
    assert "itemDefaults" not in completion and item["textEdit"]["newText"] == "rate"
    wire.send(request(5, "shutdown"), notification("exit"))
    assert wire.answers(1) == [(5, None)]
    assert wire.close() == 0
    assert "Traceback" not in wire.stderr


# --- documents that were never opened ------------------------------------------------------


@pytest_lsp.fixture(config=BOUNDED)
async def client(lsp_client: LanguageClient):
    await lsp_client.initialize_session(lsp.InitializeParams(capabilities=capabilities()))
    yield
    await finish(lsp_client)


async def _ask(client: LanguageClient, uri: str) -> list[object]:
    """Every request about a document, at its start and far past its end."""
    doc = lsp.TextDocumentIdentifier(uri=uri)
    answers: list[object] = [
        await client.text_document_document_symbol_async(lsp.DocumentSymbolParams(doc)),
        await client.text_document_formatting_async(
            lsp.DocumentFormattingParams(doc, lsp.FormattingOptions(4, True))
        ),
        await client.text_document_semantic_tokens_full_async(lsp.SemanticTokensParams(doc)),
    ]
    for where in (lsp.Position(0, 0), lsp.Position(10_000, 10_000)):
        answers += [
            await client.text_document_definition_async(lsp.DefinitionParams(doc, where)),
            await client.text_document_references_async(
                lsp.ReferenceParams(
                    context=lsp.ReferenceContext(True), text_document=doc, position=where
                )
            ),
            await client.text_document_hover_async(lsp.HoverParams(doc, where)),
            await client.text_document_prepare_rename_async(lsp.PrepareRenameParams(doc, where)),
            await client.text_document_rename_async(lsp.RenameParams(doc, where, "other")),
            await client.text_document_completion_async(lsp.CompletionParams(doc, where)),
        ]
    return answers


@pytest.mark.asyncio
async def test_documents_never_opened_answer_null_and_no_file_is_read(
    client: LanguageClient, tmp_path: Path
) -> None:
    fifo = tmp_path / "pipe.profile"
    os.mkfifo(fifo)
    on_disk = tmp_path / "disk.profile"
    on_disk.write_text(MACHINE)
    uris = [
        fifo.as_uri(),  # reading it would wait for a writer for ever
        "file:///dev/zero",  # reading it would never end
        on_disk.as_uri(),  # a profile the client has not opened
        (tmp_path / "missing.profile").as_uri(),
        "untitled:Untitled-1",
    ]
    for uri in uris:
        answers = await asyncio.wait_for(_ask(client, uri), timeout=20)
        assert answers == [None] * len(answers), uri
    # Still serving; closing a document leaves it unopened again.
    uri = open_document(client, MACHINE, on_disk.as_uri())
    symbols = await client.text_document_document_symbol_async(
        lsp.DocumentSymbolParams(lsp.TextDocumentIdentifier(uri))
    )
    assert symbols
    client.text_document_did_close(lsp.DidCloseTextDocumentParams(lsp.TextDocumentIdentifier(uri)))
    answers = await asyncio.wait_for(_ask(client, uri), timeout=20)
    assert answers == [None] * len(answers)


# --- included files --------------------------------------------------------------------------


@pytest.fixture(scope="module")
def workspace(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """A workspace folder with included files of every kind, and a broken profile outside it."""
    tmp_path = tmp_path_factory.mktemp("includes")
    root = tmp_path / "work"
    root.mkdir()
    (root / "ok.profile").write_text("Shared s { }\n")
    (root / "broken.profile").write_text("Shared s {\n")
    os.mkfifo(root / "pipe.profile")
    with open(root / "huge.profile", "wb") as huge:  # sparse: takes no room on disk
        huge.truncate(MAX_INCLUDE_BYTES + 1)
    (tmp_path / "outside.profile").write_text("Shared s {\n")
    (root / "link.profile").symlink_to(tmp_path / "outside.profile")
    return root


@pytest_lsp.fixture(config=BOUNDED, scope="module")
async def in_workspace(lsp_client: LanguageClient, workspace: Path):
    folder = lsp.WorkspaceFolder(uri=workspace.as_uri(), name="work")
    await lsp_client.initialize_session(
        lsp.InitializeParams(capabilities=capabilities(), workspace_folders=[folder])
    )
    lsp_client.root = workspace
    yield
    await finish(lsp_client)


@pytest.mark.asyncio(loop_scope="module")
@pytest.mark.parametrize(
    "path, codes",
    [
        ("ok.profile", []),
        ("missing.profile", ["include-missing"]),
        ("broken.profile", ["include-invalid"]),
        # Not read: not a regular file, too big, or outside the workspace folder.
        ("pipe.profile", []),
        ("huge.profile", []),
        ("/dev/zero", []),
        ("../outside.profile", []),
        ("link.profile", []),
    ],
)
async def test_included_files_are_read_only_inside_the_workspace(
    in_workspace: LanguageClient, path: str, codes: list[str]
) -> None:
    text = 'Machine m {\n    Include shared { path: "%s" }\n}\n' % path
    main = in_workspace.root / f"main-{abs(hash(path))}.profile"
    uri = open_document(in_workspace, text, main.as_uri())
    found = await diagnostics(in_workspace, uri)
    assert [d.code for d in found] == codes
