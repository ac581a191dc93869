"""How the command-line tool writes: files rewritten in place under races, signals, full disks
and attributes worth keeping, and standard output that cannot be written."""

from __future__ import annotations

import errno
import json
import os
import signal
import stat
import struct
import subprocess
import sys
import textwrap
from collections.abc import Callable, Iterator
from pathlib import Path

import pytest

from profileparser import cli

# Not laid out as fmt lays it out (the blanks after `rate:`): fmt has a diff to write.
GOOD = """Machine m1 {
    Value speed { value: 10 }
    Value label { value: "slow" }
    rate:   speed * 2
}
"""
UPDATED = GOOD.replace("10", "20")

ROOT = os.geteuid() == 0


def listing(directory: Path) -> list[str]:
    return sorted(p.name for p in directory.iterdir())


@pytest.fixture(params=["unnamed", "named"])
def temporary_kind(request: pytest.FixtureRequest, monkeypatch: pytest.MonkeyPatch) -> str:
    """Runs a test with the unnamed temporary file, and again as on a file system without it."""
    if request.param == "named":
        real_open = os.open

        def no_tmpfile(path: str, flags: int, *args: object, **kwargs: object) -> int:
            if flags & os.O_TMPFILE == os.O_TMPFILE:
                raise OSError(errno.EOPNOTSUPP, "Operation not supported")
            return real_open(path, flags, *args, **kwargs)  # type: ignore[arg-type]

        monkeypatch.setattr(os, "open", no_tmpfile)
    return str(request.param)


@pytest.fixture
def profile_file(tmp_path: Path) -> Path:
    path = tmp_path / "m.profile"
    path.write_text(GOOD)
    return path


def set_in_place(path: Path, *assignments: str) -> int:
    return cli.main(["set", "--in-place", str(path), *(assignments or ("speed=20",))])


# --- the file changed between the read and the rename ----------------------------------------


def swap_for_symlink(path: Path) -> None:
    """The attack: the file becomes a link to a file its owner may not write."""
    victim = path.parent / "victim"
    victim.write_text("secret\n")
    path.unlink()
    path.symlink_to(victim)


def edit(path: Path) -> None:
    with path.open("a") as f:
        f.write("// another editor's line\n")


def rename_another_file_over(path: Path) -> None:
    other = path.parent / "other"
    other.write_text(GOOD)
    other.replace(path)


def touch(path: Path) -> None:
    os.utime(path, ns=(0, 0))


@pytest.mark.parametrize(
    "change", [swap_for_symlink, edit, rename_another_file_over, touch], ids=lambda f: f.__name__
)
def test_a_file_changed_during_the_rewrite_is_left_alone(
    change: Callable[[Path], None],
    profile_file: Path,
    temporary_kind: str,
    monkeypatch: pytest.MonkeyPatch,
    capsys: pytest.CaptureFixture[str],
) -> None:
    monkeypatch.setattr(cli, "before_replace", lambda: change(profile_file))
    assert set_in_place(profile_file) == 2
    assert "changed since it was read; nothing written" in capsys.readouterr().err
    victim = profile_file.parent / "victim"
    if victim.exists():
        assert victim.read_text() == "secret\n" and profile_file.is_symlink()
    else:
        assert UPDATED not in profile_file.read_text()
        assert GOOD in profile_file.read_text()
    assert set(listing(profile_file.parent)) <= {"m.profile", "victim"}


def test_a_file_changed_before_the_rewrite_starts_is_left_alone(
    profile_file: Path, monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str]
) -> None:
    real_read = cli.read_source

    def read_then_swap(path: str) -> cli.Source:
        source = real_read(path)
        swap_for_symlink(profile_file)
        return source

    monkeypatch.setattr(cli, "read_source", read_then_swap)
    assert set_in_place(profile_file) == 2
    assert "changed since it was read" in capsys.readouterr().err
    assert (profile_file.parent / "victim").read_text() == "secret\n"


def test_rewrites_leave_only_the_file(profile_file: Path, temporary_kind: str) -> None:
    assert set_in_place(profile_file) == 0
    assert profile_file.read_text() == UPDATED
    assert listing(profile_file.parent) == ["m.profile"]


# --- attributes of the file -------------------------------------------------------------------


