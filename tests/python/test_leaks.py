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

# The walk that reads a whole tree is shared with the benchmark report.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
from tree_walk import walk  # noqa: E402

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

# Rounds of the test that keeps node objects past their profile; the full count of rounds of
# parsing and walking comes from the --big-rounds option (conftest.py).
KEPT_ROUNDS = 30


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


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


BIG_PROFILE = pp.parse(BIG)
BIG_NODES = walk(BIG_PROFILE.root())


def test_big_profile_is_generated_deterministically():
    assert len(BIG) >= MB and BIG == make_profile(MB)
    pp.validate(BIG_PROFILE)
    assert len(BIG_PROFILE.values()) > 1000
    # The walk reaches every kind of node, the same number of each on every parse.
    assert all(BIG_NODES.values()), BIG_NODES
    assert walk(pp.parse(BIG).root()) == BIG_NODES


def test_parsing_and_walking_a_big_profile_leaves_memory_flat(big_rounds):
    def work():
        profile = pp.Profile(BIG)
        assert walk(profile.root()) == BIG_NODES
        profile.values()
        profile.line_info(profile.root().children[-1])

    assert_flat(work, big_rounds, margin=64 * MB)


def test_nodes_kept_past_their_profile_are_released():
    def work():
        root = pp.parse(BIG).root()
        group = root.children[-1]
        group.attributes[-1].value.attributes[0].value_source_info

    assert_flat(work, KEPT_ROUNDS, margin=64 * MB)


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
    ("cannot use in expression", _expect(RuntimeError, lambda: STRING_IN_EXPRESSION.to_json_ast())),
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


# Instances that a thread still running at exit holds are alive, not leaked: no report for them.
def test_no_leak_warning_for_objects_alive_at_exit():
    code = textwrap.dedent(
        """
        import threading, time
        import profileparser
        KEPT = profileparser.parse("A a { x: [1, 2] }")
        def hold(profile):
            root = profile.root()
            while True:
                time.sleep(1)
        threading.Thread(target=hold, args=(KEPT,), daemon=True).start()
        time.sleep(0.2)
        print(KEPT.root().classname)
        """
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stdout.strip() == "A"
    assert "leak" not in done.stderr.lower(), done.stderr


def teardown_module():
    """Releases the profiles this module holds, so that none is left for the interpreter's exit
    (where the binding library would report it as leaked)."""
    global BIG_PROFILE, SMALL_PROFILE, FAULTY_PROFILE, STRING_IN_EXPRESSION
    del BIG_PROFILE, SMALL_PROFILE, FAULTY_PROFILE, STRING_IN_EXPRESSION
