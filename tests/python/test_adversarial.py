"""Hostile input from Python: text with no UTF-8 form, NUL bytes and control characters, deep
nesting, big inputs and many errors; and repeated failing calls that must not leak.

Every case ends in a result or a clear exception; none may crash the interpreter or hand back
garbage. Time is not measured here beyond what pytest's own run shows.
"""

import gc
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import _profileparser as pp

CONTROL = [chr(c) for c in range(0x20)] + ["\x7f"]
LINE_BREAKS = {"\n", "\r"}


def first_value(profile):
    return profile.root().attributes[0].value


# ---------------------------------------------------------------------------------------------
# Lone surrogates: a str that has no UTF-8 form is refused where it enters, nothing is half done.

SURROGATES = ["\ud800", "\udfff", "\udc80", "\ud83d\ude00"]  # the last: a pair as two code units


@pytest.mark.parametrize("surrogate", SURROGATES)
def test_lone_surrogates_in_substituted_values_and_keys_are_refused(surrogate):
    profile = pp.parse("A {\n  Value v { value: 1 }\n}")
    for values in ({"v": "a" + surrogate}, {surrogate: 1}, {"v": 2, "w" + surrogate: 3}):
        with pytest.raises(TypeError):
            profile.to_updated_source(values)
    # The failure leaves no error pending and the profile as it was.
    assert profile.to_updated_source({"v": 2}) == "A {\n  Value v { value: 2 }\n}"


@pytest.mark.parametrize("where", ["start", "string", "comment", "end", "far into a big text"])
def test_lone_surrogates_anywhere_in_the_source_are_refused(where):
    text = {
        "start": "\ud800A { }",
        "string": 'A { s: "x\ud800y" }',
        "comment": "A {\n  # \udfff\n}",
        "end": "A { }\udc80",
        "far into a big text": "A {\n" + "  x: 1\n" * 200_000 + '  s: "\ud800"\n}',
    }[where]
    for make in (pp.parse, pp.Profile):
        with pytest.raises(TypeError):
            make(text)
    assert pp.parse("A { }").root().classname == "A"


@pytest.mark.parametrize("ch", ["\u00e9", "\u4e2d", "\U0001f600"])
def test_unexpected_tokens_are_cut_between_characters(ch):
    # Error messages quote at most 32 characters of the unexpected text; a cut inside a
    # multi-byte character would leave a message that Python cannot decode.
    for source in ['A { x: "${ ' + ch * 40 + '}" }', "A" + ch * 40 + " { }"]:
        with pytest.raises(pp.ProfileError) as caught:
            pp.parse(source)
        assert ch * 32 in str(caught.value) and ch * 33 not in str(caught.value)


# ---------------------------------------------------------------------------------------------
# NUL bytes and every control character.


@pytest.mark.parametrize("c", CONTROL, ids=[f"0x{ord(c):02x}" for c in CONTROL])
def test_control_characters_in_strings_survive_every_writer(c):
    value = "a" + c + "b"
    source = f'A {{\n  Value v {{ value: "{value}" }}\n  t: "{c}${{v}}{c}"\n}}'
    if c in LINE_BREAKS:
        with pytest.raises(pp.ProfileError, match="missing closing parentheses"):
            pp.parse(source)
        return
    profile = pp.parse(source)
    assert profile.values()["v"] == value
    # JSON text is valid JSON and reads back to the same strings.
    for evaluated in (False, True):
        tree = json.loads(profile.to_json_ast(evaluated))
        assert tree["_children_"][0]["value"] == value
        assert tree["t"] == c + "${v}" + c
    # Printed or substituted profile text reads back to the same string.
    assert pp.parse(profile.to_source()).values()["v"] == value
    updated = profile.to_updated_source({"v": "x" + c + "y"})
    assert pp.parse(updated).values()["v"] == "x" + c + "y"


@pytest.mark.parametrize("c", sorted(LINE_BREAKS))
def test_line_breaks_are_refused_as_substituted_strings(c):
    profile = pp.parse("A {\n  Value v { value: 1 }\n}")
    with pytest.raises(ValueError):
        profile.to_updated_source({"v": "x" + c + "y"})


@pytest.mark.parametrize("c", CONTROL, ids=[f"0x{ord(c):02x}" for c in CONTROL])
def test_control_characters_in_comments_and_between_items(c):
    in_comment = f"A {{\n  # a{c}b\n  x: 1 # c{c}d\n}}"
    between = f"A {{{c}x: 1{c}y: [1,{c}2]{c}}}"
    if c in LINE_BREAKS:
        with pytest.raises(pp.ProfileError):
            pp.parse(in_comment)
    else:
        assert pp.parse(in_comment).root().docstring.lines == [f" a{c}b"]
    if c in LINE_BREAKS or c == "\t":
        assert [a.name for a in pp.parse(between).root().attributes] == ["x", "y"]
    else:
        with pytest.raises(pp.ProfileError, match="^Failed parsing profile"):
            pp.parse(between)


