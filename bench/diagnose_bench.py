"""Prints what diagnose() costs beside the parse and validation it runs anyway, and beside the
native checks it calls: on the deterministic benchmark profile (about 1 MB, or SIZE bytes; or
a profile FILE), and on profiles made of one mistake repeated, which cost the square of their
size when the help on each problem searched the whole profile again.

Usage: python bench/diagnose_bench.py [SIZE_BYTES | FILE] [--rounds N] [--no-shapes]

The shapes, each at about 15 KB and 32 KB: "unknown names", objects and as many attributes
naming nothing, the names as long as the ids; "unknown anagrams", the same with each name
the letters of an id (the search for a suggestion at its slowest); "repeated id", one object
id declared again and again. The profile is also measured with one suppression comment added,
which makes diagnose read the syntax tree.
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

import profileparser
from profileparser import _tools

HERE = Path(__file__).resolve().parent


def best_of(rounds: int, *works: Callable[[], object]) -> list[float]:
    """The fastest of `rounds` runs of each, in seconds of this process's CPU time (on a
    machine shared with other work, the time on the clock is mostly waiting), taking turns
    so that a busy spell of the machine falls on all of them."""
    best = [float("inf")] * len(works)
    for _ in range(rounds):
        for i, work in enumerate(works):
            start = time.process_time()
            work()
            best[i] = min(best[i], time.process_time() - start)
    return best


def unknown_names(size: int, ident: str, name: str) -> str:
    """Objects and as many attributes naming nothing, about `size` bytes: the ids and the
    names the formats `ident` and `name` of a count."""
    lines: list[tuple[str, str]] = []
    i, total = 0, 8
    while total < size:
        pair = (f"    Obj {ident.format(i)} {{ }}\n", f"    a{i:04}: {name.format(i)}\n")
        lines.append(pair)
        total += len(pair[0]) + len(pair[1])
        i += 1
    return "M m {\n" + "".join(o for o, _ in lines) + "".join(a for _, a in lines) + "}\n"


#: (name, ident, name) of the shapes of unknown names: names as long as the ids, and names
#: made of the letters of an id, which no cheap bound rules out (the search at its slowest).
UNKNOWN = [
    ("unknown names", "o{:03}", "u{:03}"),
    ("unknown anagrams", "v{:04}_abcdefgh", "v{:04}_hgfedcba"),
]


def repeated_id(size: int) -> str:
    """One object id declared again and again, about `size` bytes."""
    line = "    Thing same { }\n"
    return "M m {\n" + line * ((size - 8) // len(line)) + "}\n"


def parse(source: str) -> None:
    try:
        profileparser.Profile(source)
    except profileparser.ProfileError:
        pass


def parse_and_validate(source: str) -> None:
    try:
        profileparser.validate(profileparser.Profile(source))
    except profileparser.ProfileError:
        pass


def native_check(source: str) -> None:
    """The native warnings, which diagnose() asks for once the profile parses."""
    try:
        _tools.check(profileparser.Profile(source))
    except profileparser.ProfileError:
        pass


def measure(name: str, source: str, rounds: int) -> None:
    found = profileparser.diagnose(source)
    parsed, baseline, checked, diagnosed = best_of(
        rounds,
        lambda: parse(source),
        lambda: parse_and_validate(source),
        lambda: native_check(source),
        lambda: profileparser.diagnose(source),
    )
    kilobytes = len(source.encode("utf-8")) / 1e3
    print(
        f"{name:<24} {kilobytes:8.1f} KB {len(found):6} {parsed * 1e3:10.2f} ms"
        f" {baseline * 1e3:10.2f} ms"
        f" {checked * 1e3:10.2f} ms {diagnosed * 1e3:10.2f} ms {diagnosed / baseline:7.2f}x"
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", nargs="?", default="1000000", help="SIZE_BYTES or FILE")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--no-shapes", action="store_true", help="only the profile")
    args = parser.parse_args()
    if args.input.isdigit():
        generator = HERE / "make_profile.py"
        done = subprocess.run(
            [sys.executable, str(generator), args.input], capture_output=True, check=True
        )
        source, name = done.stdout.decode("utf-8"), f"make_profile.py {args.input}"
    else:
        source, name = Path(args.input).read_text(encoding="utf-8"), Path(args.input).name

    print(f"CPU time, best of {args.rounds} each; ratio: diagnose / (parse + validate)")
    print(
        f"{'profile':<24} {'size':>11} {'found':>6} {'parse':>13} {'parse+valid':>13}"
        f" {'parse+check':>13} {'diagnose':>13} {'ratio':>8}"
    )
    measure(name, source, args.rounds)
    # One suppression comment anywhere costs the syntax tree that suppressions are read from.
    first_line = source.index("\n")
    suppressed = source[:first_line] + "  # profileparser: ignore" + source[first_line:]
    measure("... with a suppression", suppressed, args.rounds)
    if not args.no_shapes:
        for size in (15_000, 32_000):
            for shape, ident, name in UNKNOWN:
                measure(f"{shape} {size // 1000} KB", unknown_names(size, ident, name), args.rounds)
            measure(f"repeated id {size // 1000} KB", repeated_id(size), args.rounds)


if __name__ == "__main__":
    main()
