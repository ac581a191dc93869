"""The language server as a process: bytes that are not UTF-8 on the wire, and the command
and package without the server's dependencies."""

from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip("pytest_lsp", reason="pytest-lsp is not installed")

from lsp_helpers import INITIALIZE, SERVER, Wire, frame, notification, request  # noqa: E402


def test_a_text_that_is_not_utf8_is_reported_where_it_goes_wrong(tmp_path: Path) -> None:
    # An editor that read a file that is not UTF-8 may send its bytes as they are; the message
    # is not valid JSON text then, and must not be lost.
    uri = "file:///tmp/latin1.profile"
    item = {"uri": uri, "languageId": "profile", "version": 1, "text": "@"}
    open_body = (
        json.dumps(notification("textDocument/didOpen", {"textDocument": item}))
        .encode()
        .replace(b'"@"', b'"Maschine m {\\n    name: \\"Gr\xf6e\\"\\n}\\n"')
    )
    wire = Wire(tmp_path / "stderr.txt")
    wire.send(
        INITIALIZE,
        notification("initialized", {}),
        frame(open_body),
        request(2, "textDocument/documentSymbol", {"textDocument": {"uri": uri}}),
    )
    seen = [wire.message() for _ in range(3)]
    [published] = [m for m in seen if m.get("method") == "textDocument/publishDiagnostics"]
    [problem] = published["params"]["diagnostics"]
    assert problem["code"] == "not-utf8"
    assert "0xF6" in problem["message"]
    assert problem["range"] == {
        "start": {"line": 1, "character": 13},
        "end": {"line": 1, "character": 14},
    }
    assert {"id": 2, "jsonrpc": "2.0", "result": []} in seen
    wire.send(request(3, "shutdown"), notification("exit"))
    assert wire.answers(1) == [(3, None)]
    assert wire.close() == 0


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
