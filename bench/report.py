"""Benchmark report: the profile parser and writers beside the standard peer formats.

One deterministic data set of nested records is written as a profile, as JSON, as TOML and as
YAML, at sizes from 100 KB to 50 MB (measured on the profile text). For each size the report
measures, each in a fresh interpreter so that peak memory is its own:

    parse()                     _profileparser.parse on the profile text
    parse() + walk              the same, then every property of every node read from Python
    parse() + to_json_ast(True) the same, then the evaluated JSON
    loads()                     profileparser.loads: the evaluated profile as Python data
    json.loads                  on the JSON text (compact: no blanks between items)
    orjson.loads                the same, with orjson (skipped when missing)
    msgspec.json.decode         the same, with msgspec (skipped when missing)
    tomllib.loads               on the TOML text
    yaml CSafeLoader            PyYAML's C loader on the YAML text (skipped when missing)
    to_json_ast(False)          our JSON writer, on the parsed profile
    to_source()                 our profile printer, on the parsed profile
    json.dumps, json.dumps(indent=4)   on the data json.loads gave

Every measurement runs in as many passes as --passes asks (by default 3 up to 1 MB, 1 above),
the passes taking turns with the other operations so that a burst of load on a shared machine
spoils one pass rather than every figure of one operation; the best time counts. The report
prints throughput (MB of input text per second for readers, MB of output per second for
writers), peak memory above the baseline of the interpreter with its input loaded, the time
relative to json.loads (readers) or json.dumps (writers), for readers also relative to
orjson.loads when it is installed, and how each scales with size. With
matplotlib installed it also writes scaling.png into the output folder.

    .venv/bin/python bench/report.py            # full report, 100 KB to 50 MB
    .venv/bin/python bench/report.py --quick    # 100 KB and 1 MB only
    .venv/bin/python bench/report.py --quick --passes 5 --ops "parse(),json.loads"
"""

from __future__ import annotations

import argparse
import json
import math
import os
import random
import resource
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Callable

ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = ROOT / "build" / "bench-report"
FULL_SIZES = [100_000, 1_000_000, 10_000_000, 50_000_000]
QUICK_SIZES = [100_000, 1_000_000]
GENERATOR_VERSION = 2  # bump when the generated data changes, so cached files are rebuilt

READERS = ["parse()", "parse() + walk", "parse() + to_json_ast(True)", "loads()", "json.loads",
           "orjson.loads", "msgspec.json.decode", "tomllib.loads", "yaml CSafeLoader"]
WRITERS = ["to_json_ast(False)", "to_source()", "json.dumps", "json.dumps(indent=4)"]
READER_INPUT = {
    "parse()": "profile",
    "parse() + walk": "profile",
    "parse() + to_json_ast(True)": "profile",
    "loads()": "profile",
    "json.loads": "json",
    "orjson.loads": "json",
    "msgspec.json.decode": "json",
    "tomllib.loads": "toml",
    "yaml CSafeLoader": "yaml",
}
BASELINE = {**{op: "json.loads" for op in READERS}, **{op: "json.dumps" for op in WRITERS}}

# ----------------------------------------------------------------------------------------------
# The data: a list of nested records with numbers, strings, lists and dictionaries.

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta", "kappa", "lambda",
         "sigma", "omega", "café", "naïve", "über", "东京", "grüße"]


def make_record(rng: random.Random, i: int) -> dict[str, Any]:
    def word() -> str:
        return rng.choice(WORDS)

    return {
        "id": i,
        "name": f"{word()} {word()} {i}",
        "weight": round(rng.uniform(-1000, 1000), 3),
        "count": rng.randint(-10**6, 10**6),
        "active": rng.random() < 0.5,
        "tags": [word() for _ in range(rng.randint(1, 5))],
        "scores": [round(rng.uniform(0, 100), 2) for _ in range(rng.randint(0, 6))],
        "limits": {"low": rng.randint(0, 100), "high": rng.randint(100, 10_000),
                   "unit": word()},
        "part": {"size": rng.randint(1, 64), "label": f"{word()}-{i}",
                 "dims": [rng.randint(1, 500) for _ in range(3)],
                 "quality": {"grade": word(), "ratio": round(rng.random(), 4)}},
    }


def float_text(x: float) -> str:
    return repr(float(x))