def test_expression_text_with_quotes_backslashes_and_comments_is_valid_json():
    source = 'A {\n  Value w { value: 2 }\n  x: w + # say "\\hi"\t!\n  3\n}'
    profile = pp.parse(source)
    tree = json.loads(profile.to_json_ast(False))
    assert tree["x"] == {"_type_": "expression", "value": 'w + # say "\\hi"\t!\n  3'}
    assert json.loads(profile.to_json_ast(True))["x"] == 5


# ---------------------------------------------------------------------------------------------
# Deep nesting, big inputs and many errors.

DEEP = 1_000_000
NESTINGS = {
    "lists": ("A { x: ", "[", "1", "]", " }"),
    "dictionaries": ("A { x: ", "{k: ", "1", "}", " }"),
    "objects as children": ("", "A {\n", "", "}\n", ""),
    "objects as values": ("A { x: ", "B { x: ", "1", " }", " }"),
    "lists of objects": ("A { x: ", "[B { x: ", "1", " }]", " }"),
    "parentheses": ("A { x: ", "(", "1", ")", " }"),
    "signed parentheses": ("A { x: ", "-(", "n", ")", " }"),
}


def nested(name, depth):
    before, open_, core, close, after = NESTINGS[name]
    return before + open_ * depth + core + close * depth + after


@pytest.mark.parametrize("name", NESTINGS)
def test_a_million_levels_deep_is_a_clear_error_on_a_small_thread_stack(name):
    text = nested(name, DEEP)
    with pytest.raises(pp.ProfileError, match="nesting too deep"):
        pp.parse(text)
    # Again on a thread with a 1 MiB stack.
    outcome = []

    def run():
        try:
            pp.parse(text)
        except pp.ProfileError as e:
            outcome.append(str(e))

    old = threading.stack_size(1 << 20)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(old)
    assert len(outcome) == 1 and "nesting too deep" in outcome[0]


