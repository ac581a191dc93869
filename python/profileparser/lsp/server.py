"""The language server: documents in, the library's answers out, over stdio.

The server keeps the text of each open document itself (not in the protocol library's
workspace, which splits lines at characters the protocol does not count as line breaks), one
immutable `Document` per version.
"""

from __future__ import annotations

import asyncio
import logging
import os
import re
import sys
from collections.abc import Generator, Iterable
from typing import Any, BinaryIO

from lsprotocol import types as lsp
from pygls.exceptions import JsonRpcException
from pygls.lsp.server import LanguageServer
from pygls.protocol import LanguageServerProtocol, lsp_method

from .. import __version__
from ..settings import DEFAULTS, Settings, SettingsError, ignored_codes, settings_for
from .completion import completions
from .diagnostics import document_diagnostics, path_of
from .document import Document
from .formatting import formatting_edits
from .hover import hover_text
from .navigation import RenameError, definitions, name_at, references, rename
from .positions import UTF16
from .semantic_tokens import LEGEND, semantic_tokens
from .symbols import document_symbols

logger = logging.getLogger(__name__)

# Diagnostics follow typing this long after the last change.
DEBOUNCE_SECONDS = 0.15
SETTINGS_SECTION = "profileparser"


class RequestFailed(JsonRpcException):
    """A request the server understood and refuses; the message says why."""

    CODE = -32803


class _Protocol(LanguageServerProtocol):
    """Hands document notifications to the server untouched (it keeps the texts itself)."""

    @lsp_method(lsp.TEXT_DOCUMENT_DID_OPEN)
    def lsp_text_document__did_open(
        self, params: lsp.DidOpenTextDocumentParams
    ) -> Generator[Any, Any, None]:
        if (handler := self.fm.features.get(lsp.TEXT_DOCUMENT_DID_OPEN)) is not None:
            yield handler, (params,), None

    @lsp_method(lsp.TEXT_DOCUMENT_DID_CHANGE)
    def lsp_text_document__did_change(
        self, params: lsp.DidChangeTextDocumentParams
    ) -> Generator[Any, Any, None]:
        if (handler := self.fm.features.get(lsp.TEXT_DOCUMENT_DID_CHANGE)) is not None:
            yield handler, (params,), None

    @lsp_method(lsp.TEXT_DOCUMENT_DID_CLOSE)
    def lsp_text_document__did_close(
        self, params: lsp.DidCloseTextDocumentParams
    ) -> Generator[Any, Any, None]:
        if (handler := self.fm.features.get(lsp.TEXT_DOCUMENT_DID_CLOSE)) is not None:
            yield handler, (params,), None


def _allowed_references(settings: Any) -> frozenset[str] | None:
    """`allowedReferences` from settings given either whole or as their own section; None
    when they do not mention it."""
    if not isinstance(settings, dict):
        return None
    section = settings.get(SETTINGS_SECTION, settings)
    if not isinstance(section, dict) or "allowedReferences" not in section:
        return None
    names = section["allowedReferences"]
    if not isinstance(names, list):
        return frozenset()
    return frozenset(name for name in names if isinstance(name, str))


def apply_change(
    document: Document, change: lsp.TextDocumentContentChangeEvent, encoding: str
) -> str:
    text = document.text
    if not isinstance(change, lsp.TextDocumentContentChangePartial):
        return change.text
    start = document.offset(change.range.start, encoding)
    end = document.offset(change.range.end, encoding)
    start, end = min(start, end), max(start, end)
    return text[:start] + change.text + text[end:]