def profile_scalar(v: Any) -> str:
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, (int, float)):
        return str(v) if isinstance(v, int) else float_text(v)
    if isinstance(v, str):
        return '"' + v + '"'
    if isinstance(v, list):
        return "[" + ", ".join(profile_scalar(x) for x in v) + "]"
    if isinstance(v, dict):
        return "{" + ", ".join(f"{k}: {profile_scalar(x)}" for k, x in v.items()) + "}"
    raise TypeError(v)


def profile_record(r: dict[str, Any]) -> str:
    # The record is an object with an id; its part a nested object; its limits a dictionary.
    lines = [f"    Record r{r['id']} {{", f"        # record {r['id']}"]
    part = r["part"]
    lines.append("        Part {")
    for k, v in part.items():
        lines.append(f"            {k}: {profile_scalar(v)}")
    lines.append("        }")
    for k, v in r.items():
        if k != "part":
            lines.append(f"        {k}: {profile_scalar(v)}")
    lines.append("    }")
    return "\n".join(lines) + "\n"


def flow_value(v: Any, pair: str, braces: tuple[str, str]) -> str:
    """A value in the inline notation TOML and YAML share: `pair` joins a key and its value,
    `braces` enclose a table."""
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return float_text(v)
    if isinstance(v, str):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, list):
        return "[" + ", ".join(flow_value(x, pair, braces) for x in v) + "]"
    if isinstance(v, dict):
        items = ", ".join(f"{k}{pair}{flow_value(x, pair, braces)}" for k, x in v.items())
        return braces[0] + items + braces[1]
    raise TypeError(v)


def toml_value(v: Any) -> str:
    return flow_value(v, " = ", ("{ ", " }"))


def toml_record(r: dict[str, Any]) -> str:
    lines = ["[[records]]"]
    for k, v in r.items():
        if k != "part":
            lines.append(f"{k} = {toml_value(v)}")
    lines.append("[records.part]")
    for k, v in r["part"].items():
        lines.append(f"{k} = {toml_value(v)}")
    return "\n".join(lines) + "\n\n"


def yaml_flow(v: Any) -> str:
    return flow_value(v, ": ", ("{", "}"))


def yaml_record(r: dict[str, Any]) -> str:
    # Block style for the record and its part, flow style for the small lists and mappings.
    lines = []
    first = True
    for k, v in r.items():
        lead = "- " if first else "  "
        first = False
        if k == "part":
            lines.append(f"{lead}part:")
            for pk, pv in v.items():
                lines.append(f"    {pk}: {yaml_flow(pv)}")
        else:
            lines.append(f"{lead}{k}: {yaml_flow(v)}")
    return "\n".join(lines) + "\n"


def generate(profile_bytes: int) -> dict[str, str]:
    """The same records as profile, JSON, TOML and YAML text; the profile is about
    `profile_bytes` long."""
    rng = random.Random(20240601)
    records: list[dict[str, Any]] = []
    profile_parts = ["Dataset data {\n    # generated benchmark records\n"]
    size = len(profile_parts[0])
    while size < profile_bytes:
        r = make_record(rng, len(records))
        records.append(r)
        text = profile_record(r)
        profile_parts.append(text)
        size += len(text.encode())
    profile_parts.append("}\n")
    return {
        "profile": "".join(profile_parts),
        "json": json.dumps({"records": records}, ensure_ascii=False, separators=(",", ":")),
        "toml": "".join(toml_record(r) for r in records),
        "yaml": "records:\n" + "".join(yaml_record(r) for r in records),
    }


def data_files(out: Path, size: int) -> dict[str, Path]:
    folder = out / "data"
    folder.mkdir(parents=True, exist_ok=True)
    ext = {"profile": "profile", "json": "json", "toml": "toml", "yaml": "yaml"}
    paths = {fmt: folder / f"v{GENERATOR_VERSION}-{size}.{e}" for fmt, e in ext.items()}
    if not all(p.exists() for p in paths.values()):
        texts = generate(size)
        for fmt, p in paths.items():
            p.write_text(texts[fmt], encoding="utf-8")
    return paths


