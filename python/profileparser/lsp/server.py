"""The language server: documents in, the library's answers out, over stdio.

The server keeps the text of each open document itself (not in the protocol library's
workspace, which splits lines at characters the protocol does not count as line breaks), one
immutable `Document` per version, and answers only about those: it reads no document from
disk. Frames are read by `stdio` and messages checked by `protocol` before the protocol
library hands them to the features here.
"""

from __future__ import annotations

import asyncio
import functools
import logging
import os
import sys
import threading
from collections.abc import Callable, Iterable
from typing import Any, BinaryIO, TypeVar

from lsprotocol import types as lsp
from pygls.exceptions import JsonRpcException
from pygls.io_ import StdoutWriter
from pygls.lsp.server import LanguageServer

from .. import __version__
from ..settings import DEFAULTS, Settings, SettingsError, ignored_codes, settings_for
from .actions import code_actions
from .completion import completions
from .diagnostics import document_diagnostics, include_targets, may_read, path_of
from .document import Document
from .encoded import Encoded, EncodedObject, converter, range_json
from .folding import folding_ranges
from .formatting import formatting_edits
from .hover import hover_text
from .inlay_hints import inlay_hints
from .links import document_links
from .navigation import RenameError, definitions, name_at, references, rename
from .positions import UTF16
from .protocol import Protocol
from .selection import selection_ranges
from .semantic_tokens import LEGEND, semantic_tokens
from .stdio import FrameReader, pump
from .symbols import document_symbols

logger = logging.getLogger(__name__)

# Diagnostics follow typing this long after the last change.
DEBOUNCE_SECONDS = 0.15
SETTINGS_SECTION = "profileparser"
# Diagnostics that check included files give up reading them after this long.
INCLUDE_SECONDS = 5.0

T = TypeVar("T")

_VALUE_ITEM = lsp.CompletionItemKind.Constant.value
_REFERENCE_ITEM = lsp.CompletionItemKind.Reference.value


