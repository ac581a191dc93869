"""The module as Python sees it: its attributes, classes, signatures and import rules."""

import subprocess
import sys
import textwrap

import pytest

import _profileparser as pp

RECORD_CLASSES = {
    "SourceInfo": ["offset", "length"],
    "LineInfo": ["line", "column"],
    "LineRange": ["begin", "end"],
    "DocString": ["source_info", "lines"],
    "ListNode": ["source_info", "items"],
    "KeyVal": ["key", "value"],
    "DictNode": ["source_info", "items"],
    "NumericExpressionNode": ["source_info", "value", "references"],
    "StringExpressionNode": ["source_info", "fragments"],
    "ObjectNode": ["source_info", "docstring", "classname", "id", "children", "attributes"],
    "AttributeNode": ["source_info", "value_source_info", "name", "value"],
    "ReferenceNode": ["source_info", "reference"],
    "ErrorLine": ["where", "message"],
}

PUBLIC_NAMES = [
    "__version__",
    "SourceInfo",
    "LineInfo",
    "LineRange",
    "DocString",
    "ListNode",
    "KeyVal",
    "DictNode",
    "NumericExpressionNode",
    "StringExpressionNode",
    "ObjectNode",
    "AttributeNode",
    "ReferenceNode",
    "ProfileError",
    "ErrorLine",
    "Profile",
    "parse",
    "validate",
]

VALUE_UNION = (
    "_profileparser.ObjectNode | _profileparser.ReferenceNode | "
    "_profileparser.NumericExpressionNode | _profileparser.StringExpressionNode | "
    "_profileparser.ListNode | _profileparser.DictNode | bool | int | float | str"
)


def test_version():
    assert pp.__version__ == "0.3.3"


def test_attributes_in_registration_order():
    names = [name for name in vars(pp) if name in PUBLIC_NAMES]
    assert names == PUBLIC_NAMES


@pytest.mark.parametrize("name, properties", RECORD_CLASSES.items())
def test_record_class_has_only_read_only_properties_in_order(name, properties):
    cls = getattr(pp, name)
    own = {k: v for k, v in vars(cls).items() if not k.startswith("__")}
    assert list(own) == properties
    for prop in own.values():
        assert isinstance(prop, property)
        assert prop.fset is None and prop.fdel is None
    assert cls.__doc__ is None
    assert cls.__bases__ == pp.SourceInfo.__bases__  # the binding library's object base


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_record_classes_cannot_be_constructed(name):
    with pytest.raises(TypeError, match="no constructor defined"):
        getattr(pp, name)()


def test_profile_error_class():
    assert pp.ProfileError.__bases__ == (Exception,)
    assert not issubclass(pp.ProfileError, RuntimeError)
    assert pp.ProfileError.__module__ == pp.__name__
    assert pp.ProfileError.__name__ == "ProfileError"
    assert pp.ProfileError.__doc__ is None


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (pp.Profile.values, "values(self) -> dict", "Profile values."),
        (pp.Profile.root, "root(self) -> _profileparser.ObjectNode", "Profile AST root node."),
        (
            pp.Profile.line_info,
            "line_info(self, info: _profileparser.ObjectNode | _profileparser.ReferenceNode | "
            "_profileparser.NumericExpressionNode | _profileparser.StringExpressionNode | "
            "_profileparser.ListNode | _profileparser.DictNode | _profileparser.SourceInfo) "
            "-> _profileparser.LineRange",
            "Get line info for node.",
        ),
        (pp.Profile.to_source, "to_source(self) -> str", "Profile AST source representation."),
        (
            pp.Profile.to_json_ast,
            "to_json_ast(self, eval_expressions: bool = True) -> str",
            "Profile AST JSON representation.",
        ),
        (
            pp.Profile.to_updated_source,
            "to_updated_source(self, values: "
            "collections.abc.Mapping[str, int | float | str | bool]) -> str",
            "Original source with value substitutions.",
        ),
        (
            pp.parse,
            "parse(src: str) -> _profileparser.Profile",
            "Parse profile source and create AST.",
        ),
        (
            pp.validate,
            "validate(profile: _profileparser.Profile, is_allowed_ref: "
            "collections.abc.Callable[[str], bool] = lambda ref: False) -> None",
            "Validate profile structure.",
        ),
    ],
)
def test_function_signatures_and_docstrings(function, signature, doc):
    assert function.__doc__ == f"{signature}\n\n{doc}"


def test_profile_class_has_constructor_and_six_methods():
    own = [k for k in vars(pp.Profile) if not k.startswith("__")]
    assert own == ["values", "root", "line_info", "to_source", "to_json_ast", "to_updated_source"]
    assert pp.Profile.__init__.__doc__.startswith("__init__(self, source: str) -> None")


@pytest.mark.parametrize(
    "prop, declared",
    [
        (pp.AttributeNode.value, VALUE_UNION),
        (pp.KeyVal.value, VALUE_UNION),
        (pp.ListNode.items, f"list[{VALUE_UNION}]"),
        (pp.DictNode.items, "list[_profileparser.KeyVal]"),
        (pp.StringExpressionNode.fragments, "list[str | _profileparser.ReferenceNode]"),
        (pp.NumericExpressionNode.references, "list[_profileparser.ReferenceNode]"),
        (pp.ObjectNode.children, "list[_profileparser.ObjectNode]"),
        (pp.ObjectNode.attributes, "list[_profileparser.AttributeNode]"),
        (pp.ObjectNode.docstring, "_profileparser.DocString"),
        (pp.DocString.lines, "list[str]"),
        (pp.LineRange.begin, "_profileparser.LineInfo"),
        (pp.ErrorLine.where, "_profileparser.LineInfo"),
        (pp.SourceInfo.offset, "int"),
    ],
)
def test_declared_property_types(prop, declared):
    assert prop.fget.__doc__ == f"(self) -> {declared}"


def _run_isolated(code):
    """Runs `code` in a fresh interpreter, so that a crash cannot take the test run with it."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60
    )


def test_import_is_refused_in_a_sub_interpreter():
    result = _run_isolated(
        """
        try:
            import _interpreters as interpreters  # 3.13 and later
        except ImportError:
            import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            out = interpreters.run_string(interp, "import _profileparser")
        except Exception as e:  # 3.12 raises the failure of the sub-interpreter
            out = e
        print("RESULT", out)
        """
    )
    assert result.returncode == 0, result.stderr
    assert "does not support loading in subinterpreters" in result.stdout

