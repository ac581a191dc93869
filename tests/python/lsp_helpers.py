"""Shared helpers of the language server tests: starting the server, opening documents,
waiting for diagnostics and applying edits the way an editor does, and talking to the server
in raw bytes."""

from __future__ import annotations

import asyncio
import itertools
import json
import os
import re
import select
import subprocess
import sys
import time
from collections.abc import Sequence
from pathlib import Path
from typing import Any

from lsprotocol import types as lsp
from pytest_lsp import ClientServerConfig, LanguageClient, client_capabilities

SERVER = [sys.executable, "-m", "profileparser", "lsp"]
CONFIG = ClientServerConfig(server_command=SERVER)

# The server with its address space bounded: where a test offers it a file that never ends, a
# server that read it would fail, not take the machine's memory.
BOUNDED_SERVER = [
    sys.executable,
    "-c",
    "import resource, sys; resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30)); "
    "from profileparser.cli import main; sys.exit(main(['lsp']))",
]
BOUNDED = ClientServerConfig(server_command=BOUNDED_SERVER)

_uris = itertools.count()


def capabilities(encoding: str | None = None) -> lsp.ClientCapabilities:
    caps = client_capabilities("neovim")
    caps.general = lsp.GeneralClientCapabilities(
        position_encodings=[encoding] if encoding else None
    )
    return caps


async def start(
    client: LanguageClient, encoding: str | None = None, **options: object
) -> lsp.InitializeResult:
    return await client.initialize_session(
        lsp.InitializeParams(
            capabilities=capabilities(encoding),
            initialization_options=options or None,
        )
    )


async def finish(client: LanguageClient) -> None:
    """Shuts the session down; a server that does not answer in time is killed (through the
    client's handle of its process), so that a test that fails never hangs."""
    try:
        await asyncio.wait_for(client.shutdown_session(), timeout=10)
    except TimeoutError:
        client._server.kill()  # type: ignore[union-attr]
        raise


def open_document(client: LanguageClient, text: str, uri: str | None = None) -> str:
    uri = uri or f"file:///tmp/lsp-test/doc{next(_uris)}.profile"
    client.diagnostics.pop(uri, None)
    client.text_document_did_open(
        lsp.DidOpenTextDocumentParams(
            lsp.TextDocumentItem(uri=uri, language_id="profile", version=1, text=text)
        )
    )
    return uri


async def diagnostics(client: LanguageClient, uri: str) -> Sequence[lsp.Diagnostic]:
    """The next diagnostics published for the document (clear them first to wait anew)."""

    async def wait() -> None:
        while uri not in client.diagnostics:
            await client.wait_for_notification(lsp.TEXT_DOCUMENT_PUBLISH_DIAGNOSTICS)

    await asyncio.wait_for(wait(), timeout=30)
    return client.diagnostics[uri]


def units(text: str, encoding: str) -> int:
    """The length of a text in the units of a position encoding, by the codecs."""
    if encoding == "utf-8":
        return len(text.encode("utf-8"))
    if encoding == "utf-16":
        return len(text.encode("utf-16-le")) // 2
    return len(text)


def position_at(text: str, offset: int, encoding: str) -> lsp.Position:
    """The protocol position of a string offset; lines end at CR LF, LF or CR."""
    before = text[:offset].replace("\r\n", "\n").replace("\r", "\n")
    column = before[before.rfind("\n") + 1 :]
    return lsp.Position(line=before.count("\n"), character=units(column, encoding))


def position_of(
    text: str, needle: str, encoding: str, nth: int = 0, shift: int = 0
) -> lsp.Position:
    """The protocol position of the nth occurrence of needle, plus shift characters."""
    at = -1
    for _ in range(nth + 1):
        at = text.index(needle, at + 1)
    return position_at(text, at + shift, encoding)


def offset_of(text: str, position: lsp.Position, encoding: str = "utf-16") -> int:
    """The string offset of a protocol position in the text."""
    lines = re.findall(r"[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+$", text) or [""]
    start = sum(len(line) for line in lines[: position.line])
    line = lines[position.line].rstrip("\r\n") if position.line < len(lines) else ""
    column = 0
    while column < len(line) and units(line[: column + 1], encoding) <= position.character:
        column += 1
    return start + column


