"""Prints what diagnose() costs beside the parse and validation it runs anyway, on the
deterministic benchmark profile (about 1 MB, or SIZE bytes; or a profile FILE).

Usage: python bench/diagnose_bench.py [SIZE_BYTES | FILE] [--rounds N]
"""

from __future__ import annotations

import argparse
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

import profileparser

HERE = Path(__file__).resolve().parent


def best_of(rounds: int, *works: Callable[[], object]) -> list[float]:
    """The fastest of `rounds` runs of each, in seconds, taking turns so that a busy spell of
    the machine falls on all of them."""
    best = [float("inf")] * len(works)
    for _ in range(rounds):
        for i, work in enumerate(works):
            start = time.perf_counter()
            work()
            best[i] = min(best[i], time.perf_counter() - start)
    return best


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("input", nargs="?", default="1000000", help="SIZE_BYTES or FILE")
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    if args.input.isdigit():
        generator = HERE / "make_profile.py"
        done = subprocess.run(
            [sys.executable, str(generator), args.input], capture_output=True, check=True
        )
        source, name = done.stdout.decode("utf-8"), f"make_profile.py {args.input}"
    else:
        source, name = Path(args.input).read_text(encoding="utf-8"), args.input

    def parse_and_validate() -> None:
        profileparser.validate(profileparser.Profile(source))

    found = profileparser.diagnose(source)
    baseline, diagnosed = best_of(
        args.rounds, parse_and_validate, lambda: profileparser.diagnose(source)
    )
    megabytes = len(source.encode("utf-8")) / 1e6
    print(f"profile: {name}, {megabytes:.2f} MB, {len(found)} diagnostics")
    print(f"parse + validate:  {baseline * 1e3:8.1f} ms  ({megabytes / baseline:6.1f} MB/s)")
    print(f"diagnose:          {diagnosed * 1e3:8.1f} ms  ({megabytes / diagnosed:6.1f} MB/s)")
    print(f"ratio:             {diagnosed / baseline:8.2f}x  (best of {args.rounds} each)")


if __name__ == "__main__":
    main()
