"""Messages from the standard input: frames read with limits, and the loop that hands their
bodies to the protocol.

A frame is header lines (`Content-Length: N`, optionally `Content-Type: ...`), a blank line and
N bytes of body. A frame that breaks these rules is logged and skipped: the reader then looks for
the next `Content-Length:` header. That header can never appear in the body of a well-formed
message (JSON holds line breaks only between its tokens, never a bare word before them), so
skipping finds the next message whatever the broken frame held.
"""

from __future__ import annotations

import asyncio
import logging
import threading
from collections.abc import Callable
from concurrent.futures import CancelledError

logger = logging.getLogger(__name__)

#: The largest message body the server reads; a longer one is refused unread.
MAX_BODY = 64 * 1024 * 1024

# A header line longer than this is no header.
_MAX_HEADER_LINE = 1024
_CHUNK = 64 * 1024
_MARKER = b"Content-Length:"


class FrameReader:
    """The bodies of the messages on a byte stream, read through `read(n)` (which returns at
    most n bytes, and none at the end of the stream)."""

    def __init__(self, read: Callable[[int], bytes]) -> None:
        self._read = read
        self._buffer = bytearray()
        self._skipping = False

    def next_body(self) -> bytes | None:
        """The body of the next well-formed frame; None at the end of the input."""
        while True:
            length = self._header()
            if length is None:
                return None
            if length > MAX_BODY:
                logger.warning(
                    "refused a message of %d bytes (the limit is %d); skipping to the next one",
                    length,
                    MAX_BODY,
                )
                self._skipping = True
                continue
            while len(self._buffer) < length:
                if not self._fill():
                    logger.warning("the input ended inside a message")
                    return None
            body = bytes(self._buffer[:length])
            del self._buffer[:length]
            return body

    def _fill(self) -> bool:
        data = self._read(_CHUNK)
        self._buffer += data
        return bool(data)

    def _header(self) -> int | None:
        """The length that the next header block gives; None at the end of the input."""
        length: int | None = None
        seen = False
        while True:
            if self._skipping and not self._skip():
                return None
            line = self._line()
            if line is None:
                return None
            if not line.strip():
                if length is not None:
                    return length
                if seen:
                    logger.warning("refused a message without a Content-Length header")
                    self._skipping = True
                continue  # blank lines between messages are harmless
            seen = True
            name, colon, value = line.partition(b":")
            digits = value.strip()
            if not colon or not name or not name.replace(b"-", b"").isalnum():
                logger.warning("refused a message with a bad header line %r", line[:80])
            elif name.lower() != b"content-length":
                continue  # Content-Type, or a header of a later version of the protocol
            elif not digits.isdigit() or not digits.isascii():
                logger.warning("refused a message with Content-Length %r", digits[:80])
            else:
                length = int(digits)
                continue
            # The next header may start inside this line, after what broke it.
            self._buffer[:0] = line[1:]
            self._skipping, length, seen = True, None, False

    def _line(self) -> bytes | None:
        """The next line, its line break included; None at the end of the input."""
        while True:
            end = self._buffer.find(b"\n", 0, _MAX_HEADER_LINE)
            if end >= 0:
                line = bytes(self._buffer[: end + 1])
                del self._buffer[: end + 1]
                return line
            if len(self._buffer) >= _MAX_HEADER_LINE:
                # No header is this long: hand it on as a line that is not a header.
                line = bytes(self._buffer[:_MAX_HEADER_LINE])
                del self._buffer[:_MAX_HEADER_LINE]
                return line
            if not self._fill():
                return None

    def _skip(self) -> bool:
        """Drops the input up to the next Content-Length header; False at the end of the
        input."""
        while True:
            at = self._buffer.find(_MARKER)
            if at >= 0:
                del self._buffer[:at]
                self._skipping = False
                return True
            del self._buffer[: max(0, len(self._buffer) - len(_MARKER) + 1)]
            if not self._fill():
                return False


async def pump(frames: FrameReader, receive: Callable[[bytes], bool]) -> None:
    """Hands each body to `receive` until it returns False or the input ends. The stream is
    read on a thread of its own that never holds up the exit: a client may leave it open."""
    loop = asyncio.get_running_loop()
    bodies: asyncio.Queue[bytes | None] = asyncio.Queue(maxsize=4)

    def read() -> None:
        while True:
            body = frames.next_body()
            try:
                asyncio.run_coroutine_threadsafe(bodies.put(body), loop).result()
            except (RuntimeError, CancelledError):  # the server is exiting
                return
            if body is None:
                return

    threading.Thread(target=read, name="stdin", daemon=True).start()
    while (body := await bodies.get()) is not None:
        if not receive(body):
            return
