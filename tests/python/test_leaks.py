"""Repeated work leaves memory and reference counts flat.

Resident memory is read from /proc/self/statm. Each check warms up first (allocator pools,
caches, the shared parser), then repeats the work and allows a generous margin: a leak of one
tree, one exception or one callable per round grows far past it.
"""

import gc
import os
import subprocess
import sys
import textwrap

import pytest

import _profileparser as pp

pytestmark = pytest.mark.skipif(
    not os.path.exists("/proc/self/statm"), reason="needs /proc/self/statm"
)

PAGE = os.sysconf("SC_PAGE_SIZE") if hasattr(os, "sysconf") else 4096
MB = 1 << 20

BLOCK = """\
    Value v{i} {{ value: {i} }}
    Value f{i} {{ value: {i}.5 }}
    Group g{i} {{
        # Group {i}.
        flag: true
        name: "group ${{v{i}}} of ${{ f{i} }}"
        total: v{i} * 2 + f{i} / 4
        ref: v{i}
        items: [1, 2.5, "s", [v{i}, false], {{ k: 1, "q k": "x" }}]
        options: {{ depth: {i}, nested: {{ a: [1, 2] }} }}
        child: Leaf l{i} {{ weight: -{i} }}
        Leaf m{i} {{ }}
    }}
"""


def make_profile(size):
    """A profile of at least `size` bytes that uses every construct, the same on every call."""
    parts = ['Profile big {\n    description: "generated"\n    application: App main { }\n']
    length, i = len(parts[0]), 0
    while length < size:
        block = BLOCK.format(i=i)
        parts.append(block)
        length += len(block)
        i += 1
    parts.append("}\n")
    return "".join(parts)


BIG = make_profile(MB)

# Rounds of parsing and walking the 1 MB profile. A round takes about half a second (parsing
# 0.1 s, the walk from Python the rest), so 60 rounds take about half a minute on an idle
# machine; a leak of even a tenth of the tree per round would pass the margin long before.
BIG_ROUNDS = 60


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def walk(node):
    """Reads every property below `node`; returns the number of nodes met."""
    if isinstance(node, pp.ObjectNode):
        node.source_info.offset, node.docstring.lines, node.docstring.source_info.length
        node.classname, node.id
        return 1 + sum(walk(c) for c in node.children) + sum(walk(a) for a in node.attributes)
    if isinstance(node, pp.AttributeNode):
        node.source_info, node.value_source_info.length, node.name
        return 1 + walk(node.value)
    if isinstance(node, pp.ReferenceNode):
        node.source_info.offset, node.reference
        return 1
    if isinstance(node, pp.NumericExpressionNode):
        node.value
        return 1 + sum(walk(r) for r in node.references)
    if isinstance(node, pp.StringExpressionNode):
        return 1 + sum(walk(f) for f in node.fragments if not isinstance(f, str))
    if isinstance(node, pp.ListNode):
        return 1 + sum(walk(i) for i in node.items)
    if isinstance(node, pp.DictNode):
        return 1 + sum(walk(kv.value) for kv in node.items if (kv.key, kv.value))
    return 0


def assert_flat(work, rounds, warmup=3, margin=8 * MB):
    """Runs `work` `rounds` times; neither resident memory, nor the number of objects that the
    garbage collector tracks (exceptions, tracebacks, frames, lists, dicts), nor the reference
    counts of the module's classes and functions may grow with it."""
    for _ in range(warmup):
        work()
    gc.collect()
    before, objects, counts = rss(), len(gc.get_objects()), module_refcounts()
    for _ in range(rounds):
        work()
    gc.collect()
    grown = rss() - before
    assert grown < margin, f"resident memory grew by {grown / MB:.1f} MB over {rounds} rounds"
    assert len(gc.get_objects()) - objects < 100
    assert module_refcounts() == counts


def module_refcounts():
    return {name: sys.getrefcount(value) for name, value in vars(pp).items()}


def test_big_profile_is_generated_deterministically():
    assert len(BIG) >= MB and BIG == make_profile(MB)
    profile = pp.parse(BIG)
    pp.validate(profile)
    assert len(profile.values()) > 1000


