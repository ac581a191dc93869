"""The language server as a process: bytes that are not UTF-8 on the wire, and the command
and package without the server's dependencies."""

from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path
from typing import IO

import pytest

pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")

from lsp_helpers import SERVER  # noqa: E402


def _frame(message: dict[str, object], body: bytes | None = None) -> bytes:
    data = body if body is not None else json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(data) + data


def _read_message(stream: IO[bytes]) -> dict[str, object]:
    length = 0
    while True:
        line = stream.readline()
        if not line.strip():
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    result: dict[str, object] = json.loads(stream.read(length))
    return result


def test_a_text_that_is_not_utf8_is_reported_where_it_goes_wrong() -> None:
    # An editor that read a file that is not UTF-8 may send its bytes as they are; the message
    # is not valid JSON text then, and must not be lost.
    uri = "file:///tmp/latin1.profile"
    item = {"uri": uri, "languageId": "profile", "version": 1, "text": "@"}
    open_body = (
        json.dumps(
            {"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": item}}
        )
        .encode()
        .replace(b'"@"', b'"Maschine m {\\n    name: \\"Gr\xf6e\\"\\n}\\n"')
    )
    initialize = {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}}
    symbols = {"textDocument": {"uri": uri}}
    server = subprocess.Popen(SERVER, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    assert server.stdin is not None and server.stdout is not None
    try:
        server.stdin.write(
            _frame(initialize)
            + _frame({"jsonrpc": "2.0", "method": "initialized", "params": {}})
            + _frame({}, open_body)
            + _frame(
                {
                    "jsonrpc": "2.0",
                    "id": 2,
                    "method": "textDocument/documentSymbol",
                    "params": symbols,
                }
            )
        )
        server.stdin.flush()
        seen = []
        while len(seen) < 3:
            message = _read_message(server.stdout)
            if (
                message.get("id") in (1, 2)
                or message.get("method") == "textDocument/publishDiagnostics"
            ):
                seen.append(message)
        published = next(m for m in seen if m.get("method"))
        [problem] = published["params"]["diagnostics"]
        assert problem["code"] == "not-utf8"
        assert "0xF6" in problem["message"]
        assert problem["range"] == {
            "start": {"line": 1, "character": 13},
            "end": {"line": 1, "character": 14},
        }
        assert next(m for m in seen if m.get("id") == 2)["result"] == []
        server.stdin.write(_frame({"jsonrpc": "2.0", "id": 3, "method": "shutdown"}))
        server.stdin.write(_frame({"jsonrpc": "2.0", "method": "exit"}))
        server.stdin.close()
        assert server.wait(timeout=30) == 0
    finally:
        if server.poll() is None:
            server.kill()


def test_lsp_command_without_its_dependencies_says_how_to_get_them(tmp_path: Path) -> None:
    # A stand-in pygls that cannot be imported, first on the path.
    (tmp_path / "pygls").mkdir()
    (tmp_path / "pygls" / "__init__.py").write_text("raise ImportError('no pygls', name='pygls')\n")
    done = subprocess.run(
        [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
         "from profileparser.cli import main; sys.exit(main(['lsp']))", str(tmp_path)],
        capture_output=True, text=True, timeout=60,
    )  # fmt: skip
    assert done.returncode == 2
    assert "pip install 'profileparser[lsp]'" in done.stderr


def test_importing_the_package_does_not_import_the_server() -> None:
    done = subprocess.run(
        [sys.executable, "-c", "import sys, profileparser, profileparser.cli; "
         "print(sorted(m for m in sys.modules if m.split('.')[0] in ('pygls', 'lsprotocol')))"],
        capture_output=True, text=True, timeout=60,
    )  # fmt: skip
    assert done.stdout.strip() == "[]", done.stderr
