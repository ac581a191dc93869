"""Record and node objects: property types, the value conversion, identity and lifetime."""

import gc
import sys

import pytest

import _profileparser as pp
from conftest import SAMPLE, attribute


def _nodes(profile):
    """One object of every record and node class, read from the sample."""
    values = profile.values()
    root = profile.root()
    return {
        "root": root,
        "attribute": attribute(root, "description"),
        "reference": values["alias"],
        "numeric": values["twice"],
        "template": values["greeting"],
        "list": values["sizes"],
        "dict": values["table"],
        "keyval": values["table"].items[0],
        "docstring": root.docstring,
        "line_range": profile.line_info(root),
    }


# (object, property, Python type of the result, type of each list element or None)
PROPERTY_TYPES = [
    ("root", "source_info", pp.SourceInfo, None),
    ("root", "docstring", pp.DocString, None),
    ("root", "classname", str, None),
    ("root", "id", str, None),
    ("root", "children", list, pp.ObjectNode),
    ("root", "attributes", list, pp.AttributeNode),
    ("docstring", "source_info", pp.SourceInfo, None),
    ("docstring", "lines", list, str),
    ("attribute", "source_info", pp.SourceInfo, None),
    ("attribute", "value_source_info", pp.SourceInfo, None),
    ("attribute", "name", str, None),
    ("attribute", "value", str, None),
    ("reference", "source_info", pp.SourceInfo, None),
    ("reference", "reference", str, None),
    ("numeric", "source_info", pp.SourceInfo, None),
    ("numeric", "value", str, None),
    ("numeric", "references", list, pp.ReferenceNode),
    ("template", "source_info", pp.SourceInfo, None),
    ("template", "fragments", list, (str, pp.ReferenceNode)),
    ("list", "source_info", pp.SourceInfo, None),
    ("list", "items", list, int),
    ("dict", "source_info", pp.SourceInfo, None),
    ("dict", "items", list, pp.KeyVal),
    ("keyval", "key", str, None),
    ("keyval", "value", int, None),
    ("line_range", "begin", pp.LineInfo, None),
    ("line_range", "end", pp.LineInfo, None),
]


@pytest.mark.parametrize("owner, name, expected, element", PROPERTY_TYPES)
def test_property_types(profile, owner, name, expected, element):
    result = getattr(_nodes(profile)[owner], name)
    assert type(result) is expected
    if element is not None:
        assert result, "the sample should give a non-empty list here"
        assert all(isinstance(item, element) for item in result)


@pytest.mark.parametrize("name", ["offset", "length"])
def test_source_info_fields_are_int(profile, name):
    assert type(getattr(profile.root().source_info, name)) is int


@pytest.mark.parametrize("name", ["line", "column"])
def test_line_info_fields_are_int(profile, name):
    assert type(getattr(profile.line_info(profile.root()).begin, name)) is int


# Every alternative of a value, as `values()` and the `value` property give it.
VALUE_KINDS = [
    ("shape", pp.ObjectNode),
    ("alias", pp.ReferenceNode),
    ("twice", pp.NumericExpressionNode),
    ("greeting", pp.StringExpressionNode),
    ("sizes", pp.ListNode),
    ("table", pp.DictNode),
    ("flag", bool),
    ("width", int),
    ("ratio", float),
    ("title", str),
]


@pytest.mark.parametrize("value_id, expected", VALUE_KINDS)
def test_value_conversion(profile, value_id, expected):
    value = profile.values()[value_id]
    assert type(value) is expected


def test_scalar_values_keep_their_kind(profile):
    values = profile.values()
    assert values["flag"] is True
    assert values["width"] == 640 and type(values["width"]) is int
    assert values["ratio"] == 2.0 and type(values["ratio"]) is float
    assert values["title"] == "box"


def test_node_contents(profile, app):
    root = profile.root()
    values = profile.values()
    assert (root.classname, root.id) == ("Profile", "demo")
    assert root.docstring.lines == [" Demo profile.", "  indented line"]
    assert (app.classname, app.id) == ("app.Main", "main")
    assert [c.id for c in app.children] == ["n1", "n2"]
    assert values["alias"].reference == "width"
    assert values["twice"].value == "width * 2"
    assert [r.reference for r in values["twice"].references] == ["width"]
    options = attribute(app, "options").value.items
    assert [(kv.key, kv.value) for kv in options] == [
        ("depth", 3), ("quoted key", "x"), ("depth", 4)
    ]


def test_list_items_mix_all_kinds(app):
    items = attribute(app, "items").value.items
    assert [type(i) for i in items] == [int, float, str, bool, pp.ListNode, pp.DictNode]
    assert items[:4] == [1, 2.5, "s", False]
    assert type(items[4].items[0]) is pp.ReferenceNode


