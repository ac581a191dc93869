"""How failures reach Python: ProfileError with its full text, the standard translations."""

import re

import pytest

import _profileparser as pp

SYNTAX_ERROR = 'A {\n  x: [1, 2\n}\n'
REPEATED_ID = "A {\n  B a { }\n  C a { }\n}"


@pytest.mark.parametrize("make", [pp.Profile, pp.parse])
def test_syntax_error(make):
    with pytest.raises(pp.ProfileError) as caught:
        make(SYNTAX_ERROR)
    error = caught.value
    assert len(error.args) == 1 and type(error.args[0]) is str
    assert str(error) == error.args[0]
    summary, *lines = error.args[0].split("\n")
    assert summary == "Failed parsing profile"
    assert lines
    assert all(re.match(r"\d+:\d+ \S", line) for line in lines)


@pytest.mark.parametrize(
    "source, message",
    [
        (
            REPEATED_ID,
            "Error assembling object ID information\n3:3 Object id 'a' was declared multiple times",
        ),
        (
            "A {\n  Value { }\n}",
            "Error assembling object ID information\n2:3 Value object is missing id"
            "\n2:3 Value object '' is missing 'value' attribute",
        ),
    ],
)
def test_id_table_errors_carry_the_full_text(source, message):
    with pytest.raises(pp.ProfileError) as caught:
        pp.parse(source)
    assert caught.value.args == (message,)


def test_profile_error_is_not_a_runtime_error():
    try:
        pp.parse(SYNTAX_ERROR)
    except RuntimeError:
        pytest.fail("ProfileError was caught as RuntimeError")
    except pp.ProfileError:
        pass


def test_profile_error_can_be_raised_and_caught_from_python():
    with pytest.raises(pp.ProfileError, match="mine"):
        raise pp.ProfileError("mine")


# Native failures that are not ProfileError, each with its Python class and message.
NATIVE_FAILURES = [
    (
        "an expression that uses a string value",
        'A {\n  Value s { value: "text" }\n  x: s * 2\n}',
        lambda p: p.to_json_ast(),
        RuntimeError,
        "Cannot use 's' within expression",
    ),
    (
        "an unknown value-ID, beside a valid one",
        "A {\n  Value v { value: 1 }\n}",
        lambda p: p.to_updated_source({"v": 2, "nope": 3}),
        RuntimeError,
        "Invalid value-ID given for updating source",
    ),
    (
        "a string value holding a double quote",
        'A {\n  Value v { value: "a" }\n}',
        lambda p: p.to_updated_source({"v": 'say "hi"'}),
        ValueError,
        "'v'",
    ),
    (
        "a string value holding a line break",
        'A {\n  Value v { value: "a" }\n}',
        lambda p: p.to_updated_source({"v": "two\nlines"}),
        ValueError,
        "'v'",
    ),
    (
        "a string value holding a placeholder",
        'A {\n  Value v { value: "a" }\n}',
        lambda p: p.to_updated_source({"v": "${x}"}),
        ValueError,
        "'v'",
    ),
]


@pytest.mark.parametrize(
    "source, call, exception, message",
    [case[1:] for case in NATIVE_FAILURES],
    ids=[case[0] for case in NATIVE_FAILURES],
)
def test_native_failures_use_the_standard_translation(source, call, exception, message):
    profile = pp.parse(source)
    before = profile.to_source()
    with pytest.raises(exception) as caught:
        call(profile)
    assert type(caught.value) is exception
    assert message in str(caught.value)
    assert profile.to_source() == before


def test_json_without_evaluation_does_not_fail_on_the_same_expression():
    profile = pp.parse('A {\n  Value s { value: "text" }\n  x: s * 2\n}')
    assert '"s * 2"' in profile.to_json_ast(False)