@pytest.mark.parametrize(
    "mode, owner",
    [
        (0o640, None),
        (0o4755, None),  # setuid
        (0o2750, None),  # setgid
        (0o1644, None),  # sticky
        (0o6711, None),
        (0o4755, (1234, 2345)),  # another owner: the change of owner must not clear setuid
        (0o2750, (1234, 2345)),
    ],
)
def test_owner_group_and_every_mode_bit_are_kept(
    mode: int, owner: tuple[int, int] | None, profile_file: Path, temporary_kind: str
) -> None:
    if owner is not None:
        if not ROOT:
            pytest.skip("only root may give a file to another owner")
        os.chown(profile_file, *owner)
    os.chmod(profile_file, mode)
    before = profile_file.stat()
    assert set_in_place(profile_file) == 0
    after = profile_file.stat()
    assert profile_file.read_text() == UPDATED
    assert stat.S_IMODE(after.st_mode) == mode
    assert (after.st_uid, after.st_gid) == (before.st_uid, before.st_gid)


def acl_bytes(entries: list[tuple[int, int, int]]) -> bytes:
    """The value of system.posix_acl_access: a version, then (tag, permissions, id) entries."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


USER_OBJ, USER, GROUP_OBJ, MASK, OTHER = 0x01, 0x02, 0x04, 0x10, 0x20
NO_ID = 0xFFFFFFFF


def test_extended_attributes_and_acls_are_kept(profile_file: Path, temporary_kind: str) -> None:
    acl = acl_bytes(
        [(USER_OBJ, 6, NO_ID), (USER, 4, 4321), (GROUP_OBJ, 4, NO_ID), (MASK, 4, NO_ID),
         (OTHER, 0, NO_ID)]
    )  # fmt: skip
    try:
        os.setxattr(profile_file, "user.origin", b"bench 7")
        os.setxattr(profile_file, "system.posix_acl_access", acl)
    except OSError as err:
        if err.errno in (errno.ENOTSUP, errno.EOPNOTSUPP):
            pytest.skip("the file system holds no extended attributes or ACLs")
        raise
    mode = stat.S_IMODE(profile_file.stat().st_mode)
    assert set_in_place(profile_file) == 0
    assert profile_file.read_text() == UPDATED
    assert os.getxattr(profile_file, "user.origin") == b"bench 7"
    assert os.getxattr(profile_file, "system.posix_acl_access") == acl
    assert stat.S_IMODE(profile_file.stat().st_mode) == mode


# --- a full file system -----------------------------------------------------------------------


@pytest.fixture
def small_tmpfs(tmp_path: Path) -> Iterator[Path]:
    if not ROOT:
        pytest.skip("mounting a file system needs root")
    mount = tmp_path / "small"
    mount.mkdir()
    done = subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", str(mount)], capture_output=True
    )
    if done.returncode != 0:
        pytest.skip(f"cannot mount a tmpfs here: {done.stderr.decode().strip()}")
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def test_a_full_file_system_leaves_the_file_and_no_temporary(
    small_tmpfs: Path, temporary_kind: str, capsys: pytest.CaptureFixture[str]
) -> None:
    path = small_tmpfs / "m.profile"
    path.write_text(GOOD)
    filler = small_tmpfs / "filler"
    with filler.open("wb", buffering=0) as f, pytest.raises(OSError):
        while True:  # until the file system is full
            f.write(b"x" * 4096)
            f.flush()
    big = "x" * 8192
    assert set_in_place(path, f"label={big}") == 2
    assert "No space left on device" in capsys.readouterr().err
    assert path.read_text() == GOOD
    assert listing(small_tmpfs) == ["filler", "m.profile"]


# --- a signal during the rewrite --------------------------------------------------------------


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
@pytest.mark.parametrize("named", [False, True], ids=["unnamed", "named"])
def test_a_signal_before_the_rename_leaves_the_file_and_no_temporary(
    signum: signal.Signals, named: bool, profile_file: Path
) -> None:
    code = textwrap.dedent(
        f"""
        import errno, os, signal, sys
        from profileparser import cli
        if {named}:
            real_open = os.open
            def no_tmpfile(path, flags, *args, **kwargs):
                if flags & os.O_TMPFILE == os.O_TMPFILE:
                    raise OSError(errno.EOPNOTSUPP, "Operation not supported")
                return real_open(path, flags, *args, **kwargs)
            os.open = no_tmpfile
        cli.before_replace = lambda: os.kill(os.getpid(), {int(signum)})
        sys.exit(cli.main(["set", "--in-place", sys.argv[1], "speed=20"]))
        """
    )
    done = subprocess.run([sys.executable, "-c", code, str(profile_file)], capture_output=True)
    assert done.returncode == -signum, done.stderr
    assert profile_file.read_text() == GOOD
    assert listing(profile_file.parent) == ["m.profile"]


# --- standard output that cannot be written ---------------------------------------------------

NO_SPACE = "profileparser: cannot write to standard output: No space left on device\n"
CLOSED = "profileparser: cannot write to standard output: Bad file descriptor\n"


def run_into(stdout: int, *args: str | os.PathLike[str]) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run(
        [sys.executable, "-m", "profileparser", *map(str, args)],
        stdin=subprocess.DEVNULL,
        stdout=stdout,
        stderr=subprocess.PIPE,
        timeout=60,
    )


def into_full(*args: str | os.PathLike[str]) -> subprocess.CompletedProcess[bytes]:
    with open("/dev/full", "wb") as full:
        return run_into(full.fileno(), *args)


def into_closed(*args: str | os.PathLike[str]) -> subprocess.CompletedProcess[bytes]:
    """Standard output closed, as `>&-` leaves it."""
    command = [sys.executable, "-m", "profileparser", *map(str, args)]
    return subprocess.run(
        ["sh", "-c", 'exec "$@" >&-', "sh", *command],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=60,
    )


def into_pipe_without_reader(*args: str | os.PathLike[str]) -> subprocess.CompletedProcess[bytes]:
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        return run_into(write_end, *args)
    finally:
        os.close(write_end)


# A reader that has gone ends the command quietly of SIGPIPE, as it ends the other commands of
# a pipeline; the shell shows 128 + 13.
SINKS = {
    "full": (into_full, 2, NO_SPACE),
    "closed": (into_closed, 2, CLOSED),
    "reader gone": (into_pipe_without_reader, -signal.SIGPIPE, ""),
}


@pytest.mark.parametrize(
    "command",
    [
        ["json", "FILE"],
        ["json", "--no-eval", "FILE"],
        ["fmt", "FILE"],
        ["fmt", "--check", "FILE"],
        ["fmt", "--diff", "FILE"],
        ["fmt", "--in-place", "FILE"],
        ["set", "FILE", "speed=1"],
        ["check", "FILE"],
        ["check", "--output-format", "json", "FILE"],
        ["--version"],
        ["check", "--help"],
    ],
    ids=" ".join,
)
@pytest.mark.parametrize("sink", SINKS)
def test_output_that_cannot_be_written_never_exits_0_or_1(
    command: list[str], sink: str, profile_file: Path
) -> None:
    run, code, err = SINKS[sink]
    done = run(*[profile_file if a == "FILE" else a for a in command])
    assert (done.returncode, done.stderr.decode()) == (code, err)


@pytest.mark.parametrize("sink", SINKS)
def test_a_command_with_nothing_to_write_does_not_fail(sink: str, profile_file: Path) -> None:
    run, _, _ = SINKS[sink]
    done = run("check", "--quiet", profile_file)
    assert (done.returncode, done.stderr) == (0, b"")


def test_messages_never_go_to_standard_output(tmp_path: Path) -> None:
    # With standard error closed, the problems and notes are lost, not mixed into the output.
    (tmp_path / "x.profile").write_text("M m { x: nope }\n")
    os.mkfifo(tmp_path / "fifo.profile")
    command = [sys.executable, "-m", "profileparser", "check", "--output-format", "json"]
    done = subprocess.run(
        ["sh", "-c", 'exec "$@" 2>&-', "sh", *command, str(tmp_path)],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=60,
    )
    assert done.returncode == 1
    assert [r["message"] for r in json.loads(done.stdout)] == ["Unresolved reference: nope"]


@pytest.fixture
def long_profile(tmp_path: Path) -> Path:
    """A profile whose JSON and formatted text are larger than a pipe's buffer and the small
    file system."""
    path = tmp_path / "long.profile"
    path.write_text("M m {\n    xs: [" + ", ".join(map(str, range(20_000))) + "]\n}\n")
    return path


@pytest.mark.parametrize("command", [["json"], ["fmt"]], ids=" ".join)
def test_output_cut_short_by_a_full_file_system_exits_2(
    command: list[str], long_profile: Path, small_tmpfs: Path
) -> None:
    # The first write is cut short where the file system fills up; the rest fails.
    out = small_tmpfs / "out"
    with out.open("wb") as sink:
        done = run_into(sink.fileno(), *command, long_profile)
    assert (done.returncode, done.stderr.decode()) == (2, NO_SPACE)
    assert 0 < out.stat().st_size < len(run_into(subprocess.PIPE, *command, long_profile).stdout)


@pytest.mark.parametrize("command", [["json"], ["fmt"]], ids=" ".join)
def test_output_cut_short_by_a_reader_that_leaves_ends_of_sigpipe(
    command: list[str], long_profile: Path
) -> None:
    # As in `profileparser json big.profile | head -c 10`.
    with subprocess.Popen(
        [sys.executable, "-m", "profileparser", *command, str(long_profile)],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    ) as process:
        assert process.stdout is not None and process.stderr is not None
        assert len(process.stdout.read(10)) == 10
        process.stdout.close()
        assert process.wait(timeout=60) == -signal.SIGPIPE
        assert process.stderr.read() == b""
