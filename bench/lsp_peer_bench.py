"""Our language server and tombi's side by side in one run, on the same data.

Usage: python bench/lsp_peer_bench.py FILE [--tombi PATH] [--rounds N]

FILE is a profile (`python bench/make_profile.py 1000000 > big.profile` gives the 1 MB
reference). Its evaluated data is written as TOML (objects with an id become tables named by
their ids, objects without one inline tables, references strings) and opened in tombi's server
(`pip install tombi`; `--tombi` names its executable, found on PATH otherwise), while the
profile itself is opened in ours. Both run over stdio as an editor would run them; each request
is sent at a comparable place (a name in an expression near the middle for us, the key on the
same line of the TOML), once to warm up and then N rounds, and the median is printed.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path
from typing import Any

from lsp_bench import Client

import profileparser

_BARE_KEY = frozenset("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")


def toml_key(key: str) -> str:
    return key if key and set(key) <= _BARE_KEY else json.dumps(key)


def toml_value(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "nan"
        if math.isinf(value):
            return "inf" if value > 0 else "-inf"
        return repr(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(item) for item in value) + "]"
    if value.get("_type_") == "reference":
        return json.dumps(value["reference"])
    pairs = [
        f"{toml_key(key)} = {toml_value(item)}"
        for key, item in value.items()
        if key not in ("_type_", "_children_")
    ]
    pairs += [
        f"{toml_key(child.get('_id_') or f'child{n}')} = {toml_value(child)}"
        for n, child in enumerate(value.get("_children_", []))
    ]
    return "{" + ", ".join(pairs) + "}"


def toml_tables(data: dict[str, Any], path: list[str], out: list[str]) -> None:
    """`data`, an object, as the table at `path` followed by the tables of its children."""
    if path:
        out.append("")
        out.append("[" + ".".join(toml_key(part) for part in path) + "]")
    for key, value in data.items():
        if key not in ("_type_", "_children_"):
            out.append(f"{toml_key(key)} = {toml_value(value)}")
    anonymous = 0
    for child in data.get("_children_", []):
        name = child.get("_id_")
        if name is None:
            anonymous += 1
            name = f"child{anonymous}"
        toml_tables(child, [*path, name], out)


def as_toml(data: dict[str, Any]) -> str:
    out: list[str] = []
    toml_tables(data, [], out)
    return "\n".join(out) + "\n"


def place(text: str, needle: str) -> tuple[int, int]:
    """The (line, column) of the first `needle` after the middle of `text`."""
    at = text.index(needle, len(text) // 2)
    line = text.count("\n", 0, at)
    return line, at - (text.rfind("\n", 0, at) + 1)


class Server:
    def __init__(self, name: str, command: list[str], uri: str, language: str, text: str) -> None:
        self.name = name
        self.uri = uri
        self.client = Client(command, quiet=name != "profileparser")
        capabilities = {
            "textDocument": {
                "hover": {"contentFormat": ["markdown", "plaintext"]},
                "documentSymbol": {"hierarchicalDocumentSymbolSupport": True},
                "semanticTokens": {
                    "requests": {"full": True},
                    "tokenTypes": [],
                    "tokenModifiers": [],
                    "formats": ["relative"],
                },
                "completion": {
                    "completionItem": {"snippetSupport": False},
                    "completionList": {"itemDefaults": ["editRange"]},
                },
                "publishDiagnostics": {},
            }
        }
        root = Path(uri.removeprefix("file://")).parent.as_uri()
        self.client.request(
            "initialize", {"processId": os.getpid(), "rootUri": root, "capabilities": capabilities}
        )
        self.client.send("initialized", {})
        item = {"uri": uri, "languageId": language, "version": 1, "text": text}
        start = time.perf_counter()
        self.client.send("textDocument/didOpen", {"textDocument": item})
        # A first request after the open answers once the document is read.
        self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
        self.open_seconds = time.perf_counter() - start

    def time(self, method: str, params: dict[str, Any], rounds: int) -> tuple[float, int]:
        """The median seconds of `rounds` answers after one to warm up, and the answer's size."""
        params = {"textDocument": {"uri": self.uri}, **params}
        answer = self.client.request(method, params)
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            self.client.request(method, params)
            times.append(time.perf_counter() - start)
        return statistics.median(times), len(json.dumps(answer))

    def close(self) -> None:
        self.client.request("shutdown", None)
        self.client.send("exit", None)
        self.client.server.wait(timeout=30)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--tombi", default=shutil.which("tombi"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if not args.tombi:
        raise SystemExit("tombi's executable was not found: pip install tombi, or give --tombi")
    profile_text = Path(args.file).read_text(encoding="utf-8")
    toml_text = as_toml(profileparser.loads(profile_text))
    work = Path(tempfile.mkdtemp())
    (work / "data.toml").write_text(toml_text, encoding="utf-8")
    (work / "data.profile").write_text(profile_text, encoding="utf-8")
    print(
        f"{args.file}: {len(profile_text.encode()) / 1e6:.2f} MB of profile, "
        f"{len(toml_text.encode()) / 1e6:.2f} MB as TOML; median of {args.rounds} rounds"
    )

    ours = Server(
        "profileparser",
        [sys.executable, "-m", "profileparser", "lsp"],
        (work / "data.profile").as_uri(),
        "profile",
        profile_text,
    )
    theirs = Server(
        "tombi",
        [args.tombi, "lsp", "--offline"],
        (work / "data.toml").as_uri(),
        "toml",
        toml_text,
    )
    # A name in an expression on our side; the key of the same attribute on theirs.
    our_line, our_column = place(profile_text, "    size: v")
    our_at = {"position": {"line": our_line, "character": our_column + len("    size: ")}}
    their_line, their_column = place(toml_text, "\nsize = ")
    their_at = {"position": {"line": their_line + 1, "character": 1}}
    formatting = {"options": {"tabSize": 4, "insertSpaces": True}}
    requests: list[tuple[str, dict[str, Any], dict[str, Any]]] = [
        ("textDocument/documentSymbol", {}, {}),
        ("textDocument/semanticTokens/full", {}, {}),
        ("textDocument/formatting", formatting, formatting),
        ("textDocument/hover", our_at, their_at),
        ("textDocument/definition", our_at, their_at),
        ("textDocument/completion", our_at, their_at),
    ]
    print(f"{'':34} {'profileparser':>16} {'tombi':>16}   (answer bytes: ours / theirs)")
    print(
        f"{'open, then first documentSymbol':34} {ours.open_seconds * 1000:13.1f} ms "
        f"{theirs.open_seconds * 1000:13.1f} ms"
    )
    for method, our_params, their_params in requests:
        cells = []
        sizes = []
        for server, params in ((ours, our_params), (theirs, their_params)):
            try:
                seconds, size = server.time(method, params, args.rounds)
            except RuntimeError as err:
                cells.append(f"{'error':>16}")
                sizes.append(str(err)[:30])
                continue
            cells.append(f"{seconds * 1000:13.1f} ms")
            sizes.append(str(size))
        print(f"{method:34} {cells[0]} {cells[1]}   ({' / '.join(sizes)})")
    ours.close()
    theirs.close()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