def test_template_fragments_mix_text_and_references(profile, app):
    fragments = profile.values()["greeting"].fragments
    assert [type(f) for f in fragments] == [str, pp.ReferenceNode, str]
    assert fragments[0] == "hi " and fragments[1].reference == "title" and fragments[2] == "!"
    lone = attribute(app, "label").value.fragments
    assert lone[0] == "" and lone[1].reference == "width" and lone[2] == ""


def test_object_without_docstring(app):
    child = app.children[0]
    assert child.docstring.lines == []
    assert (child.docstring.source_info.offset, child.docstring.source_info.length) == (0, 0)


# --- identity ----------------------------------------------------------------------------


def test_shared_nodes_keep_their_identity_while_referenced(profile):
    root = profile.root()
    assert profile.root() is root
    assert root.children is not root.children
    assert root.children[0] is root.children[0]
    assert root.attributes[0] is root.attributes[0]
    values = profile.values()
    assert values is not profile.values()
    assert values["shape"] is attribute(root.children[-1], "value").value


def test_embedded_records_keep_their_identity_while_referenced(profile):
    root = profile.root()
    assert root.source_info is root.source_info
    assert root.docstring is root.docstring
    table = profile.values()["table"]
    assert table.items is not table.items
    assert table.items[0] is table.items[0]


# --- lifetime ----------------------------------------------------------------------------


def test_nodes_outlive_their_profile():
    profile = pp.Profile(SAMPLE)
    root = profile.root()
    value = profile.values()["greeting"]
    del profile
    gc.collect()
    assert root.classname == "Profile"
    assert [c.id for c in attribute(root, "application").value.children] == ["n1", "n2"]
    assert value.fragments[1].reference == "title"


@pytest.mark.parametrize("make", [pp.parse, pp.Profile])
@pytest.mark.parametrize("tail", ["", "// é ✓ ünïcode\n"])
def test_a_profile_reads_its_text_in_place_and_lets_it_go(make, tail):
    text = SAMPLE + tail  # a str of its own
    before = sys.getrefcount(text)
    profile = make(text)
    root = profile.root()
    del profile
    gc.collect()
    assert sys.getrefcount(text) == before + 1  # the tree, held by its nodes, reads the str
    assert root.classname == "Profile"
    assert attribute(root, "description").value == "A demo"
    del root
    gc.collect()
    assert sys.getrefcount(text) == before
    with pytest.raises(pp.ProfileError):
        make(text + "}")
    assert sys.getrefcount(text) == before


def test_nodes_do_not_keep_their_profile_alive(profile):
    before = sys.getrefcount(profile)
    root = profile.root()
    values = profile.values()
    assert sys.getrefcount(profile) == before
    del root, values


@pytest.mark.parametrize(
    "read_owner, read_record",
    [
        (lambda p: p.root(), lambda node: node.source_info),
        (lambda p: p.root(), lambda node: node.docstring),
        (lambda p: p.root().attributes[0], lambda node: node.value_source_info),
        (lambda p: p.values()["table"], lambda node: node.items[0]),
        (lambda p: p.line_info(p.root()), lambda rng: rng.begin),
    ],
)
def test_embedded_records_keep_their_owner_alive(profile, read_owner, read_record):
    owner = read_owner(profile)
    before = sys.getrefcount(owner)
    record = read_record(owner)
    assert sys.getrefcount(owner) == before + 1
    del record
    gc.collect()
    assert sys.getrefcount(owner) == before


def test_embedded_record_stays_readable_after_everything_else_is_gone():
    profile = pp.Profile(SAMPLE)
    info = profile.root().docstring.source_info
    item = profile.values()["table"].items[0]
    expected = (info.offset, info.length)
    del profile
    gc.collect()
    assert (info.offset, info.length) == expected
    assert (item.key, item.value) == ("a", 1)


# --- read-only ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "owner, name",
    [("root", "classname"), ("root", "children"), ("attribute", "value"), ("keyval", "key"),
     ("root", "source_info"), ("line_range", "begin")],
)
def test_properties_cannot_be_assigned_or_deleted(profile, owner, name):
    obj = _nodes(profile)[owner]
    with pytest.raises(AttributeError):
        setattr(obj, name, None)
    with pytest.raises(AttributeError):
        delattr(obj, name)


def test_getter_on_an_object_of_another_class_raises_type_error(profile):
    with pytest.raises(TypeError):
        pp.ObjectNode.classname.fget(profile.root().attributes[0])
