"""`Profile(source)`, `parse(src)` and the query methods `values`, `root`, `line_info`."""

import pytest

import _profileparser as pp
from conftest import SAMPLE, attribute


def _shape(node):
    """A plain-data picture of a tree, to compare trees of different parses."""
    if isinstance(node, pp.ObjectNode):
        return (
            "object",
            node.classname,
            node.id,
            tuple(node.docstring.lines),
            tuple(_shape(c) for c in node.children),
            tuple((a.name, _shape(a.value)) for a in node.attributes),
        )
    if isinstance(node, pp.ReferenceNode):
        return ("ref", node.reference)
    if isinstance(node, pp.NumericExpressionNode):
        return ("expr", node.value, tuple(_shape(r) for r in node.references))
    if isinstance(node, pp.StringExpressionNode):
        return ("template", tuple(_shape(f) for f in node.fragments))
    if isinstance(node, pp.ListNode):
        return ("list", tuple(_shape(i) for i in node.items))
    if isinstance(node, pp.DictNode):
        return ("dict", tuple((kv.key, _shape(kv.value)) for kv in node.items))
    return (type(node).__name__, node)


def test_constructor_and_parse_give_equivalent_profiles():
    by_class, by_function = pp.Profile(SAMPLE), pp.parse(SAMPLE)
    assert type(by_function) is pp.Profile
    assert _shape(by_class.root()) == _shape(by_function.root())
    assert {k: _shape(v) for k, v in by_class.values().items()} == {
        k: _shape(v) for k, v in by_function.values().items()
    }
    assert by_class.to_source() == by_function.to_source()
    assert by_class.to_json_ast() == by_function.to_json_ast()


@pytest.mark.parametrize("make", [pp.Profile, pp.parse])
def test_constructor_and_parse_refuse_the_same_text(make):
    with pytest.raises(pp.ProfileError, match="^Failed parsing profile\n"):
        make("A { x: }")


def test_keyword_arguments():
    assert pp.Profile(source="A { }").root().classname == "A"
    assert pp.parse(src="A { }").root().classname == "A"
    profile = pp.parse("A { }")
    assert profile.line_info(info=profile.root()).begin.line == 1


class Text(str):
    pass


def test_str_subclass_is_accepted():
    assert pp.parse(Text("A { }")).root().classname == "A"
    assert pp.Profile(Text("A { }")).root().classname == "A"


# A lone surrogate is a str that has no UTF-8 form.
@pytest.mark.parametrize("argument", [None, b"A { }", 5, ["A { }"], 'A { x: "\ud800" }'])
@pytest.mark.parametrize("make", [pp.Profile, pp.parse])
def test_source_must_be_str(make, argument):
    with pytest.raises(TypeError):
        make(argument)


def test_missing_source_argument():
    with pytest.raises(TypeError):
        pp.parse()
    with pytest.raises(TypeError):
        pp.Profile()


def test_non_ascii_text_round_trips():
    root = pp.parse('A {\n  # Grüße Ω\n  name: "grüße ✓"\n}').root()
    assert root.docstring.lines == [" Grüße Ω"]
    assert root.attributes[0].value == "grüße ✓"


def test_values_builds_a_new_dict_each_call(profile):
    first, second = profile.values(), profile.values()
    assert type(first) is dict and first is not second
    assert first.keys() == second.keys()
    assert set(first) == {
        "width", "ratio", "flag", "title", "alias", "twice", "greeting", "sizes", "table", "shape"
    }
    first.clear()
    assert profile.values().keys() == second.keys()


def test_values_share_node_objects_with_the_tree(profile):
    values = profile.values()
    declared = {o.id: attribute(o, "value").value for o in profile.root().children
                if o.classname == "Value"}
    for key in ("shape", "alias", "twice", "greeting", "sizes", "table"):
        assert values[key] is declared[key]


def test_values_of_a_profile_without_declared_values():
    assert pp.parse("A { b: 1 }").values() == {}


def test_root_is_the_top_object(profile):
    assert profile.root().classname == "Profile"
    assert profile.root() is profile.root()


def _range(line_range):
    begin, end = line_range.begin, line_range.end
    return (begin.line, begin.column, end.line, end.column)


# Every accepted kind of argument, read from the sample.
LINE_INFO_ARGUMENTS = [
    ("object", lambda p: p.root()),
    ("reference", lambda p: p.values()["alias"]),
    ("numeric expression", lambda p: p.values()["twice"]),
    ("template string", lambda p: p.values()["greeting"]),
    ("list", lambda p: p.values()["sizes"]),
    ("dict", lambda p: p.values()["table"]),
]


@pytest.mark.parametrize("kind, read", LINE_INFO_ARGUMENTS)
def test_line_info_of_a_node_equals_that_of_its_source_info(profile, kind, read):
    node = read(profile)
    by_node = profile.line_info(node)
    by_span = profile.line_info(node.source_info)
    assert type(by_node) is pp.LineRange and by_node is not by_span
    assert _range(by_node) == _range(by_span)


def test_line_info_positions():
    source = 'A {\n  x: [1, 2]\n  y: "é ${x}"\n}'
    profile = pp.parse(source)
    root = profile.root()
    assert _range(profile.line_info(root)) == (1, 1, 4, 2)
    assert _range(profile.line_info(root.attributes[0].value)) == (2, 6, 2, 12)
    assert _range(profile.line_info(root.attributes[1].value)) == (3, 6, 3, 14)
    assert _range(profile.line_info(root.attributes[1].value_source_info)) == (3, 6, 3, 14)


def test_line_info_reads_a_foreign_node_against_this_profile():
    mine = pp.parse("A {\n  b: 1\n}")
    other = pp.parse("Z { }")
    # "Z { }" spans bytes 0 to 5, which lie on two lines of the other text.
    assert _range(mine.line_info(other.root())) == (1, 1, 2, 2)


@pytest.mark.parametrize(
    "argument",
    [
        None,
        lambda p: p.root().attributes[0],  # an AttributeNode has two spans; it is refused
        lambda p: p.line_info(p.root()),
        lambda p: p.root().docstring,
        5,
        (0, 1),
    ],
)
def test_line_info_refuses_other_arguments(profile, argument):
    if callable(argument):
        argument = argument(profile)
    with pytest.raises(TypeError):
        profile.line_info(argument)


def test_failed_construction_leaves_no_usable_profile():
    profile = pp.Profile.__new__(pp.Profile)
    with pytest.raises(pp.ProfileError):
        profile.__init__("A {")
    with pytest.raises(TypeError), pytest.warns(RuntimeWarning, match="uninitialized"):
        profile.root()
