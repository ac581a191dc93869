"""The protocol as the server speaks it, between the frames read from the client and the
protocol library's handling of each message: every request gets an answer, errors with the
protocol's codes included (a body that is not JSON, a request out of turn in the lifecycle,
params that are not valid, a method the server lacks), and the exit status follows the
lifecycle."""

from __future__ import annotations

import json
import logging
import re
from collections.abc import Generator
from typing import Any

from cattrs import transform_error
from cattrs.errors import ClassValidationError
from lsprotocol import types as lsp
from pygls.exceptions import (
    JsonRpcException,
    JsonRpcInvalidParams,
    JsonRpcInvalidRequest,
    JsonRpcMethodNotFound,
    JsonRpcParseError,
    JsonRpcServerNotInitialized,
)
from pygls.lsp.server import LanguageServer
from pygls.protocol import (
    JsonRPCNotification,
    JsonRPCRequestMessage,
    LanguageServerProtocol,
    lsp_method,
)

logger = logging.getLogger(__name__)


def _passed_on(method: str) -> Any:
    """A handler of a notification that only calls the server's feature for it (typed Any: it
    stands in for the protocol library's own handler, whose params are typed per method)."""

    @lsp_method(method)
    def handler(self: LanguageServerProtocol, params: Any) -> Generator[Any, Any, None]:
        if (feature := self.fm.features.get(method)) is not None:
            yield feature, (params,), None

    return handler


class Protocol(LanguageServerProtocol):
    """The protocol as the server speaks it: every request gets an answer (errors with the
    protocol's codes included), and the lifecycle is kept."""

    def __init__(self, server: LanguageServer, converter: Any) -> None:
        super().__init__(server, converter)
        self.initialized = False
        self.shut_down = False
        self.exit_code: int | None = None

    def receive(self, body: bytes) -> bool:
        """Handles the body of one message; False once the client has said exit."""
        text = _decoded(body)
        try:
            data = json.loads(text)
        except (ValueError, RecursionError) as err:
            # A body that holds a whole request and then more (a length counted too long)
            # still tells whose answer the refusal is.
            try:
                leading = json.JSONDecoder().raw_decode(text.lstrip())[0]
            except (ValueError, RecursionError):
                leading = None
            msg_id = _request_id(leading)
            if msg_id is not None:
                self._refuse(msg_id, JsonRpcParseError(f"The message is not JSON: {err}"))
            logger.warning("refused a message that is not JSON: %s", err)
            return True
        if not isinstance(data, dict):
            logger.warning("refused a message that is not a JSON object")
            return True
        if "method" in data:
            self._call(data)
        elif data.get("jsonrpc") == "2.0" and "id" in data:
            try:  # an answer to a request of the server's
                self.handle_message(self.structure_message(data))
            except JsonRpcException:
                logger.warning("refused an answer that the protocol does not allow")
        else:
            logger.warning("refused a message that is neither a request nor an answer")
        return self.exit_code is None

    def _call(self, data: dict[str, Any]) -> None:
        method = data["method"]
        is_request = "id" in data
        msg_id = _request_id(data)
        if data.get("jsonrpc") != "2.0" or not isinstance(method, str) or (
            is_request and msg_id is None
        ):
            if msg_id is not None:
                self._refuse(msg_id, JsonRpcInvalidRequest("Not a JSON-RPC 2.0 request"))
            logger.warning("refused a message that is not JSON-RPC 2.0")
            return
        if method == lsp.EXIT:
            self.exit_code = 0 if self.shut_down else 1
            return
        refusal = self._out_of_turn(method)
        if refusal is None and is_request and not self._handles(method):
            refusal = JsonRpcMethodNotFound.of(method)
        if refusal is not None:
            if msg_id is not None:
                self._refuse(msg_id, refusal)
            return  # a notification out of turn is dropped
        kind = self.get_message_type(method) or (
            JsonRPCRequestMessage if is_request else JsonRPCNotification
        )
        try:
            message = self._converter.structure(data, kind)
        except Exception as err:  # every failure to read the params is the client's
            why = "; ".join(transform_error(err)) if isinstance(err, ClassValidationError) else err
            if msg_id is not None:
                self._refuse(msg_id, JsonRpcInvalidParams(f"Invalid params of {method}: {why}"))
            logger.warning("refused %s: invalid params: %s", method, why)
            return
        if method == lsp.INITIALIZE:
            self.initialized = True
        elif method == lsp.SHUTDOWN:
            self.shut_down = True
        self.handle_message(message)

    def _out_of_turn(self, method: str) -> JsonRpcException | None:
        """The error for a message that the lifecycle does not allow now, if it does not."""
        if not self.initialized and method != lsp.INITIALIZE:
            return JsonRpcServerNotInitialized("The server is not initialized yet")
        if self.shut_down:
            return JsonRpcInvalidRequest("The server has shut down; only exit is accepted")
        if self.initialized and method == lsp.INITIALIZE:
            return JsonRpcInvalidRequest("The server is initialized already")
        return None

    def _handles(self, method: str) -> bool:
        return method in self.fm.features or method in self.fm.builtin_features

    def _refuse(self, msg_id: int | str, error: JsonRpcException) -> None:
        self._send_response(msg_id, error=error.to_response_error())

    # Document notifications go to the server's features untouched: the server keeps the texts
    # itself, not in the protocol library's workspace.
    lsp_text_document__did_open = _passed_on(lsp.TEXT_DOCUMENT_DID_OPEN)
    lsp_text_document__did_change = _passed_on(lsp.TEXT_DOCUMENT_DID_CHANGE)
    lsp_text_document__did_close = _passed_on(lsp.TEXT_DOCUMENT_DID_CLOSE)


def _request_id(data: object) -> int | str | None:
    """The id of a request, when the data is one with an id the protocol allows."""
    if not isinstance(data, dict) or not isinstance(data.get("method"), str):
        return None
    msg_id = data.get("id")
    if isinstance(msg_id, str) or (isinstance(msg_id, int) and not isinstance(msg_id, bool)):
        return msg_id
    return None


# A byte of a message body that is not UTF-8 can only stand inside a JSON string (a text
# that an editor read from a file that is not UTF-8): it is passed on as a lone surrogate
# escape, which the document keeps and reports, in place of losing the whole message.
_UNDECODABLE = re.compile("[\udc80-\udcff]")


def _decoded(body: bytes) -> str:
    try:
        return body.decode("utf-8")
    except UnicodeDecodeError:
        text = body.decode("utf-8", "surrogateescape")
        return _UNDECODABLE.sub(lambda m: f"\\u{ord(m.group()):04x}", text)