class ProfileServer(LanguageServer):
    def __init__(self) -> None:
        super().__init__("profileparser", __version__, protocol_cls=_Protocol)
        self.documents: dict[str, Document] = {}
        self.allowed: frozenset[str] = frozenset()
        # The project settings of the documents' directories, read once each until the
        # client's configuration changes.
        self.project_settings: dict[str, Settings] = {}
        self._pending: dict[str, asyncio.TimerHandle] = {}

    @property
    def encoding(self) -> str:
        try:
            chosen = self.workspace.position_encoding
        except RuntimeError:  # not initialised yet
            return UTF16
        return str(getattr(chosen, "value", chosen) or UTF16)

    def document(self, uri: str) -> Document | None:
        """An open document, or else the file on disk; None when neither can be read."""
        if uri in self.documents:
            return self.documents[uri]
        path = path_of(uri)
        if path is None:
            return None
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            return None
        return Document(uri, data.decode("utf-8", "surrogateescape"))

    def publish(self, uri: str) -> None:
        self._cancel(uri)
        document = self.documents.get(uri)
        if document is None:
            return
        path = path_of(uri)
        settings = self.settings_of(path)
        try:
            found = document_diagnostics(
                document,
                self.encoding,
                self.allowed | settings.allowed_references,
                ignored_codes(settings, path),
            )
        except Exception:  # a fault of ours must not silence the server
            logger.exception("diagnostics of %s failed", uri)
            return
        self.text_document_publish_diagnostics(
            lsp.PublishDiagnosticsParams(uri=uri, diagnostics=found, version=document.version)
        )

    def publish_later(self, uri: str) -> None:
        self._cancel(uri)
        loop = asyncio.get_running_loop()
        self._pending[uri] = loop.call_later(DEBOUNCE_SECONDS, self.publish, uri)

    def forget(self, uri: str) -> None:
        self.documents.pop(uri, None)
        self._cancel(uri)

    def _cancel(self, uri: str) -> None:
        pending = self._pending.pop(uri, None)
        if pending is not None:
            pending.cancel()  # nothing happens to one that has run already

    def configure(self, settings: Any) -> None:
        allowed = _allowed_references(settings)
        if allowed is not None:
            self.allowed = allowed
        self.project_settings.clear()

    def settings_of(self, path: str | None) -> Settings:
        """The project settings of a document's file; the defaults, after telling the user
        once, when they cannot be read."""
        if path is None:
            return DEFAULTS
        try:
            return settings_for(path, self.project_settings)
        except SettingsError as err:
            self.project_settings[os.path.dirname(os.path.abspath(path))] = DEFAULTS
            self.window_show_message(
                lsp.ShowMessageParams(type=lsp.MessageType.Error, message=str(err))
            )
            return DEFAULTS


def _offset(server: ProfileServer, uri: str, position: lsp.Position) -> tuple[Document, int]:
    document = server.document(uri)
    if document is None:
        raise RequestFailed(f"Cannot read {uri}")
    return document, document.offset(position, server.encoding)


def _locations(
    server: ProfileServer, document: Document, spans: Iterable[tuple[int, int]]
) -> list[lsp.Location]:
    return [
        lsp.Location(uri=document.uri, range=document.range(s, e, server.encoding))
        for s, e in spans
    ]


