"""The command-line tool: check, print and rewrite profile files.

Exit status: 0 when everything is clean, 1 when a profile has problems, 2 for usage errors,
for files that cannot be read or written and for standard output that cannot be written; a
reader of standard output that goes away ends the process of SIGPIPE.
"""

from __future__ import annotations

import argparse
import contextlib
import difflib
import errno
import io
import os
import re
import secrets
import signal
import stat
import sys
import threading
import unicodedata
from collections.abc import Callable, Iterator, Mapping, Sequence
from dataclasses import dataclass
from types import FrameType

from . import (
    DictNode,
    ListNode,
    NumericExpressionNode,
    ObjectNode,
    Profile,
    ProfileError,
    StringExpressionNode,
    Value,
    __version__,
    format_text,
)
from ._tools import to_json_data
from .diagnose import WARNING_CODES, Diagnostic, Problem, diagnose, split_error
from .reports import FORMATS, FileReport, render
from .settings import (
    Settings,
    SettingsError,
    excluded_below,
    ignored_codes,
    settings_lookup,
)

EXIT_OK = 0
EXIT_PROBLEMS = 1
EXIT_USAGE = 2

STDIN = "-"
STDIN_NAME = "<stdin>"

NewValue = int | float | str | bool

_INT64_MIN = -(2**63)
_INT64_MAX = 2**63 - 1
_INTEGER = re.compile(r"[+-]?[0-9]+")
_FLOAT = re.compile(r"[+-]?([0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)([eE][+-]?[0-9]+)?")
# Columns of a long source line shown under a problem: a window around the column, so that
# the output grows with the number of problems, not with their lines' length.
LINE_WINDOW = 120
ELLIPSIS = "..."