def check_same_data(paths: dict[str, Path]) -> None:
    """The four texts must hold the same records, or the comparison means nothing."""
    import tomllib

    import _profileparser

    from_json = json.loads(paths["json"].read_text(encoding="utf-8"))["records"]
    from_toml = tomllib.loads(paths["toml"].read_text(encoding="utf-8"))["records"]
    if from_toml != from_json:
        raise SystemExit("TOML text does not hold the JSON records")
    try:
        import yaml

        loader = getattr(yaml, "CSafeLoader", yaml.SafeLoader)
        from_yaml = yaml.load(paths["yaml"].read_text(encoding="utf-8"), Loader=loader)["records"]
        if from_yaml != from_json:
            raise SystemExit("YAML text does not hold the JSON records")
    except ImportError:
        pass
    root = _profileparser.parse(paths["profile"].read_text(encoding="utf-8")).root()
    if len(root.children) != len(from_json):
        raise SystemExit("profile text does not hold the JSON records")
    for obj, rec in zip(root.children, from_json):
        attrs = {a.name: a.value for a in obj.attributes}
        if (obj.id != f"r{rec['id']}" or attrs["name"] != rec["name"]
                or attrs["weight"] != rec["weight"] or attrs["count"] != rec["count"]
                or attrs["active"] is not rec["active"]
                or [x for x in attrs["tags"].items] != rec["tags"]
                or {kv.key: kv.value for kv in attrs["limits"].items} != rec["limits"]
                or {a.name for a in obj.children[0].attributes} != set(rec["part"])):
            raise SystemExit(f"profile record {obj.id} differs from the JSON record")


# ----------------------------------------------------------------------------------------------
# One measurement, in a child interpreter.

def parse_and_walk(text: str) -> Any:
    """The profile is returned so that, as with the other readers, its release is not timed;
    the node objects of the walk are released while it runs."""
    import _profileparser
    from tree_walk import walk

    profile = _profileparser.parse(text)
    walk(profile.root())
    return profile


def peak_rss_bytes() -> int:
    """Peak resident set size of this process since the last reset_peak()."""
    try:
        with open("/proc/self/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def reset_peak() -> bool:
    """Restarts the peak counter at the current size (Linux); False where that is impossible,
    and the peak then counts from the start of the process."""
    try:
        with open("/proc/self/clear_refs", "w", encoding="ascii") as f:
            f.write("5")
        return True
    except OSError:
        return False


def child(op: str, paths: dict[str, str], repeats: int) -> None:
    import _profileparser

    text = Path(paths[READER_INPUT.get(op, "profile" if op.startswith("to_") else "json")]
                ).read_text(encoding="utf-8")
    run: Callable[[], Any]
    if op == "parse()":
        run = lambda: _profileparser.parse(text)  # noqa: E731
    elif op == "parse() + walk":
        run = lambda: parse_and_walk(text)  # noqa: E731
    elif op == "parse() + to_json_ast(True)":
        run = lambda: _profileparser.parse(text).to_json_ast(True)  # noqa: E731
    elif op == "loads()":
        import profileparser

        run = lambda: profileparser.loads(text)  # noqa: E731
    elif op == "json.loads":
        run = lambda: json.loads(text)  # noqa: E731
    elif op == "orjson.loads":
        import orjson

        run = lambda: orjson.loads(text)  # noqa: E731
    elif op == "msgspec.json.decode":
        import msgspec

        run = lambda: msgspec.json.decode(text)  # noqa: E731
    elif op == "tomllib.loads":
        import tomllib

        run = lambda: tomllib.loads(text)  # noqa: E731
    elif op == "yaml CSafeLoader":
        import yaml

        run = lambda: yaml.load(text, Loader=yaml.CSafeLoader)  # noqa: E731
    elif op in ("to_json_ast(False)", "to_source()"):
        profile = _profileparser.parse(text)
        del text
        run = ((lambda: profile.to_json_ast(False)) if op == "to_json_ast(False)"
               else (lambda: profile.to_source()))
    elif op in ("json.dumps", "json.dumps(indent=4)"):
        data = json.loads(text)
        del text
        indent = 4 if op.endswith("(indent=4)") else None
        run = lambda: json.dumps(data, indent=indent, ensure_ascii=False)  # noqa: E731
    else:
        raise SystemExit(f"unknown operation {op}")

    import gc

    # The first parse in a process compiles the grammar; that is not part of any measurement.
    _profileparser.parse("A { }")
    gc.collect()
    # Without a reset (not Linux) the baseline is the peak so far, which holds the input.
    reset_peak()
    baseline = peak_rss_bytes()
    start = time.perf_counter()
    result = run()
    best = time.perf_counter() - start
    peak = peak_rss_bytes() - baseline
    out_bytes = len(result.encode()) if isinstance(result, str) else 0
    del result
    spent = best
    for _ in range(repeats - 1):
        if spent > 5.0:  # slow peers at big sizes: one more round tells nothing new
            break
        start = time.perf_counter()
        result = run()
        took = time.perf_counter() - start
        best, spent = min(best, took), spent + took
        del result
    print(json.dumps({"seconds": best, "peak": peak, "out_bytes": out_bytes}))


def measure(op: str, paths: dict[str, Path], repeats: int) -> dict[str, Any] | None:
    cmd = [sys.executable, __file__, "--child", op, "--repeats", str(repeats),
           "--paths", json.dumps({k: str(v) for k, v in paths.items()})]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode != 0:
        print(f"  {op}: failed ({proc.stderr.strip().splitlines()[-1:]})", file=sys.stderr)
        return None
    return json.loads(proc.stdout.strip().splitlines()[-1])


# ----------------------------------------------------------------------------------------------
# The report.

def mb(n: float) -> float:
    return n / 1e6


def fmt_size(n: int) -> str:
    return f"{n // 1000} KB" if n < 1_000_000 else f"{n // 1_000_000} MB"


def available_ops() -> tuple[list[str], list[str]]:
    ops = list(READERS) + list(WRITERS)
    notes = []
    try:
        import yaml

        if not getattr(yaml, "__with_libyaml__", False) or not hasattr(yaml, "CSafeLoader"):
            ops.remove("yaml CSafeLoader")
            notes.append("PyYAML is installed without its C loader: yaml CSafeLoader skipped")
    except ImportError:
        ops.remove("yaml CSafeLoader")
        notes.append("PyYAML is not installed: yaml CSafeLoader skipped "
                     "(pip install pyyaml to include it)")
    for op, module in (("orjson.loads", "orjson"), ("msgspec.json.decode", "msgspec")):
        try:
            __import__(module)
        except ImportError:
            ops.remove(op)
            notes.append(f"{module} is not installed: {op} skipped "
                         f"(pip install {module} to include it)")
    return ops, notes


def print_table(headers: list[str], rows: list[list[str]]) -> None:
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(headers)]
    line = "  ".join(h.ljust(w) if i == 0 else h.rjust(w) for i, (h, w) in
                     enumerate(zip(headers, widths)))
    print(line)
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print("  ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in
                        enumerate(zip(r, widths))))
    print()