class RequestFailed(JsonRpcException):
    """A request the server understood and refuses; the message says why."""

    CODE = -32803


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
    protocol: Protocol

    def __init__(self) -> None:
        super().__init__(
            "profileparser", __version__, protocol_cls=Protocol, converter_factory=converter
        )
        self.documents: dict[str, Document] = {}
        self.allowed: frozenset[str] = frozenset()
        # The project settings of the documents' directories, read once each until the
        # client's configuration changes.
        self.project_settings: dict[str, Settings] = {}
        self._pending: dict[str, asyncio.TimerHandle] = {}
        self._checking: set[asyncio.Future[None]] = set()

    @property
    def encoding(self) -> str:
        try:
            chosen = self.workspace.position_encoding
        except RuntimeError:  # not initialised yet
            return UTF16
        return str(getattr(chosen, "value", chosen) or UTF16)

    def roots(self) -> list[str]:
        """The directories of the workspace folders (the root when the client named no
        folder): the only places files are read from."""
        uris = [folder.uri for folder in self.workspace.folders.values()]
        if not uris and self.workspace.root_uri:
            uris = [self.workspace.root_uri]
        return [path for path in map(path_of, uris) if path]

    def publish(self, uri: str) -> None:
        self._cancel(uri)
        document = self.documents.get(uri)
        if document is None:
            return
        targets = include_targets(document)
        if targets:
            task = asyncio.ensure_future(self._publish_checking_includes(document, targets))
            self._checking.add(task)  # held until done: the loop keeps only a weak reference
            task.add_done_callback(self._checking.discard)
        else:
            self._send(document, self._diagnostics(document))

    async def _publish_checking_includes(self, document: Document, targets: list[str]) -> None:
        """Diagnostics with the check of included files, which reads them: only when each is
        a regular file of at most MAX_INCLUDE_BYTES under a workspace folder (or does not
        exist), and on a thread of its own, given up after INCLUDE_SECONDS."""
        roots, encoding = self.roots(), self.encoding
        allowed, ignore = self.checks(document)

        def checked() -> list[lsp.Diagnostic] | None:
            if all(may_read(target, roots) for target in targets):
                return document_diagnostics(document, encoding, allowed, True, ignore)
            return None

        found = None
        try:
            found = await in_thread(checked, INCLUDE_SECONDS)
        except TimeoutError:
            logger.warning("the files %s includes were not read in time", document.uri)
        except Exception:  # a fault of ours: the diagnostics without includes still go out
            logger.exception("diagnostics of %s with its includes failed", document.uri)
        if self.documents.get(document.uri) is not document:
            return  # edited or closed meanwhile: the newer version publishes its own
        self._send(document, found if found is not None else self._diagnostics(document))

    def _diagnostics(self, document: Document) -> list[lsp.Diagnostic] | None:
        try:
            allowed, ignore = self.checks(document)
            return document_diagnostics(document, self.encoding, allowed, ignore=ignore)
        except Exception:  # a fault of ours must not silence the server
            logger.exception("diagnostics of %s failed", document.uri)
            return None

    def _send(self, document: Document, found: list[lsp.Diagnostic] | None) -> None:
        if found is not None:
            self.text_document_publish_diagnostics(
                lsp.PublishDiagnosticsParams(
                    uri=document.uri, diagnostics=found, version=document.version
                )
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

    def settings_of(self, document: Document) -> Settings:
        """The project settings of the document's file: those found from its directory up to
        the workspace folder it lies in (the defaults outside the folders)."""
        path = path_of(document.uri)
        root = None if path is None else _folder_of(path, self.roots())
        if path is None or root is None:
            return DEFAULTS
        try:
            return settings_for(path, self.project_settings, top=root)
        except SettingsError as err:  # told once; the defaults hold for that directory
            self.project_settings[os.path.dirname(os.path.abspath(path))] = DEFAULTS
            self.window_show_message(
                lsp.ShowMessageParams(type=lsp.MessageType.Error, message=str(err))
            )
            return DEFAULTS

    def checks(self, document: Document) -> tuple[frozenset[str], frozenset[str]]:
        """The names allowed from outside (the client's and the project's) and the warnings
        turned off, by the project settings of the document's file."""
        settings = self.settings_of(document)
        path = path_of(document.uri)
        return self.allowed | settings.allowed_references, ignored_codes(settings, path)


def _folder_of(path: str, roots: list[str]) -> str | None:
    """The innermost of the roots that a file lies under, or None."""
    path = os.path.abspath(path)
    inside = [r for r in map(os.path.abspath, roots) if os.path.commonpath([path, r]) == r]
    return max(inside, key=len, default=None)


async def in_thread(work: Callable[[], T], timeout: float) -> T:
    """The result of `work` run on a thread of its own; TimeoutError after `timeout` seconds.
    The thread does not hold up the exit: a read that never ends is left behind."""
    loop = asyncio.get_running_loop()
    done: asyncio.Future[T] = loop.create_future()

    def settle(result: T | None, error: BaseException | None) -> None:
        if done.done():
            return
        if error is not None:
            done.set_exception(error)
        else:
            done.set_result(result)  # type: ignore[arg-type]

    def run() -> None:
        try:
            outcome: tuple[T | None, BaseException | None] = (work(), None)
        except Exception as err:
            outcome = (None, err)
        try:
            loop.call_soon_threadsafe(settle, *outcome)
        except RuntimeError:  # the loop has closed
            pass

    threading.Thread(target=run, name="files", daemon=True).start()
    return await asyncio.wait_for(done, timeout)


def _position_of(
    server: ProfileServer, uri: str, position: lsp.Position
) -> tuple[Document, int] | None:
    """The open document and the offset of a position in it; None for a document that is
    not open."""
    document = server.documents.get(uri)
    if document is None:
        return None
    return document, document.offset(position, server.encoding)


def _locations(
    server: ProfileServer, document: Document, spans: Iterable[tuple[int, int]]
) -> list[lsp.Location]:
    return [
        lsp.Location(uri=document.uri, range=document.range(s, e, server.encoding))
        for s, e in spans
    ]


def _takes_default_edit_range(ls: ProfileServer) -> bool:
    """Whether the editor reads the range that completion items replace from their list."""
    text_document = ls.client_capabilities.text_document
    completion = text_document.completion if text_document else None
    listed = completion.completion_list if completion else None
    return bool(listed and listed.item_defaults and "editRange" in listed.item_defaults)


def create_server() -> ProfileServer:
    """The server. Each request about a document answers null when the document is not open:
    the client holds the texts, and the server reads no file in their place."""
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
    def document_symbol(ls: ProfileServer, params: lsp.DocumentSymbolParams) -> Encoded | None:
        document = ls.documents.get(params.text_document.uri)
        return None if document is None else document_symbols(document, ls.encoding)

    @server.feature(lsp.TEXT_DOCUMENT_DEFINITION)
    def definition(ls: ProfileServer, params: lsp.DefinitionParams) -> list[lsp.Location] | None:
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        document, offset = at
        found = definitions(document, offset)
        return _locations(ls, document, [(n.start, n.end) for n in found])

    @server.feature(lsp.TEXT_DOCUMENT_REFERENCES)
    def find_references(
        ls: ProfileServer, params: lsp.ReferenceParams
    ) -> list[lsp.Location] | None:
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        document, offset = at
        found = references(document, offset, params.context.include_declaration)
        return _locations(ls, document, [(n.start, n.end) for n in found])

    @server.feature(lsp.TEXT_DOCUMENT_PREPARE_RENAME)
    def prepare_rename(ls: ProfileServer, params: lsp.PrepareRenameParams) -> lsp.Range | None:
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        document, offset = at
        name = name_at(document, offset)
        return None if name is None else document.range(name.start, name.end, ls.encoding)

    @server.feature(lsp.TEXT_DOCUMENT_RENAME)
    def rename_name(ls: ProfileServer, params: lsp.RenameParams) -> lsp.WorkspaceEdit | None:
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        document, offset = at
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
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        text = hover_text(*at)
        if text is None:
            return None
        return lsp.Hover(contents=lsp.MarkupContent(kind=lsp.MarkupKind.Markdown, value=text))

    @server.feature(lsp.TEXT_DOCUMENT_INLAY_HINT)
    def hints(ls: ProfileServer, params: lsp.InlayHintParams) -> list[lsp.InlayHint] | None:
        document = ls.documents.get(params.text_document.uri)
        if document is None:
            return None
        start = document.offset(params.range.start, ls.encoding)
        end = document.offset(params.range.end, ls.encoding)
        return [
            lsp.InlayHint(
                position=document.position(hint.offset, ls.encoding),
                label=hint.label,
                padding_left=True,
            )
            for hint in inlay_hints(document, start, end)
        ]

    @server.feature(lsp.TEXT_DOCUMENT_COMPLETION, lsp.CompletionOptions(trigger_characters=["{"]))
    def complete(ls: ProfileServer, params: lsp.CompletionParams) -> EncodedObject | None:
        if (at := _position_of(ls, params.text_document.uri, params.position)) is None:
            return None
        document, offset = at
        found = completions(document, offset)
        # Thousands of ids in a big profile: built in the protocol's JSON form, and the range
        # they replace said once where the editor takes it as the items' default.
        where = range_json(document.range(found.start, found.end, ls.encoding))
        items = [
            {
                "label": c.name,
                "kind": _VALUE_ITEM if c.classname == "Value" else _REFERENCE_ITEM,
                "detail": c.classname,
            }
            for c in found.candidates
        ]
        if _takes_default_edit_range(ls):
            return EncodedObject(isIncomplete=False, itemDefaults={"editRange": where}, items=items)
        for item in items:
            item["textEdit"] = {"range": where, "newText": item["label"]}
        return EncodedObject(isIncomplete=False, items=items)

    @server.feature(lsp.TEXT_DOCUMENT_FORMATTING)
    def formatting(
        ls: ProfileServer, params: lsp.DocumentFormattingParams
    ) -> list[lsp.TextEdit] | None:
        document = ls.documents.get(params.text_document.uri)
        if document is None:
            return None
        return formatting_edits(document, ls.encoding, ls.settings_of(document).line_length)

    @server.feature(lsp.TEXT_DOCUMENT_SEMANTIC_TOKENS_FULL, LEGEND)
    def tokens(ls: ProfileServer, params: lsp.SemanticTokensParams) -> lsp.SemanticTokens | None:
        document = ls.documents.get(params.text_document.uri)
        if document is None:
            return None
        return lsp.SemanticTokens(data=semantic_tokens(document, ls.encoding))

    add_tree_features(server)
    return server


class _Refusals(logging.Filter):
    """A refused request is answered with its reason: the protocol library's record of it
    is no fault to report."""

    def filter(self, record: logging.LogRecord) -> bool:
        error = record.exc_info[1] if record.exc_info else None
        return not isinstance(error, RequestFailed)


def serve(stdin: BinaryIO | None = None, stdout: BinaryIO | None = None) -> int:
    """Serves one client over the standard streams until it exits; the exit status: 0 after
    shutdown and exit, 1 when the client exits or goes away without shutting the server
    down."""
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(logging.Formatter("profileparser lsp: %(levelname)s: %(message)s"))
    handler.addFilter(_Refusals())
    logging.basicConfig(level=logging.WARNING, handlers=[handler], force=True)
    server = create_server()
    source = stdin or sys.stdin.buffer
    read = getattr(source, "read1", source.read)
    if source is sys.stdin.buffer:
        # Straight from the file descriptor: the reading thread may still wait there while
        # the interpreter exits, which it must not do inside the stream's lock.
        read = functools.partial(os.read, source.fileno())
    server.protocol.set_writer(StdoutWriter(stdout or sys.stdout.buffer))
    protocol = server.protocol
    try:
        asyncio.run(pump(FrameReader(read), protocol.receive))
    except BrokenPipeError:
        logger.warning("the client stopped reading; exiting")
    if protocol.exit_code is None:
        logger.warning("the input ended before an exit notification")
        return 0 if protocol.shut_down else 1
    return protocol.exit_code


# --- features read from the syntax tree -------------------------------------------------------


def add_tree_features(server: ProfileServer) -> None:
    """Folding, selection ranges, links to included files and quick fixes: each answers on
    broken text too, from what the tree holds around the breaks."""

    @server.feature(lsp.TEXT_DOCUMENT_FOLDING_RANGE)
    def folding(ls: ProfileServer, params: lsp.FoldingRangeParams) -> list[lsp.FoldingRange] | None:
        document = ls.documents.get(params.text_document.uri)
        return None if document is None else folding_ranges(document)

    @server.feature(lsp.TEXT_DOCUMENT_SELECTION_RANGE)
    def selection(
        ls: ProfileServer, params: lsp.SelectionRangeParams
    ) -> list[lsp.SelectionRange] | None:
        document = ls.documents.get(params.text_document.uri)
        if document is None:
            return None
        return selection_ranges(document, params.positions, ls.encoding)

    @server.feature(
        lsp.TEXT_DOCUMENT_DOCUMENT_LINK, lsp.DocumentLinkOptions(resolve_provider=False)
    )
    def links(ls: ProfileServer, params: lsp.DocumentLinkParams) -> list[lsp.DocumentLink] | None:
        document = ls.documents.get(params.text_document.uri)
        return None if document is None else document_links(document, ls.encoding)

    @server.feature(
        lsp.TEXT_DOCUMENT_CODE_ACTION,
        lsp.CodeActionOptions(code_action_kinds=[lsp.CodeActionKind.QuickFix]),
    )
    def quick_fixes(
        ls: ProfileServer, params: lsp.CodeActionParams
    ) -> list[lsp.CodeAction] | None:
        document = ls.documents.get(params.text_document.uri)
        if document is None:
            return None
        allowed, _ = ls.checks(document)
        return code_actions(document, params.range, params.context, ls.encoding, allowed)