def apply_edits(text: str, edits: Sequence[lsp.TextEdit], encoding: str = "utf-16") -> str:
    """Applies edits as an editor does: all against the original text, last first."""
    spans = [
        (
            offset_of(text, e.range.start, encoding),
            offset_of(text, e.range.end, encoding),
            e.new_text,
        )
        for e in edits
    ]
    for start, end, new in sorted(spans, reverse=True):
        text = text[:start] + new + text[end:]
    return text


def decode_tokens(
    data: Sequence[int], legend: lsp.SemanticTokensLegend
) -> list[tuple[int, int, int, str, list[str]]]:
    """Semantic token data as (line, start, length, type, modifiers)."""
    out = []
    line = start = 0
    for i in range(0, len(data), 5):
        delta_line, delta_start, length, kind, modifiers = data[i : i + 5]
        line += delta_line
        start = start + delta_start if delta_line == 0 else delta_start
        names = [m for bit, m in enumerate(legend.token_modifiers) if modifiers >> bit & 1]
        out.append((line, start, length, legend.token_types[kind], names))
    return out


def frame(message: dict[str, Any] | bytes) -> bytes:
    """A message as it goes over the wire: its header, then its body (bytes are sent as the
    body as they are)."""
    body = message if isinstance(message, bytes) else json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Wire:
    """The server as a process, spoken to in raw bytes; every read has a deadline."""

    def __init__(self, log: Path, command: Sequence[str] = SERVER) -> None:
        self.log = log
        with open(log, "wb") as stderr:
            self.process = subprocess.Popen(
                command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr
            )
        self.pending = b""

    def send(self, *messages: dict[str, Any] | bytes) -> None:
        """Sends messages (dictionaries are framed; bytes go as they are)."""
        assert self.process.stdin is not None
        for message in messages:
            self.process.stdin.write(message if isinstance(message, bytes) else frame(message))
        self.process.stdin.flush()

    def _more(self, deadline: float) -> None:
        assert self.process.stdout is not None
        left = deadline - time.monotonic()
        ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, left))
        data = os.read(self.process.stdout.fileno(), 65536) if ready else b""
        if not data:
            raise TimeoutError("no message from the server")
        self.pending += data

    def message(self, timeout: float = 10) -> dict[str, Any]:
        deadline = time.monotonic() + timeout
        while b"\r\n\r\n" not in self.pending:
            self._more(deadline)
        head, _, rest = self.pending.partition(b"\r\n\r\n")
        length = int(re.search(rb"Content-Length: ([0-9]+)", head)[1])  # type: ignore[index]
        while len(rest) < length:
            self.pending = head + b"\r\n\r\n" + rest
            self._more(deadline)
            head, _, rest = self.pending.partition(b"\r\n\r\n")
        self.pending = rest[length:]
        found: dict[str, Any] = json.loads(rest[:length])
        return found

    def answers(self, count: int, timeout: float = 10) -> list[tuple[Any, Any]]:
        """The next `count` answers as (id, result), or (id, error code) for an error; the
        server's notifications are left out."""
        found = []
        while len(found) < count:
            message = self.message(timeout)
            if "method" not in message:
                error = message.get("error")
                found.append((message["id"], error["code"] if error else message["result"]))
        return found

    def close(self, timeout: float = 10) -> int:
        """The exit status, after closing the server's input; no answer may be left unread."""
        assert self.process.stdin is not None and self.process.stdout is not None
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            code = self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
        self.pending += self.process.stdout.read()
        while self.pending:
            assert "method" in self.message(), "an answer nobody asked for"
        return code

    @property
    def stderr(self) -> str:
        return self.log.read_text()


def request(msg_id: int | str, method: str, params: Any = None) -> dict[str, Any]:
    message = {"jsonrpc": "2.0", "id": msg_id, "method": method}
    if params is not None:
        message["params"] = params
    return message


def notification(method: str, params: Any = None) -> dict[str, Any]:
    message = {"jsonrpc": "2.0", "method": method}
    if params is not None:
        message["params"] = params
    return message


INITIALIZE = request(0, "initialize", {"capabilities": {}})