def create_server() -> ProfileServer:
    server = ProfileServer()

    @server.feature(lsp.INITIALIZE)
    def initialize(ls: ProfileServer, params: lsp.InitializeParams) -> None:
        ls.configure(params.initialization_options)

    @server.feature(lsp.WORKSPACE_DID_CHANGE_CONFIGURATION)
    def did_change_configuration(
        ls: ProfileServer, params: lsp.DidChangeConfigurationParams
    ) -> None:
        ls.configure(params.settings)
        for uri in list(ls.documents):
            ls.publish(uri)

    @server.feature(lsp.TEXT_DOCUMENT_DID_OPEN)
    def did_open(ls: ProfileServer, params: lsp.DidOpenTextDocumentParams) -> None:
        item = params.text_document
        ls.documents[item.uri] = Document(item.uri, item.text, item.version)
        ls.publish(item.uri)

    @server.feature(lsp.TEXT_DOCUMENT_DID_CHANGE)
    def did_change(ls: ProfileServer, params: lsp.DidChangeTextDocumentParams) -> None:
        uri = params.text_document.uri
        document = ls.documents.get(uri)
        if document is None:
            return
        for change in params.content_changes:
            text = apply_change(document, change, ls.encoding)
            document = Document(uri, text, params.text_document.version)
        ls.documents[uri] = document
        ls.publish_later(uri)

    @server.feature(lsp.TEXT_DOCUMENT_DID_SAVE)
    def did_save(ls: ProfileServer, params: lsp.DidSaveTextDocumentParams) -> None:
        ls.publish(params.text_document.uri)

    @server.feature(lsp.TEXT_DOCUMENT_DID_CLOSE)
    def did_close(ls: ProfileServer, params: lsp.DidCloseTextDocumentParams) -> None:
        uri = params.text_document.uri
        ls.forget(uri)
        ls.text_document_publish_diagnostics(lsp.PublishDiagnosticsParams(uri=uri, diagnostics=[]))

    @server.feature(lsp.TEXT_DOCUMENT_DOCUMENT_SYMBOL)
    def document_symbol(
        ls: ProfileServer, params: lsp.DocumentSymbolParams
    ) -> list[lsp.DocumentSymbol]:
        document = ls.document(params.text_document.uri)
        return [] if document is None else document_symbols(document, ls.encoding)

    @server.feature(lsp.TEXT_DOCUMENT_DEFINITION)
    def definition(ls: ProfileServer, params: lsp.DefinitionParams) -> list[lsp.Location]:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        found = definitions(document, offset)
        return _locations(ls, document, [(t.start, t.end) for t in found])

    @server.feature(lsp.TEXT_DOCUMENT_REFERENCES)
    def find_references(ls: ProfileServer, params: lsp.ReferenceParams) -> list[lsp.Location]:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        found = references(document, offset, params.context.include_declaration)
        return _locations(ls, document, [(t.start, t.end) for t in found])

    @server.feature(lsp.TEXT_DOCUMENT_PREPARE_RENAME)
    def prepare_rename(ls: ProfileServer, params: lsp.PrepareRenameParams) -> lsp.Range | None:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        token = name_at(document, offset)
        return None if token is None else document.range(token.start, token.end, ls.encoding)

    @server.feature(lsp.TEXT_DOCUMENT_RENAME)
    def rename_name(ls: ProfileServer, params: lsp.RenameParams) -> lsp.WorkspaceEdit:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        try:
            spans = rename(document, offset, params.new_name)
        except RenameError as refused:
            raise RequestFailed(str(refused)) from refused
        edits = [
            lsp.TextEdit(range=document.range(s, e, ls.encoding), new_text=params.new_name)
            for s, e in spans
        ]
        return lsp.WorkspaceEdit(changes={document.uri: edits})

    @server.feature(lsp.TEXT_DOCUMENT_HOVER)
    def hover(ls: ProfileServer, params: lsp.HoverParams) -> lsp.Hover | None:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        text = hover_text(document, offset)
        if text is None:
            return None
        return lsp.Hover(contents=lsp.MarkupContent(kind=lsp.MarkupKind.Markdown, value=text))

    @server.feature(lsp.TEXT_DOCUMENT_COMPLETION, lsp.CompletionOptions(trigger_characters=["{"]))
    def complete(ls: ProfileServer, params: lsp.CompletionParams) -> lsp.CompletionList:
        document, offset = _offset(ls, params.text_document.uri, params.position)
        found = completions(document, offset)
        where = document.range(found.start, found.end, ls.encoding)
        items = [
            lsp.CompletionItem(
                label=c.name,
                kind=(
                    lsp.CompletionItemKind.Constant
                    if c.classname == "Value"
                    else lsp.CompletionItemKind.Reference
                ),
                detail=c.classname,
                text_edit=lsp.TextEdit(range=where, new_text=c.name),
            )
            for c in found.candidates
        ]
        return lsp.CompletionList(is_incomplete=False, items=items)

    @server.feature(lsp.TEXT_DOCUMENT_FORMATTING)
    def formatting(ls: ProfileServer, params: lsp.DocumentFormattingParams) -> list[lsp.TextEdit]:
        document = ls.document(params.text_document.uri)
        return [] if document is None else formatting_edits(document, ls.encoding)

    @server.feature(lsp.TEXT_DOCUMENT_SEMANTIC_TOKENS_FULL, LEGEND)
    def tokens(ls: ProfileServer, params: lsp.SemanticTokensParams) -> lsp.SemanticTokens:
        document = ls.document(params.text_document.uri)
        data = [] if document is None else semantic_tokens(document, ls.encoding)
        return lsp.SemanticTokens(data=data)

    return server


# A byte of a message body that is not UTF-8 can only stand inside a JSON string (a text
# that an editor read from a file that is not UTF-8): it is passed on as a lone surrogate
# escape, which the document keeps and reports, in place of losing the whole message.
_UNDECODABLE = re.compile("[\udc80-\udcff]")


class _LenientInput:
    def __init__(self, stream: BinaryIO) -> None:
        self.stream = stream

    def readline(self) -> bytes:
        return self.stream.readline()

    def read(self, n: int) -> bytes:
        data = self.stream.read(n)
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            text = data.decode("utf-8", "surrogateescape")
            text = _UNDECODABLE.sub(lambda m: f"\\u{ord(m.group()):04x}", text)
            data = text.encode("utf-8")
        return data


def serve(stdin: BinaryIO | None = None, stdout: BinaryIO | None = None) -> None:
    """Serves one client over the standard streams until it exits."""
    server = create_server()
    source = _LenientInput(stdin or sys.stdin.buffer)
    server.start_io(source, stdout or sys.stdout.buffer)  # type: ignore[arg-type]