def write_plot(out: Path, sizes: list[int], results: dict[tuple[str, int], dict[str, Any]],
               ops: list[str]) -> Path | None:
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return None
    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 5))
    for op in ops:
        xs = [mb(s) for s in sizes if (op, s) in results]
        if not xs:
            continue
        times = [results[(op, s)]["seconds"] for s in sizes if (op, s) in results]
        rates = [results[(op, s)]["mb_per_s"] for s in sizes if (op, s) in results]
        style = "-" if op in READERS else "--"
        left.plot(xs, times, style, marker="o", label=op)
        right.plot(xs, rates, style, marker="o", label=op)
    for ax in (left, right):
        ax.set_xscale("log")
        ax.set_xlabel("profile text size (MB)")
        ax.grid(True, which="both", alpha=0.3)
    left.set_yscale("log")
    left.set_ylabel("seconds (best run)")
    left.set_title("Time against size")
    right.set_ylabel("MB/s (readers: input, writers: output)")
    right.set_title("Throughput against size")
    right.legend(fontsize=8)
    fig.tight_layout()
    path = out / "scaling.png"
    fig.savefig(path, dpi=110)
    plt.close(fig)
    return path


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="small sizes only (100 KB, 1 MB)")
    ap.add_argument("--sizes", type=str, help="comma-separated profile sizes in bytes")
    ap.add_argument("--out", type=Path, default=DEFAULT_OUT, help="output folder")
    ap.add_argument("--passes", type=int,
                    help="passes over the operations at each size, best time kept "
                         "(default 3 up to 1 MB, 1 above)")
    ap.add_argument("--ops", type=str, help="comma-separated operations (default: all)")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--paths", help=argparse.SUPPRESS)
    ap.add_argument("--repeats", type=int, default=3, help=argparse.SUPPRESS)
    args = ap.parse_args()

    if args.child:
        child(args.child, json.loads(args.paths), args.repeats)
        return

    try:
        import _profileparser
    except ImportError:
        raise SystemExit("_profileparser is not importable: run `pip install .` first "
                         "(or set PYTHONPATH to a build folder holding the module)")
    sizes = ([int(s) for s in args.sizes.split(",")] if args.sizes
             else QUICK_SIZES if args.quick else FULL_SIZES)
    ops, notes = available_ops()
    if args.ops:
        chosen = [op.strip() for op in args.ops.split(",")]
        unknown = [op for op in chosen if op not in READERS + WRITERS]
        if unknown:
            raise SystemExit(f"unknown operations {unknown}; known: {READERS + WRITERS}")
        ops = [op for op in ops if op in chosen]
    out: Path = args.out
    out.mkdir(parents=True, exist_ok=True)

    print(f"profileparser benchmark report: _profileparser {_profileparser.__version__}, "
          f"Python {sys.version.split()[0]}, {os.cpu_count()} CPUs")
    print("readers: MB/s of their own input text; writers: MB/s of the text they produce;")
    print("peak MB: resident memory above the child interpreter with its input loaded;")
    print("x json: time relative to json.loads (readers) or json.dumps (writers) on the same "
          "data, lower is faster;")
    print("x orjson: readers' time relative to orjson.loads on the same data.")
    for note in notes:
        print(f"note: {note}")
    print()

    results: dict[tuple[str, int], dict[str, Any]] = {}
    for size in sizes:
        paths = data_files(out, size)
        check_same_data(paths)
        in_bytes = {fmt: p.stat().st_size for fmt, p in paths.items()}
        repeats = 20 if size <= 1_000_000 else 5 if size <= 10_000_000 else 2
        sizes_text = ", ".join(f"{k} {mb(v):.2f} MB" for k, v in in_bytes.items())
        print(f"== {fmt_size(size)} profile ({sizes_text})")
        passes = args.passes or (3 if size <= 1_000_000 else 1)
        for _ in range(passes):
            for op in ops:
                r = measure(op, paths, repeats)
                if r is None:
                    continue
                best = results.get((op, size))
                if best is not None:
                    r["seconds"] = min(r["seconds"], best["seconds"])
                    r["peak"] = max(r["peak"], best["peak"])
                if op in READERS:
                    r["bytes"] = in_bytes[READER_INPUT[op]]
                else:
                    r["bytes"] = r["out_bytes"]
                r["mb_per_s"] = mb(r["bytes"]) / r["seconds"]
                results[(op, size)] = r
        rows = []
        for op in ops:
            r = results.get((op, size))
            if r is None:
                continue
            base = results.get((BASELINE[op], size))
            ratio = f"{r['seconds'] / base['seconds']:.2f}" if base else "-"
            peer = results.get(("orjson.loads", size)) if op in READERS else None
            ratio_peer = f"{r['seconds'] / peer['seconds']:.2f}" if peer else "-"
            rows.append([op, f"{mb(r['bytes']):.2f}", f"{r['seconds'] * 1000:.1f}",
                         f"{r['mb_per_s']:.1f}", f"{mb(r['peak']):.1f}", ratio, ratio_peer])
        print_table(["operation", "MB", "ms", "MB/s", "peak MB", "x json", "x orjson"], rows)

    print("== scaling: MB/s at each size, and the growth exponent of time against size")
    print("   (1.00 is linear; computed between the smallest and the largest size)")
    rows = []
    for op in ops:
        row = [op]
        for size in sizes:
            r = results.get((op, size))
            row.append(f"{r['mb_per_s']:.1f}" if r else "-")
        first = results.get((op, sizes[0]))
        last = results.get((op, sizes[-1]))
        if first and last and sizes[-1] != sizes[0]:
            exponent = (math.log(last["seconds"] / first["seconds"])
                        / math.log(last["bytes"] / first["bytes"]))
            row.append(f"{exponent:.2f}")
        else:
            row.append("-")
        rows.append(row)
    print_table(["operation"] + [fmt_size(s) for s in sizes] + ["exponent"], rows)

    print("== peak memory per MB handled (peak MB / MB of input for readers, of output for "
          "writers)")
    rows = []
    for op in ops:
        row = [op]
        for size in sizes:
            r = results.get((op, size))
            row.append(f"{r['peak'] / r['bytes']:.2f}" if r else "-")
        rows.append(row)
    print_table(["operation"] + [fmt_size(s) for s in sizes], rows)

    (out / "results.json").write_text(json.dumps(
        [{"operation": op, "size": size, **r} for (op, size), r in results.items()], indent=2))
    plot = write_plot(out, sizes, results, ops)
    if plot:
        print(f"plot: {plot}")
    else:
        print("plot: matplotlib is not installed, no plot written (pip install matplotlib)")
    print(f"raw figures: {out / 'results.json'}")


if __name__ == "__main__":
    main()
