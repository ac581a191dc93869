"""profileparser.loads beside what it replaces: parse() then to_json_ast(True).

    python3 bench/make_profile.py 1000000 > /tmp/ref.profile
    .venv/bin/python bench/loads_bench.py /tmp/ref.profile [--passes 25]

Each operation runs in turns with the others; the best CPU time of the process counts (the
machine is shared, so wall time says more about the neighbours than about the code), and a
result is released outside the timing, as json.loads's would be.
"""

from __future__ import annotations

import argparse
import json
import time
from pathlib import Path
from typing import Any, Callable

import _profileparser

import profileparser


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("profile", type=Path)
    parser.add_argument("--passes", type=int, default=25)
    args = parser.parse_args()
    text = args.profile.read_text(encoding="utf-8")
    evaluated = _profileparser.parse(text).to_json_ast(True)
    ops: dict[str, Callable[[], Any]] = {
        "parse()": lambda: _profileparser.parse(text),
        "parse() + to_json_ast(True)": lambda: _profileparser.parse(text).to_json_ast(True),
        "loads()": lambda: profileparser.loads(text),
        "json.loads(to_json_ast(True) text)": lambda: json.loads(evaluated),
    }
    best = dict.fromkeys(ops, float("inf"))
    for _ in range(args.passes):
        for name, run in ops.items():
            start = time.process_time()
            result = run()
            best[name] = min(best[name], time.process_time() - start)
            del result
    print(f"{args.profile}: {len(text.encode()):,} bytes, best of {args.passes} passes, CPU time")
    for name, seconds in best.items():
        print(f"  {name:<36} {seconds * 1e3:8.1f} ms")
    ratio = best["loads()"] / best["parse() + to_json_ast(True)"]
    print(f"  loads() / (parse() + to_json_ast(True)): {ratio:.2f}")


if __name__ == "__main__":
    main()
