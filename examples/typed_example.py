"""Typed use of profileparser: load the example profiles, walk them, check them, change values.

Run it with `python examples/typed_example.py`; `mypy --strict examples/typed_example.py`
passes on it with the stubs that the package carries.
"""

from __future__ import annotations

import json
import sys
from collections.abc import Iterator
from pathlib import Path

import profileparser
from profileparser import DictNode, ListNode, ObjectNode, Profile, ProfileError, Value

HERE = Path(__file__).resolve().parent


def objects(node: ObjectNode) -> Iterator[ObjectNode]:
    """The object and every object below it: children, attribute values, list items."""
    yield node
    for child in node.children:
        yield from objects(child)
    for attribute in node.attributes:
        yield from objects_in(attribute.value)


def objects_in(value: Value) -> Iterator[ObjectNode]:
    if isinstance(value, ObjectNode):
        yield from objects(value)
    elif isinstance(value, ListNode):
        for item in value.items:
            yield from objects_in(item)
    elif isinstance(value, DictNode):
        for entry in value.items:
            yield from objects_in(entry.value)


def summary(name: str, profile: Profile) -> str:
    root = profile.root()
    span = profile.line_info(root)
    classes = sorted({node.classname for node in objects(root)})
    declared = sorted(str(key) for key in profile.values())
    return (
        f"{name}: {root.classname} {root.id!r}, lines {span.begin.line}-{span.end.line}, "
        f"{len(classes)} classes, values {', '.join(declared)}"
    )


def main() -> int:
    for path in sorted(HERE.glob("*.profile")):
        try:
            profile = profileparser.parse(path.read_text(encoding="utf-8"))
            profileparser.validate(profile, lambda ref: False)
        except ProfileError as err:
            print(f"{path.name}: {err}", file=sys.stderr)
            return 1
        print(summary(path.name, profile))

    training = Profile((HERE / "training.profile").read_text(encoding="utf-8"))
    sweep: dict[str, int | float | str | bool] = {"base_lr": 0.2, "batch_size": 512}
    updated = Profile(training.to_updated_source(sweep))
    tree = json.loads(updated.to_json_ast())
    assert isinstance(tree, dict)
    lr = updated.values()["base_lr"]
    print(f"after the sweep step: base_lr {lr}, tree tags {sorted(tree)[:3]}")

    shaky = 'Machine m {\n    limits: {max: 1, max: 2}\n    speed: 1e400\n}\n'
    for problem in profileparser.diagnose(shaky, ignore=["float-out-of-range"]):
        where = f"{problem.line}:{problem.column}"
        print(f"{where} {problem.severity} [{problem.code}] {problem.message}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
