"""The language server on a big profile: time from an edit to its published diagnostics, the
time of the other requests, and the server's peak memory.

Usage: python bench/lsp_bench.py FILE [--edits N]

Runs `python -m profileparser lsp` as an editor would, over stdio, opens FILE, then makes N
one-character edits in the middle of it (each waiting for its diagnostics). The time after an
edit includes the server's wait for typing to pause (the debounce), printed beside it.
"""

from __future__ import annotations

import argparse
import json
import re
import statistics
import subprocess
import sys
import time
from typing import IO, Any

from profileparser.lsp.server import DEBOUNCE_SECONDS


class Client:
    def __init__(self, command: list[str] | None = None, quiet: bool = False) -> None:
        self.server = subprocess.Popen(
            command or [sys.executable, "-m", "profileparser", "lsp"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL if quiet else None,
        )
        assert self.server.stdin is not None and self.server.stdout is not None
        self.input: IO[bytes] = self.server.stdin
        self.output: IO[bytes] = self.server.stdout
        self.next_id = 0

    def send(self, method: str, params: Any, request: bool = False) -> int:
        message: dict[str, Any] = {"jsonrpc": "2.0", "method": method, "params": params}
        if request:
            self.next_id += 1
            message["id"] = self.next_id
        body = json.dumps(message).encode()
        self.input.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.input.flush()
        return self.next_id

    def receive(self) -> dict[str, Any]:
        length = 0
        while True:
            line = self.output.readline()
            if not line:
                raise SystemExit("the server stopped")
            if not line.strip():
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        message: dict[str, Any] = json.loads(self.output.read(length))
        return message

    def request(self, method: str, params: Any) -> Any:
        sent = self.send(method, params, request=True)
        while True:
            message = self.receive()
            if "method" in message and "id" in message:
                self.answer(message["id"])  # the server asks (configuration, registration...)
            elif message.get("id") == sent:
                if "error" in message:
                    raise RuntimeError(message["error"].get("message"))
                return message.get("result")

    def answer(self, request_id: Any) -> None:
        body = json.dumps({"jsonrpc": "2.0", "id": request_id, "result": None}).encode()
        self.input.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.input.flush()

    def diagnostics(self, uri: str, version: int) -> list[Any]:
        while True:
            message = self.receive()
            if message.get("method") == "textDocument/publishDiagnostics":
                params = message["params"]
                if params["uri"] == uri and params.get("version") == version:
                    found: list[Any] = params["diagnostics"]
                    return found

    def peak_rss_mb(self) -> float:
        with open(f"/proc/{self.server.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return float("nan")


def _position(text: str, offset: int) -> dict[str, int]:
    line_start = text.rfind("\n", 0, offset) + 1
    return {"line": text.count("\n", 0, offset), "character": offset - line_start}


def timed(action: Any) -> tuple[float, Any]:
    start = time.perf_counter()
    result = action()
    return time.perf_counter() - start, result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--edits", type=int, default=10)
    args = parser.parse_args()
    with open(args.file, encoding="utf-8", newline="") as f:
        text = f.read()
    uri = "file:///bench/big.profile"
    client = Client()
    client.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    client.send("initialized", {})
    print(f"{args.file}: {len(text.encode()) / 1e6:.2f} MB, {text.count(chr(10))} lines")

    item = {"uri": uri, "languageId": "profile", "version": 1, "text": text}
    seconds, found = timed(
        lambda: (client.send("textDocument/didOpen", {"textDocument": item}),
                 client.diagnostics(uri, 1))[1]
    )  # fmt: skip
    print(f"open to diagnostics:   {seconds * 1000:8.1f} ms ({len(found)} diagnostics)")

    # Each edit turns a digit in the middle of the text into another one and back.
    middle = text.index("\n", len(text) // 2) + 1
    line = text.count("\n", 0, middle)
    column = next(i for i, ch in enumerate(text[middle:]) if ch.isdigit())
    times = []
    for version in range(2, 2 + args.edits):
        digit = "7" if version % 2 == 0 else text[middle + column]
        change = {
            "range": {
                "start": {"line": line, "character": column},
                "end": {"line": line, "character": column + 1},
            },
            "text": digit,
        }
        params = {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]}
        seconds, _ = timed(
            lambda: (client.send("textDocument/didChange", params),
                     client.diagnostics(uri, version))  # noqa: B023
        )  # fmt: skip
        times.append(seconds)
    debounce = DEBOUNCE_SECONDS * 1000
    print(
        f"edit to diagnostics:   {statistics.median(times) * 1000:8.1f} ms median, "
        f"{max(times) * 1000:.1f} ms max over {len(times)} edits "
        f"(of which {debounce:.0f} ms waiting for typing to pause)"
    )

    print(f"server peak memory (RSS) after open and edits: {client.peak_rss_mb():.0f} MB")

    position = {"line": line, "character": column}
    document = {"textDocument": {"uri": uri}}
    at = {**document, "position": position}
    # A name in arithmetic, the first after the middle that starts an attribute's value.
    name = re.compile(r"^[ \t]*\w+: *([A-Za-z_]\w*) *[-+*/]", re.M).search(text, middle)
    assert name is not None, "the text has no arithmetic on a name after its middle"
    on_name = {**document, "position": _position(text, name.start(1))}
    hinted = {**document, "range": {"start": {"line": line, "character": 0},
                                    "end": {"line": line + 100, "character": 0}}}  # fmt: skip
    requests: list[tuple[str, Any]] = [
        ("textDocument/hover", at),
        ("textDocument/hover (name)", on_name),
        ("textDocument/inlayHint (100 lines)", hinted),
        ("textDocument/definition", on_name),
        ("textDocument/completion", on_name),
        ("textDocument/documentSymbol", document),
        ("textDocument/semanticTokens/full", document),
        ("textDocument/formatting", {**document, "options": {"tabSize": 4, "insertSpaces": True}}),
    ]
    for request, params in requests:
        method = request.split()[0]
        try:
            first, _ = timed(lambda: client.request(method, params))  # noqa: B023
        except RuntimeError as err:
            print(f"{request:34} failed: {err}")
            continue
        again, _ = timed(lambda: client.request(method, params))  # noqa: B023
        print(f"{request:34} {first * 1000:8.1f} ms first, {again * 1000:8.1f} ms again")

    print(f"server peak memory (RSS) after every request: {client.peak_rss_mb():.0f} MB")
    client.request("shutdown", None)
    client.send("exit", None)
    client.server.wait(timeout=30)


if __name__ == "__main__":
    main()