@pytest.mark.parametrize("stack_size", [64 << 10, 128 << 10, 0], ids=["64K", "128K", "default"])
def test_nesting_on_threads_with_small_stacks_fails_cleanly(stack_size):
    # A child process: a stack overflow there fails this test instead of ending the run.
    code = textwrap.dedent(
        f"""
        import json, sys, threading
        import _profileparser as pp
        nestings = {NESTINGS!r}
        def nested(name, depth):
            before, open_, core, close, after = nestings[name]
            return before + open_ * depth + core + close * depth + after
        outcome = {{}}
        def run():
            for name in nestings:
                for depth in (400, {DEEP}):
                    try:
                        pp.parse(nested(name, depth))
                        outcome[f"{{name}} {{depth}}"] = "parsed"
                    except pp.ProfileError as e:
                        outcome[f"{{name}} {{depth}}"] = str(e).split("\\n")[1].split(" (")[0]
                profile = pp.parse(nested(name, 6))
                pp.validate(profile, lambda ref: True)
                profile.to_json_ast(True); profile.to_json_ast(False); profile.to_source()
                outcome[f"{{name}} 6"] = profile.to_updated_source({{}}) == nested(name, 6)
            # The reproduction of a crash on a 128 KiB thread stack.
            try:
                pp.parse("A a {{ x: " + "[" * 400 + " }}")
            except pp.ProfileError as e:
                outcome["unclosed"] = "nesting too deep" in str(e)
        threading.stack_size({stack_size})
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
        print(json.dumps(outcome))
        """
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    outcome = json.loads(done.stdout)
    for name in NESTINGS:
        assert outcome[f"{name} {DEEP}"].endswith("nesting too deep"), outcome
        # 400 levels are too deep for every construct on a small stack, and for most on any.
        assert outcome[f"{name} 400"] == "parsed" or outcome[f"{name} 400"].endswith(
            "nesting too deep"
        ), outcome
        assert outcome[f"{name} 6"] is True
    assert outcome["unclosed"] is True


def test_a_big_profile_reads_back_through_every_entry():
    records = 50_000  # about 6 MB of profile text
    parts = ["Data d {\n"]
    for i in range(records):
        parts.append(
            f'  Value v{i} {{ value: {i} }}\n  Rec r{i} {{ name: "r{i} \u00e9" w: v{i} * 2 '
            f"tags: [{i}, {i}.5, true] opt: {{k: \"x\", n: [1]}} }}\n"
        )
    parts.append("}\n")
    text = "".join(parts)
    assert len(text) > 5_000_000
    profile = pp.parse(text)
    values = profile.values()
    assert len(values) == records and values[f"v{records - 1}"] == records - 1
    pp.validate(profile)
    tree = json.loads(profile.to_json_ast(True))
    assert len(tree["_children_"]) == 2 * records
    assert tree["_children_"][-1]["w"] == 2 * (records - 1)
    assert json.loads(profile.to_json_ast(False))["_children_"][1]["name"] == "r0 \u00e9"
    changes = {f"v{i}": -i for i in range(0, records, 3)}
    changed = pp.parse(profile.to_updated_source(changes)).values()
    assert changed["v3"] == -3 and changed["v4"] == 4
    last = profile.root().children[-1]
    assert profile.line_info(last).begin.line == 1 + records * 2


def test_a_one_megabyte_string_and_a_ten_megabyte_line():
    word = "w\u00e9" * 500_000
    text = f'A {{ s: "{word}" l: [{"1, " * 3_000_000}] }}'
    profile = pp.parse(text)
    assert first_value(profile) == word
    listed = profile.root().attributes[1]
    assert len(listed.value.items) == 3_000_000
    # Columns count code points: the attribute ends just before the last two characters.
    end = profile.line_info(listed.value).end
    assert (end.line, end.column) == (1, len(text) - 1)


def test_a_hundred_thousand_errors_in_one_exception():
    n = 100_000
    with pytest.raises(pp.ProfileError) as caught:
        pp.parse("A {\n" + '  a: "unclosed\n' * n + "}")
    lines = str(caught.value).split("\n")
    assert lines[0] == "Failed parsing profile"
    assert lines[1:n + 1] == [f"{i + 2}:{15} missing closing parentheses (missing_par)"
                              for i in range(n)]
    profile = pp.parse("A {\n" + "".join(f"  x{i}: nope{i}\n" for i in range(n)) + "}")
    with pytest.raises(pp.ProfileError) as caught:
        pp.validate(profile, lambda ref: ref.endswith("7"))
    lines = str(caught.value).split("\n")
    assert lines[0] == "Failed semantic validation"
    assert len(lines) == 1 + n - n // 10
    assert lines[1] == "2:7 Unresolved reference: nope0"


def test_nodes_of_a_longer_profile_map_to_the_end_of_a_shorter_one():
    short = pp.parse("A { }")
    long = pp.parse("A {\n" + "  B { }\n" * 1000 + "}")
    far = short.line_info(long.root().children[-1])
    assert (far.begin.line, far.begin.column, far.end.line, far.end.column) == (1, 6, 1, 6)


# ---------------------------------------------------------------------------------------------
# Leaks on the entry points and failure paths that test_leaks.py leaves out.

MB = 1 << 20
PAGE = os.sysconf("SC_PAGE_SIZE")
SOURCE = (
    "A {\n"
    + "".join(f"  Value v{i} {{ value: {i} }}\n  x{i}: [v{i}, \"${{v{i}}}\", v{i} * 2]\n"
              for i in range(50))
    + "  bad: nope + 1\n}"
)
PROFILE = pp.parse(SOURCE)
OTHER = pp.parse("A {\n" + "  B { }\n" * 100 + "}")
DEEP_TEXT = nested("lists", 2_000)


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def expect(error, call):
    def work():
        with pytest.raises(error):
            call()

    return work


def refusing(ref):
    return False


class Unconvertible:
    pass


def line_info_round():
    root = PROFILE.root()
    PROFILE.line_info(root)
    PROFILE.line_info(root.attributes[-1].value)
    PROFILE.line_info(root.attributes[0].source_info)
    PROFILE.line_info(OTHER.root().children[-1])


LEAK_PATHS = [
    ("line_info", line_info_round),
    ("values", lambda: PROFILE.values()),
    (
        "validate, refusing predicate",
        expect(pp.ProfileError, lambda: pp.validate(PROFILE, refusing)),
    ),
    ("validate, not callable", expect(TypeError, lambda: pp.validate(PROFILE, 5))),
    ("Profile(), syntax error", expect(pp.ProfileError, lambda: pp.Profile("A { x: [1, }"))),
    (
        "Profile(), id table error",
        expect(pp.ProfileError, lambda: pp.Profile("A { B a { } B a { } }")),
    ),
    # A few milliseconds a round: the parse goes as deep as the guard admits before it fails.
    ("nesting too deep", expect(pp.ProfileError, lambda: pp.parse(DEEP_TEXT)), 400),
    ("lone surrogate", expect(TypeError, lambda: pp.parse('A { s: "\ud800" }'))),
    (
        "substitution with an unconvertible value after good ones",
        expect(
            TypeError,
            lambda: PROFILE.to_updated_source({"v1": 1, "v2": "s", "v3": Unconvertible()}),
        ),
    ),
    (
        "substitution with a surrogate key after good ones",
        expect(TypeError, lambda: PROFILE.to_updated_source({"v1": 1, "\ud800": 2})),
    ),
]


@pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc/self/statm")
@pytest.mark.parametrize("path", LEAK_PATHS, ids=[p[0] for p in LEAK_PATHS])
def test_repeated_calls_leave_memory_and_objects_flat(path):
    work = path[1]
    rounds = path[2] if len(path) > 2 else 3000
    for _ in range(20):
        work()
    gc.collect()
    before, objects = rss(), len(gc.get_objects())
    for _ in range(rounds):
        work()
    gc.collect()
    assert rss() - before < 8 * MB
    assert len(gc.get_objects()) - objects < 100


def teardown_module():
    """Releases the profiles this module holds, so that none is left for the interpreter's exit
    (where the binding library would report it as leaked)."""
    global PROFILE, OTHER
    del PROFILE, OTHER