class Failure(Exception):
    """Ends the work on one file or command: the text for standard error and the exit code."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.message = message
        self.code = code

    def report(self) -> int:
        """Writes the message to standard error and returns the exit code, for a command that
        goes on with its other files."""
        print(self.message, file=sys.stderr, flush=True)
        return self.code


@dataclass(frozen=True)
class FileIdentity:
    """What tells the file that was read from another one put in its place, or an edited one."""

    device: int
    inode: int
    size: int
    mtime_ns: int

    @staticmethod
    def of(status: os.stat_result) -> FileIdentity:
        return FileIdentity(status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns)


@dataclass(frozen=True)
class Source:
    name: str  # as shown in messages
    text: str
    # Where the text came from, resolved when it was read (None for standard input), and
    # the file met there, so that a rewrite goes to that file and only while it is unchanged.
    resolved: str | None = None
    identity: FileIdentity | None = None


_SPECIAL_KINDS = {
    stat.S_IFIFO: "a FIFO",
    stat.S_IFCHR: "a character device",
    stat.S_IFBLK: "a block device",
    stat.S_IFSOCK: "a socket",
}


def not_regular(mode: int) -> str | None:
    """Why a file of this mode is not read (a FIFO may block forever, a device never end), or
    None for a regular file."""
    if stat.S_ISREG(mode):
        return None
    if stat.S_ISDIR(mode):
        return os.strerror(errno.EISDIR)
    return f"not a regular file ({_SPECIAL_KINDS.get(stat.S_IFMT(mode), 'a special file')})"


def _refuse_special(name: str, mode: int) -> None:
    why = not_regular(mode)
    if why is not None:
        raise Failure(f"{name}: cannot read: {why}", EXIT_USAGE)


def _read_stdin() -> bytes:
    if sys.stdin is None:
        raise OSError(errno.EBADF, os.strerror(errno.EBADF))
    mode = os.fstat(sys.stdin.fileno()).st_mode
    # Whatever the user pipes in is read, and a terminal is typed into; another device is not.
    if (stat.S_ISCHR(mode) or stat.S_ISBLK(mode)) and not sys.stdin.isatty():
        _refuse_special(STDIN_NAME, mode)
    return sys.stdin.buffer.read()


def read_source(path: str) -> Source:
    """The text of a regular file, or of standard input for -. Anything else named (a FIFO, a
    device, a directory) is refused without reading it: Failure, exit 2."""
    name = STDIN_NAME if path == STDIN else path
    resolved: str | None = None
    identity: FileIdentity | None = None
    try:
        if path == STDIN:
            data = _read_stdin()
        else:
            resolved = os.path.realpath(path)  # a symlink's target is what gets rewritten
            _refuse_special(name, os.stat(path).st_mode)  # before opening: that can block
            # Non-blocking, should a FIFO have been put there since.
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            with open(fd, "rb") as f:
                status = os.fstat(fd)
                _refuse_special(name, status.st_mode)
                data = f.read()
            identity = FileIdentity.of(status)
    except OSError as err:
        raise Failure(f"{name}: cannot read: {err.strerror or err}", EXIT_USAGE) from err
    try:
        # No newline translation: positions count bytes of the text exactly as written.
        text = data.decode("utf-8")
    except UnicodeDecodeError as err:
        raise Failure(
            f"{name}: cannot read: not UTF-8 text (invalid byte at offset {err.start})", EXIT_USAGE
        ) from err
    return Source(name, text, resolved, identity)


def _escaped(text: str) -> str:
    """Text with control characters made visible, so that one problem stays on one line."""
    return "".join(
        ch if ch.isprintable() or ch == " " else ch.encode("unicode_escape").decode("ascii")
        for ch in text
    )


def _shown_line(line: str) -> str:
    """A source line as printed under a problem: one character per column, tabs kept."""
    line = line.removesuffix("\r")
    return "".join(
        ch if ch == "\t" or unicodedata.category(ch) != "Cc" else "?" for ch in line
    )


def caret_line(line: str, column: int) -> str:
    """Blanks up to the given column (code points, from 1) of a shown line, then a caret."""
    pad: list[str] = []
    for ch in line[: max(column - 1, 0)]:
        if ch == "\t":
            pad.append("\t")
        elif unicodedata.combining(ch):
            continue
        elif unicodedata.east_asian_width(ch) in ("W", "F"):
            pad.append("  ")
        else:
            pad.append(" ")
    pad.append(" " * max(column - 1 - len(line), 0))
    return "".join(pad) + "^"


def source_window(line: str, column: int) -> tuple[str, int]:
    """At most LINE_WINDOW characters of a shown line around the column, marked with an
    ellipsis where cut, and the column within them."""
    if len(line) <= LINE_WINDOW:
        return line, column
    start = min(max(column - 1 - LINE_WINDOW // 2, 0), len(line) - LINE_WINDOW)
    end = start + LINE_WINDOW
    prefix = ELLIPSIS if start > 0 else ""
    suffix = ELLIPSIS if end < len(line) else ""
    return prefix + line[start:end] + suffix, column - start + len(prefix)


def excerpt(lines: Sequence[str], line: int, column: int) -> list[str]:
    """The source line of a position (or the part of it around the column) and a caret."""
    if not 1 <= line <= len(lines):
        return []
    # Cut first: one character stands for one column either way.
    part, at = source_window(lines[line - 1].removesuffix("\r"), column)
    shown = _shown_line(part)
    return [shown, caret_line(shown, at)]


def render_error(source: Source, error: ProfileError) -> str:
    """Each problem as FILE:LINE:COLUMN: message, then its source line and a caret."""
    summary, problems = split_error(error)
    if not problems:
        return f"{source.name}: {_escaped(summary)}"
    lines = source.text.split("\n")  # only the line feed ends a line
    out: list[str] = []
    for p in problems:
        out.append(f"{source.name}:{p.line}:{p.column}: {_escaped(p.message)}")
        out += excerpt(lines, p.line, p.column)
    return "\n".join(out)


def render_diagnostics(source: Source, diagnostics: Sequence[Diagnostic]) -> str:
    """Each problem as FILE:LINE:COLUMN: what is wrong in plain words (warnings marked, with
    their code), its source line with a caret, and a help: line when there is help."""
    lines = source.text.split("\n")
    out: list[str] = []
    for d in diagnostics:
        message = _escaped(d.title)
        if d.severity == "warning":
            message = f"warning: {message} [{d.code}]"
        out.append(f"{source.name}:{d.line}:{d.column}: {message}")
        out += excerpt(lines, d.line, d.column)
        if d.hint:
            out.append(f"help: {_escaped(d.hint)}")
    return "\n".join(out)


def load(source: Source) -> Profile:
    try:
        return Profile(source.text)
    except ProfileError as err:
        raise Failure(render_error(source, err), EXIT_PROBLEMS) from err


class OutputFailure(Exception):
    """Standard output cannot be written: the command ends there, whatever files are left. Not
    a Failure, so that no command takes it for a problem of one file and goes on."""

    def __init__(self, err: OSError) -> None:
        super().__init__(err)
        self.reader_gone = isinstance(err, BrokenPipeError)
        self.message = f"profileparser: cannot write to standard output: {err.strerror or err}"

    def end(self) -> int:
        """Ends the command: quietly of SIGPIPE when the reader of a pipe has gone, as the
        other tools of a pipeline end, else with the message and exit status 2."""
        _silence_stdout()
        if self.reader_gone:
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGPIPE})
            signal.raise_signal(signal.SIGPIPE)
            return 128 + signal.SIGPIPE  # not reached: the signal's default action ends the process
        print(self.message, file=sys.stderr, flush=True)
        return EXIT_USAGE


def write_stdout(text: str) -> None:
    """Writes all of the text to standard output or raises OutputFailure: a short count (a file
    system filling up) is followed by writes of the rest until one fails."""
    try:
        if sys.stdout is None:  # closed when the process started
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))
        sys.stdout.flush()
        fd = sys.stdout.fileno()
        # Bytes, so that the text leaves exactly as produced whatever the locale's encoding.
        data = memoryview(text.encode("utf-8"))
        while data:
            data = data[os.write(fd, data) :]
    except OSError as err:
        raise OutputFailure(err) from err


# Called once the new content is complete, just before the file is checked and replaced; tests
# set it to change the file at that moment.
before_replace: Callable[[], None] | None = None

# Errors that mean an extended attribute cannot be copied by this caller or onto this file
# system: that attribute is left out, as a copy by anyone else would leave it out.
_XATTR_SKIPPED = (errno.EPERM, errno.EACCES, errno.ENOTSUP, errno.EOPNOTSUPP, errno.ENODATA)


class Interrupted(BaseException):
    """A termination signal arrived during a rewrite: clean up, then die of that signal."""

    def __init__(self, signum: int) -> None:
        super().__init__(signum)
        self.signum = signum


@contextlib.contextmanager
def _signals_interrupt() -> Iterator[None]:
    """Turns SIGTERM and SIGHUP, where they would end the process, into Interrupted for the
    time of a rewrite, so that its cleanup runs before the process ends of the signal."""
    if threading.current_thread() is not threading.main_thread():
        yield  # handlers can only be set from the main thread
        return

    def interrupt(signum: int, frame: FrameType | None) -> None:
        raise Interrupted(signum)

    caught = [s for s in (signal.SIGTERM, signal.SIGHUP) if signal.getsignal(s) == signal.SIG_DFL]
    for s in caught:
        signal.signal(s, interrupt)
    try:
        yield
    except Interrupted as err:
        for s in caught:
            signal.signal(s, signal.SIG_DFL)
        caught = []
        signal.raise_signal(err.signum)
        raise  # not reached: the signal's default action ends the process
    finally:
        for s in caught:
            signal.signal(s, signal.SIG_DFL)


def _copy_attributes(old_fd: int, new_fd: int, status: os.stat_result) -> None:
    """Owner, group, extended attributes (ACLs among them), then the mode bits: a change of
    owner clears the setuid and setgid bits, and setting an ACL rewrites the mode."""
    if (status.st_uid, status.st_gid) != (os.geteuid(), os.getegid()):
        with contextlib.suppress(OSError):  # only root may hand a file to another owner
            os.fchown(new_fd, status.st_uid, status.st_gid)
    try:
        names = os.listxattr(old_fd)
    except OSError as err:
        if err.errno not in _XATTR_SKIPPED:
            raise
        names = []
    for name in names:
        try:
            os.setxattr(new_fd, name, os.getxattr(old_fd, name))
        except OSError as err:
            if err.errno not in _XATTR_SKIPPED:
                raise
    os.fchmod(new_fd, stat.S_IMODE(status.st_mode))


def _open_temporary(dir_fd: int, base: str) -> tuple[int, str | None]:
    """An unnamed file in the directory where the file system has them, else a named one."""
    try:
        return os.open(".", os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o600, dir_fd=dir_fd), None
    except OSError as err:
        if err.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL, errno.ENOENT):
            raise
    while True:
        name = f".{base}.{secrets.token_hex(4)}.tmp"
        flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC | os.O_NOFOLLOW
        try:
            return os.open(name, flags, 0o600, dir_fd=dir_fd), name
        except FileExistsError:
            continue


def write_atomically(path: str, text: str, source: Source) -> None:
    """Replaces the content of the file `source` was read from by a rename, so that it is never
    seen half-written or empty. Works in the directory found when the file was read, through a
    descriptor; raises Failure (exit 2) and writes nothing if the file there is no longer the one
    read, or was changed since. `path` names the file in messages, as the caller was given it."""
    if source.resolved is None or source.identity is None:
        raise Failure(f"{path}: --in-place needs a regular file", EXIT_USAGE)
    directory, base = os.path.split(source.resolved)
    dir_fd = os.open(directory, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        with _signals_interrupt():
            _replace_in(dir_fd, base, text.encode("utf-8"), path, source)
        with contextlib.suppress(OSError):
            os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


def _replace_in(dir_fd: int, base: str, data: bytes, path: str, source: Source) -> None:
    changed = Failure(f"{path}: the file changed since it was read; nothing written", EXIT_USAGE)
    try:
        old_fd = os.open(
            base, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC, dir_fd=dir_fd
        )
    except OSError as err:
        if err.errno in (errno.ELOOP, errno.ENOENT):  # now a symlink, or gone
            raise changed from err
        raise
    new_fd = -1
    named: str | None = None
    try:
        if FileIdentity.of(os.fstat(old_fd)) != source.identity:
            raise changed
        new_fd, named = _open_temporary(dir_fd, base)
        view = memoryview(data)
        while view:
            view = view[os.write(new_fd, view) :]
        os.fsync(new_fd)
        _copy_attributes(old_fd, new_fd, os.fstat(old_fd))
        if before_replace is not None:
            before_replace()
        # The last look before the rename: nothing was put in the file's place or written to it.
        current = os.stat(base, dir_fd=dir_fd, follow_symlinks=False)
        if FileIdentity.of(current) != source.identity:
            raise changed
        while named is None:
            # The unnamed file gets a name only now, right before it takes the file's place.
            name = f".{base}.{secrets.token_hex(4)}.tmp"
            with contextlib.suppress(FileExistsError):
                os.link(f"/proc/self/fd/{new_fd}", name, dst_dir_fd=dir_fd, follow_symlinks=True)
                named = name
        os.replace(named, base, src_dir_fd=dir_fd, dst_dir_fd=dir_fd)
        named = None
    except FileNotFoundError as err:
        raise changed from err
    finally:
        if named is not None:
            with contextlib.suppress(OSError):
                os.unlink(named, dir_fd=dir_fd)
        if new_fd >= 0:
            os.close(new_fd)
        os.close(old_fd)


KINDS = ("int", "float", "string", "bool")
# What each kind of value is called in messages; "number" is an int or a float, as written.
_KIND_NAMES = {
    "int": "an integer",
    "float": "a number",
    "number": "a number",
    "string": "a string",
    "bool": "true or false",
}


@dataclass(frozen=True)
class Assignment:
    text: str  # VALUE as given
    kind: str | None  # from --as or --string; None: the kind of what the Value holds


def _split(text: str, what: str) -> tuple[str, str]:
    key, sep, rest = text.partition("=")
    if not sep or not key:
        raise Failure(f"profileparser: error: expected {what}, got {text!r}", EXIT_USAGE)
    return key, rest


def collect_assignments(
    plain: Sequence[str], strings: Sequence[str], kinds: Sequence[str]
) -> dict[str, Assignment]:
    """ID=VALUE, --string ID=VALUE and --as ID=KIND; a VALUE that cannot be of the kind
    given for it is refused here, before any file is read."""
    given: dict[str, str] = {}
    for text in kinds:
        value_id, named = _split(text, "ID=KIND")
        if named not in KINDS:
            raise Failure(
                f"profileparser: error: --as {text}: KIND is one of {', '.join(KINDS)}", EXIT_USAGE
            )
        if value_id in given:
            raise Failure(f"profileparser: error: --as {value_id} is given twice", EXIT_USAGE)
        given[value_id] = named
    values: dict[str, Assignment] = {}
    pairs: list[tuple[str, str, str | None]] = []
    for text in plain:
        value_id, raw = _split(text, "ID=VALUE")
        pairs.append((value_id, raw, given.get(value_id)))
    for text in strings:
        value_id, raw = _split(text, "ID=VALUE")
        if given.get(value_id, "string") != "string":
            raise Failure(
                f"profileparser: error: {value_id}: --string and --as {value_id}="
                f"{given[value_id]} disagree",
                EXIT_USAGE,
            )
        pairs.append((value_id, raw, "string"))
    for value_id, raw, kind in pairs:
        if value_id in values:
            raise Failure(f"profileparser: error: {value_id} is given twice", EXIT_USAGE)
        values[value_id] = Assignment(raw, kind)
        try:
            if kind is not None:
                converted(value_id, raw, kind)  # refused now rather than after reading the file
        except KindMismatch as err:
            raise Failure(
                f"profileparser: error: {value_id}: {err} (--as {kind})", EXIT_USAGE
            ) from err
    if not values:
        raise Failure("profileparser: error: set: give at least one ID=VALUE", EXIT_USAGE)
    unused = sorted(given.keys() - values.keys())
    if unused:
        raise Failure(
            f"profileparser: error: --as {', '.join(unused)}: no such ID=VALUE given", EXIT_USAGE
        )
    return values


class KindMismatch(Exception):
    """VALUE is not of the kind asked for."""


def converted(value_id: str, text: str, kind: str) -> NewValue:
    """VALUE as a value of the kind: int, float, string, bool, or number (an int when it is
    written as one, else a float). Raises KindMismatch when the text is not of that kind."""
    if kind == "string":
        return text
    if kind == "bool":
        if text in ("true", "false"):
            return text == "true"
    elif kind != "float" and _INTEGER.fullmatch(text):
        number = int(text)
        if not _INT64_MIN <= number <= _INT64_MAX:
            raise Failure(
                f"profileparser: error: {value_id}: integer {text} is outside the 64-bit range",
                EXIT_USAGE,
            )
        return number
    elif kind != "int" and _FLOAT.fullmatch(text):
        return float(text)
    raise KindMismatch(f"{text!r} is not {_KIND_NAMES[kind]}")


def held(value: Value) -> tuple[str, str | None]:
    """What a declared value holds, as messages call it, and the kind of value that replaces
    it without --as (None: only with --as). An expression stands for the number or the
    string it computes."""
    if isinstance(value, bool):
        return "a boolean", "bool"
    if isinstance(value, (int, float, NumericExpressionNode)):
        return "a number", "number"
    if isinstance(value, (str, StringExpressionNode)):
        return "a string", "string"
    if isinstance(value, ListNode):
        return "a list", None
    if isinstance(value, DictNode):
        return "a dictionary", None
    if isinstance(value, ObjectNode):
        return "an object", None
    return "a reference", None


def new_values(
    name: str, assignments: dict[str, Assignment], declared: Mapping[str, Value]
) -> dict[str, NewValue]:
    """Each VALUE as a value of the kind given with --as, or else of the kind the Value holds:
    a string for a string, a number for a number, a boolean for a boolean."""
    values: dict[str, NewValue] = {}
    for value_id, assignment in assignments.items():
        holds, kind = held(declared[value_id])
        kind = assignment.kind or kind
        if kind is None:
            raise Failure(
                f"{name}: cannot set {value_id}: it holds {holds}; give --as {value_id}=KIND "
                f"({', '.join(KINDS)}) to replace it",
                EXIT_USAGE,
            )
        try:
            values[value_id] = converted(value_id, assignment.text, kind)
        except KindMismatch as err:
            raise Failure(
                f"{name}: cannot set {value_id}: it holds {holds}, and {err}; give "
                f"--as {value_id}=KIND to write another kind",
                EXIT_USAGE,
            ) from err
    return values


def value_spans(profile: Profile) -> dict[str, tuple[int, int]]:
    """The byte offset and length of each declared value's text, walking the objects the way
    the library collects them: children, and objects in attributes and in lists."""
    spans: dict[str, tuple[int, int]] = {}
    pending: list[object] = [profile.root()]
    while pending:
        node = pending.pop()
        if isinstance(node, ListNode):
            pending += node.items
        elif isinstance(node, ObjectNode):
            attributes = node.attributes
            if node.classname == "Value":
                value = next((a for a in attributes if a.name == "value"), None)
                if value is not None:
                    span = value.value_source_info
                    spans.setdefault(node.id, (span.offset, span.length))
            pending += node.children
            pending += [a.value for a in attributes]
    return spans


def _same_number(read: object, wanted: int | float) -> bool:
    if isinstance(read, float) and isinstance(wanted, float):
        return read.hex() == wanted.hex()  # tells -0.0 from 0.0
    return type(read) is type(wanted) and read == wanted


def reads_as(text: str, number: int | float) -> bool:
    """Whether the library reads the text, standing as a value, as this very number: of the
    same kind, and the whole text."""
    try:
        profile = Profile(f"Value v {{ value: {text} }}")
    except ProfileError:
        return False
    (value,) = profile.root().attributes
    read = profile.values().get("v")
    return _same_number(read, number) and value.value_source_info.length == len(text.encode())


def as_typed(updated: str, profile: Profile, typed: dict[str, tuple[str, int | float]]) -> str:
    """The substituted text with each number as the user wrote it (`0.2`, not `0.200000`),
    where the library reads the text so written as the same number of the same kind; the
    library's own spelling elsewhere. `profile` is `updated` parsed; `typed` maps each
    value-ID to the text given and the number substituted."""
    spans = value_spans(profile)
    # An ID gone from the text was inside another value that was replaced.
    kept = {i: text for i, (text, number) in typed.items() if i in spans and reads_as(text, number)}
    if not kept:
        return updated
    data = bytearray(updated.encode("utf-8"))
    for value_id in sorted(kept, key=spans.__getitem__, reverse=True):
        offset, length = spans[value_id]
        data[offset : offset + length] = kept[value_id].encode("utf-8")
    result = data.decode("utf-8")
    try:
        read = Profile(result).values()
    except ProfileError:
        return updated
    # Read where it stands, each text still gives its number.
    if all(_same_number(read.get(i), typed[i][1]) for i in kept):
        return result
    return updated


SettingsLookup = Callable[[str | None], Settings]


def lookup_of(args: argparse.Namespace) -> SettingsLookup:
    return settings_lookup(args.config, args.isolated)


def expand_paths(paths: Sequence[str], lookup: SettingsLookup) -> Iterator[str]:
    """Each PATH as given, a directory as every *.profile file below it in sorted order, but
    for those its settings exclude."""
    for path in paths:
        if path != STDIN and os.path.isdir(path):
            yield from profiles_below(path, lookup)
        else:
            yield path


def _unreadable(name: str, failure: Failure) -> FileReport:
    return FileReport(name, unreadable=failure.message.removeprefix(f"{name}: "))


def cmd_check(args: argparse.Namespace) -> int:
    lookup = lookup_of(args)
    as_text = args.output_format == "text"
    reports: list[FileReport] = []
    code = EXIT_OK
    for path in args.files:
        try:
            for file in expand_paths([path], lookup):
                named = None if file == STDIN else file
                try:
                    source = read_source(file)
                except Failure as failure:
                    code = max(code, failure.report())
                    reports.append(_unreadable(named or STDIN_NAME, failure))
                    continue
                settings = lookup(named)
                found = diagnose(
                    source.text,
                    allowed=settings.allowed_references.union(args.allow_ref),
                    path=named,
                    ignore=ignored_codes(settings, named).union(args.ignore),
                )
                if found:
                    code = max(code, EXIT_PROBLEMS)
                if not as_text:
                    reports.append(FileReport(source.name, found))
                elif found:
                    print(render_diagnostics(source, found), file=sys.stderr, flush=True)
                elif not args.quiet:
                    write_stdout(f"{source.name}: ok\n")
        except Failure as failure:
            code = max(code, failure.report())
            reports.append(_unreadable(path, failure))
    if not as_text:
        write_stdout(render(args.output_format, reports))
    return code


def cmd_json(args: argparse.Namespace) -> int:
    source = read_source(args.file)
    profile = load(source)
    try:
        if args.data:
            text = to_json_data(profile)
        else:
            text = profile.to_json_ast(eval_expressions=not args.no_eval)
    except RuntimeError as err:
        raise Failure(
            f"{source.name}: cannot evaluate: {err} (--no-eval keeps expressions as written)",
            EXIT_PROBLEMS,
        ) from err
    write_stdout(text + "\n")
    return EXIT_OK


def profiles_below(directory: str, lookup: SettingsLookup) -> list[str]:
    """Every *.profile file below a directory, in sorted order, but for those its settings
    exclude. Anything else of that name (a FIFO, a device) is skipped with a note on standard
    error, as is a directory without any."""

    def refuse(err: OSError) -> None:
        raise Failure(f"{err.filename}: cannot read: {err.strerror or err}", EXIT_USAGE) from err

    found: list[str] = []
    skipped: list[str] = []
    for parent, _, files in os.walk(directory, onerror=refuse):
        for path in (os.path.join(parent, f) for f in files if f.endswith(".profile")):
            if excluded_below(directory, path, lookup):
                continue
            try:
                why = not_regular(os.stat(path).st_mode)
            except OSError:
                why = None  # reading it reports why it cannot be read
            if why is None:
                found.append(path)
            else:
                skipped.append(f"{path}: skipped, {why}")
    if not found:
        skipped.append(f"{directory}: no *.profile file below it")
    for note in sorted(skipped):
        print(note, file=sys.stderr, flush=True)
    return sorted(found)


def formatted_text(source: Source, settings: Settings) -> str:
    try:
        return format_text(source.text, line_length=settings.line_length)
    except ProfileError as err:
        raise Failure(render_error(source, err), EXIT_PROBLEMS) from err


def _diff_lines(text: str) -> list[str]:
    """The lines of a text, each with its line feed; only the line feed ends a line."""
    lines = [line + "\n" for line in text.split("\n")]
    lines[-1] = lines[-1][:-1]
    return lines if lines[-1] else lines[:-1]


def unified_diff(name: str, before: str, after: str) -> str:
    out: list[str] = []
    for line in difflib.unified_diff(
        _diff_lines(before), _diff_lines(after), f"{name}\t(original)", f"{name}\t(formatted)"
    ):
        out.append(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
    return "".join(out)


def write_formatted(path: str, source: Source, text: str) -> None:
    """Writes the formatted text over the file `source` was read from, only when it parses."""
    name = source.name
    try:
        Profile(text)
    except ProfileError as err:
        raise Failure(
            f"{name}: the result would not parse, nothing written\n"
            + render_error(Source(name, text), err),
            EXIT_PROBLEMS,
        ) from err
    try:
        write_atomically(path, text, source)
    except OSError as err:
        raise Failure(f"{name}: cannot write: {err.strerror or err}", EXIT_USAGE) from err


def _files(count: int) -> str:
    return f"{count} file" if count == 1 else f"{count} files"


def cmd_fmt(args: argparse.Namespace) -> int:
    lookup = lookup_of(args)
    code = EXIT_OK
    paths: list[str] = []
    for path in args.paths:
        if path == STDIN or not os.path.isdir(path):
            paths.append(path)
            continue
        if args.mode is None:
            break  # refused below
        try:
            below = profiles_below(path, lookup)
        except Failure as failure:
            code = max(code, failure.report())
            continue
        paths += below
    if args.mode is None:
        if len(args.paths) != 1 or len(paths) != 1:
            raise Failure(
                "profileparser: error: fmt: several files or a directory need --in-place, "
                "--check or --diff",
                EXIT_USAGE,
            )
        named = None if paths[0] == STDIN else paths[0]
        write_stdout(formatted_text(read_source(paths[0]), lookup(named)))
        return EXIT_OK
    if args.mode == "in-place" and STDIN in paths:
        raise Failure("profileparser: error: fmt: --in-place needs files, not -", EXIT_USAGE)

    changed = unchanged = failed = 0
    for path in paths:
        try:
            source = read_source(path)
            text = formatted_text(source, lookup(None if path == STDIN else path))
            if text == source.text:
                unchanged += 1
                continue
            if args.mode == "check":
                write_stdout(f"would reformat {source.name}\n")
            elif args.mode == "diff":
                write_stdout(unified_diff(source.name, source.text, text))
            else:
                write_formatted(path, source, text)
                if not args.quiet:
                    write_stdout(f"reformatted {source.name}\n")
            changed += 1
        except Failure as failure:
            reported = failure.report()
            # 1 says that a file would change; one that cannot be read or parsed is told apart.
            code = max(code, reported if args.mode == "in-place" else EXIT_USAGE)
            failed += 1
    if args.mode != "in-place" and changed:
        code = max(code, EXIT_PROBLEMS)
    if args.mode != "diff" and not args.quiet:
        done = "would be reformatted" if args.mode == "check" else "reformatted"
        kept = "already formatted" if args.mode == "check" else "left unchanged"
        parts = [f"{_files(changed)} {done}"] if changed else []
        parts += [f"{_files(unchanged)} {kept}"] if unchanged or not paths else []
        parts += [f"{_files(failed)} could not be formatted"] if failed else []
        write_stdout(", ".join(parts) + "\n")
    return code


def cmd_set(args: argparse.Namespace) -> int:
    if args.in_place and args.file == STDIN:
        raise Failure("profileparser: error: set: --in-place needs a file, not -", EXIT_USAGE)
    assignments = collect_assignments(args.assignments, args.string, args.kinds)
    source = read_source(args.file)
    profile = load(source)
    declared = profile.values()
    unknown = [value_id for value_id in assignments if value_id not in declared]
    if unknown:
        known = ", ".join(sorted(declared)) or "none"
        raise Failure(
            f"{source.name}: no value-ID {', '.join(unknown)} in this profile (declared: {known})",
            EXIT_USAGE,
        )
    values = new_values(source.name, assignments, declared)
    try:
        updated = profile.to_updated_source(values)
    except ValueError as err:  # a value the text cannot hold where it stands
        raise Failure(f"{source.name}: cannot write the value: {err}", EXIT_USAGE) from err
    except RuntimeError as err:
        raise Failure(f"{source.name}: {err}", EXIT_USAGE) from err
    try:
        result = Profile(updated)
    except ProfileError as err:
        raise Failure(
            f"{source.name}: the result would not parse, nothing written\n"
            + render_error(Source(source.name, updated), err),
            EXIT_PROBLEMS,
        ) from err
    typed = {
        value_id: (assignments[value_id].text, value)
        for value_id, value in values.items()
        if isinstance(value, (int, float)) and not isinstance(value, bool)
    }
    updated = as_typed(updated, result, typed)
    if not args.in_place:
        write_stdout(updated)
        return EXIT_OK
    try:
        write_atomically(args.file, updated, source)
    except OSError as err:
        raise Failure(f"{source.name}: cannot write: {err.strerror or err}", EXIT_USAGE) from err
    return EXIT_OK


def cmd_lsp(args: argparse.Namespace) -> int:
    try:
        from .lsp.server import serve
    except ImportError as err:
        raise Failure(
            f"profileparser: error: lsp needs {err.name or 'pygls'}: "
            "pip install 'profileparser[lsp]'",
            EXIT_USAGE,
        ) from err
    return serve()


EPILOG = (
    "Exit status: 0 when every file is clean, 1 when a profile has problems, "
    "2 for usage errors, files that cannot be read or written and standard output that "
    "cannot be written; a reader of standard output that goes away ends the command of "
    "SIGPIPE (141 in the shell). FILE may be - for standard input; only regular files are "
    "read (a FIFO or device named is refused, one below a directory skipped)."
)


SETTINGS_NOTE = (
    "Settings (ignore, per-file-ignores, allowed-references, exclude, line-length) come from "
    "the nearest directory, upward from each file, with a profileparser.toml or a "
    "pyproject.toml holding [tool.profileparser]. "
)


def add_settings_arguments(command: argparse.ArgumentParser) -> None:
    sources = command.add_mutually_exclusive_group()
    sources.add_argument(
        "--config",
        metavar="PATH",
        help="take the settings of every file from PATH (a pyproject.toml, or a file with "
        "the keys at the top) in place of the nearest pyproject.toml or profileparser.toml",
    )
    sources.add_argument(
        "--isolated", action="store_true", help="ignore every settings file"
    )


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="profileparser",
        description="Check, print and rewrite profiles.",
        epilog=EPILOG,
    )
    parser.add_argument("--version", action="version", version=f"profileparser {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    check = commands.add_parser(
        "check",
        help="parse and validate profiles, with warnings",
        description="Parse and validate each PATH (a file, - for standard input, or a "
        "directory: every *.profile file below it). Problems go to standard error in source "
        "order as FILE:LINE:COLUMN: what is wrong, with the source line, a caret under the "
        "column and, where it helps, a help: line; warnings are marked with their code. Each "
        "clean file is named on standard output as FILE: ok, unless --quiet. A comment "
        "'# profileparser: ignore[CODE, ...]' at the end of a line silences those warnings on "
        "that line, without codes every warning there.",
        epilog="Warning codes: "
        + "; ".join(f"{code}: {what}" for code, what in WARNING_CODES.items())
        + ". Exit status 1 when any error or warning remains. "
        + SETTINGS_NOTE
        + EPILOG,
    )
    check.add_argument("files", nargs="+", metavar="PATH")
    check.add_argument(
        "--allow-ref",
        action="append",
        default=[],
        metavar="NAME",
        help="accept NAME as a reference defined outside the profile, besides the settings' "
        "allowed-references (repeatable)",
    )
    check.add_argument(
        "--ignore",
        action="append",
        default=[],
        choices=sorted(WARNING_CODES),
        metavar="CODE",
        help="turn off the warning CODE, besides those the settings turn off (repeatable)",
    )
    check.add_argument(
        "--quiet", "-q", action="store_true", help="print problems only, no FILE: ok lines"
    )
    check.add_argument(
        "--output-format",
        choices=["text", *FORMATS],
        default="text",
        help="text (the default) as described above; or one report of every problem on "
        "standard output: json, an array of records with file, line, column, end_line, "
        "end_column, severity, code, message (the library's text for an error), hint, summary "
        "(the plain sentence) and related (line, column and note of another place, or null); "
        "github, workflow commands that "
        "annotate the files; sarif, SARIF 2.1.0 for code scanning; junit, JUnit XML with a "
        "test case per file; gitlab, a code quality report",
    )
    add_settings_arguments(check)
    check.set_defaults(run=cmd_check)

    json = commands.add_parser(
        "json",
        help="print the syntax tree as JSON",
        description="Print the syntax tree of FILE as JSON, with references and "
        "expressions computed from the declared values.",
        epilog=EPILOG,
    )
    json.add_argument("file", metavar="FILE")
    json_mode = json.add_mutually_exclusive_group()
    json_mode.add_argument(
        "--no-eval", action="store_true", help="keep references and expressions as written"
    )
    json_mode.add_argument(
        "--data",
        action="store_true",
        help="plain data: the evaluated tree with floats as JSON numbers (infinities and NaN "
        'stay the strings of the JSON tree, such as "inf"), as profileparser.loads gives it',
    )
    json.set_defaults(run=cmd_json)

    fmt = commands.add_parser(
        "fmt",
        help="format profiles",
        description="Lay out profiles in one style: four-space indentation, one item per "
        "line, objects (but the root), lists and dictionaries on one line when they were "
        "written so and fit in the line-length setting's columns (100 by default). Every "
        "comment, name, literal and expression is kept as written (an expression's next lines "
        "indented one level deeper); the lines from a comment '# fmt: off' to '# fmt: on' are "
        "left as they are. Each PATH is a file, - or a directory (every *.profile file below "
        "it). One file is printed formatted on standard output; several files or a directory "
        "need one of the modes.",
        epilog="--check and --diff exit with 1 when a file would change, and with 2 when one "
        "cannot be read or parsed. " + SETTINGS_NOTE + EPILOG,
    )
    fmt.add_argument("paths", nargs="+", metavar="PATH")
    modes = fmt.add_mutually_exclusive_group()
    modes.add_argument(
        "--in-place",
        dest="mode",
        action="store_const",
        const="in-place",
        help="write each file that changes back, atomically and only when the result parses",
    )
    modes.add_argument(
        "--check",
        dest="mode",
        action="store_const",
        const="check",
        help="write nothing; list the files that would change",
    )
    modes.add_argument(
        "--diff",
        dest="mode",
        action="store_const",
        const="diff",
        help="write nothing; print a unified diff for each file that would change",
    )
    fmt.add_argument(
        "--quiet",
        "-q",
        action="store_true",
        help="print problems and what --check or --diff reports only: no reformatted lines, "
        "no summary",
    )
    add_settings_arguments(fmt)
    fmt.set_defaults(run=cmd_fmt)

    set_ = commands.add_parser(
        "set",
        help="substitute declared values",
        description="Replace the values of declared Value objects, leaving every other "
        "byte of FILE as it was. VALUE takes the kind of what the Value holds: any text for "
        "a string, an integer or a float for a number (written as given), true or false for "
        "a boolean; --as gives another kind. The result goes to standard output, or back "
        "into FILE with --in-place, written to a temporary file and renamed, and only when "
        "it parses.",
        epilog="An ID that FILE does not declare, a VALUE that is not of the kind the Value "
        "holds (or the one --as gives), a Value holding a list, dictionary, object or "
        "reference without --as, a string holding a double quote, a line break or ${, and "
        "malformed assignments are usage errors (exit status 2); FILE is then left "
        "unchanged. " + EPILOG,
    )
    set_.add_argument("file", metavar="FILE")
    set_.add_argument("assignments", nargs="*", metavar="ID=VALUE")
    set_.add_argument(
        "--string",
        action="append",
        default=[],
        metavar="ID=VALUE",
        help="substitute VALUE as a string, whatever it looks like (repeatable)",
    )
    set_.add_argument(
        "--as",
        dest="kinds",
        action="append",
        default=[],
        metavar="ID=KIND",
        help=f"substitute the VALUE of ID as KIND ({', '.join(KINDS)}), whatever the Value "
        "holds (repeatable)",
    )
    set_.add_argument("--in-place", action="store_true", help="write the result back to FILE")
    set_.set_defaults(run=cmd_set)

    lsp = commands.add_parser(
        "lsp",
        help="run the language server",
        description="Serve an editor over the Language Server Protocol on standard input "
        "and output: diagnostics, outline, definitions, references, rename, hover, inlay "
        "hints, completion, formatting, semantic tokens, folding, selection ranges, links "
        "to included files and quick fixes for *.profile files. Needs "
        "pip install 'profileparser[lsp]'. Exit status: 0 after shutdown and exit, 1 when "
        "the editor exits or closes the input without shutdown.",
    )
    lsp.add_argument("--stdio", action="store_true", help="accepted for editors that pass it")
    lsp.set_defaults(run=cmd_lsp)
    return parser


def parse_arguments(argv: Sequence[str] | None) -> argparse.Namespace:
    """The command line parsed. The text of --help and --version is written as all other
    output is, so that a failure to write it is not lost."""
    shown = io.StringIO()
    try:
        with contextlib.redirect_stdout(shown):
            parser = build_parser()
            args, extra = parser.parse_known_args(argv)
            # argparse takes the positionals of `set` in one run: ID=VALUE after an option
            # comes back here.
            if args.command == "set" and not any(e.startswith("-") for e in extra):
                args.assignments += extra
            elif extra:
                parser.error(f"unrecognized arguments: {' '.join(extra)}")
            return args
    except SystemExit:
        if shown.getvalue():
            write_stdout(shown.getvalue())
        raise


def main(argv: Sequence[str] | None = None) -> int:
    if sys.stderr is None:  # closed: print() would send messages to standard output instead
        sys.stderr = open(os.devnull, "w")  # for the life of the process
    try:
        args = parse_arguments(argv)
        code: int = args.run(args)
        return code
    except OutputFailure as failure:
        return failure.end()
    except Failure as failure:
        print(failure.message, file=sys.stderr)
        return failure.code
    except SettingsError as err:
        print(err, file=sys.stderr)
        return EXIT_USAGE
    except OSError as err:
        # Every file a command reads or writes turns its errors into a Failure naming that
        # file: what is left comes from a print() of the command to standard output.
        return OutputFailure(err).end()


def _silence_stdout() -> None:
    """Sends what is left in standard output's buffer, and anything later, nowhere: the output
    already failed, and the flush at exit would only fail again, with a traceback."""
    if sys.stdout is None:
        return
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)