def test_parsing_and_walking_a_big_profile_leaves_memory_flat():
    def work():
        profile = pp.Profile(BIG)
        walk(profile.root())
        profile.values()
        profile.line_info(profile.root().children[-1])

    assert_flat(work, BIG_ROUNDS, margin=64 * MB)


def test_nodes_kept_past_their_profile_are_released():
    def work():
        root = pp.parse(BIG).root()
        group = root.children[-1]
        group.attributes[-1].value.attributes[0].value_source_info

    assert_flat(work, BIG_ROUNDS // 2, margin=64 * MB)


SMALL = make_profile(4096)
FAULTY = 'Profile p {\n    application: App a { bare: env\n sum: env * 2 }\n}'


def _raise(ref):
    raise KeyError(ref)


def _expect(error, call):
    def work():
        try:
            call()
        except error:
            pass
        else:
            raise AssertionError(f"expected {error.__name__}")

    return work


SMALL_PROFILE = pp.parse(SMALL)
FAULTY_PROFILE = pp.parse(FAULTY)
STRING_IN_EXPRESSION = pp.parse('A {\n  Value s { value: "t" }\n  x: s * 2\n}')

# (name, one round of work); each is repeated PATH_ROUNDS times.
PATH_ROUNDS = 20_000
PATHS = [
    ("validate, raising predicate", _expect(KeyError, lambda: pp.validate(FAULTY_PROFILE, _raise))),
    ("validate, clean", lambda: pp.validate(SMALL_PROFILE)),
    ("validate, failing", _expect(pp.ProfileError, lambda: pp.validate(FAULTY_PROFILE))),
    (
        "validate, accepting predicate",
        _expect(pp.ProfileError, lambda: pp.validate(FAULTY_PROFILE, lambda ref: True)),
    ),
    (
        "validate, predicate result not a bool",
        _expect(RuntimeError, lambda: pp.validate(FAULTY_PROFILE, lambda ref: None)),
    ),
    ("to_source", lambda: SMALL_PROFILE.to_source()),
    ("to_json_ast", lambda: SMALL_PROFILE.to_json_ast()),
    ("to_json_ast, unevaluated", lambda: SMALL_PROFILE.to_json_ast(False)),
    (
        "to_updated_source",
        lambda: SMALL_PROFILE.to_updated_source({"v1": 2**40, "f1": 0.25, "v2": "s", "v3": True}),
    ),
    ("syntax error", _expect(pp.ProfileError, lambda: pp.parse("A { x: [1, }"))),
    ("id table error", _expect(pp.ProfileError, lambda: pp.parse("A { B a { } C a { } }"))),
    ("cannot use in expression", _expect(RuntimeError, STRING_IN_EXPRESSION.to_json_ast)),
    (
        "unknown value-ID",
        _expect(RuntimeError, lambda: SMALL_PROFILE.to_updated_source({"v1": 1, "no": 2})),
    ),
    (
        "unwritable string",
        _expect(ValueError, lambda: SMALL_PROFILE.to_updated_source({"v1": 'a"b'})),
    ),
    (
        "int out of range",
        _expect(TypeError, lambda: SMALL_PROFILE.to_updated_source({"v1": 2**70})),
    ),
    ("wrong argument type", _expect(TypeError, lambda: SMALL_PROFILE.line_info(None))),
]


@pytest.mark.parametrize("work", [p[1] for p in PATHS], ids=[p[0] for p in PATHS])
def test_repeated_calls_leave_memory_and_refcounts_flat(work):
    assert_flat(work, PATH_ROUNDS)


def test_no_instance_outlives_the_interpreter():
    # The binding library reports leaked instances, types and functions at exit.
    code = textwrap.dedent(
        """
        import _profileparser as pp
        p = pp.parse(open(0).read())
        root = p.root()
        for profile_source in ("A {", "A { B a { } C a { } }"):
            try:
                pp.parse(profile_source)
            except pp.ProfileError:
                pass
        try:
            pp.validate(p, lambda ref: (_ for _ in ()).throw(KeyError(ref)))
        except KeyError:
            pass
        p.to_json_ast(); p.to_source(); p.to_updated_source({"v0": 1})
        del p
        print(root.classname)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", code], input=SMALL, capture_output=True, text=True, timeout=60
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "Profile"
    assert "leak" not in result.stderr.lower(), result.stderr
