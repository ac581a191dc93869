"""`validate(profile, is_allowed_ref=...)`: results, the predicate bridge and its failures."""

import traceback

import pytest

import _profileparser as pp

# A structural problem and reference problems of every kind, in walk order.
FAULTY = """\
Profile p {
    application: App a {
        bare: env
        text: "${env}"
        sum: env * 2
    }
}"""

STRUCTURE_LINE = "1:1 Profile object is missing description attribute"
REFERENCE_LINES = [
    "3:15 Unresolved reference: env",
    "4:18 Unresolved reference: env",
    "5:14 Unresolved reference: env",
    "5:14 Reference to 'env' not allowed in expression",
]


def _message(lines):
    return "\n".join(["Failed semantic validation", *lines])


def test_clean_profile_validates(profile):
    assert pp.validate(profile) is None
    assert pp.validate(profile, lambda ref: False) is None


def test_default_predicate_refuses_every_name():
    with pytest.raises(pp.ProfileError) as caught:
        pp.validate(pp.parse(FAULTY))
    assert caught.value.args == (_message([STRUCTURE_LINE, *REFERENCE_LINES]),)


@pytest.mark.parametrize(
    "predicate",
    [lambda ref: True, lambda ref: ref == "env", {"env"}.__contains__],
)
def test_accepting_predicate_silences_exactly_the_reference_lines(predicate):
    with pytest.raises(pp.ProfileError) as caught:
        pp.validate(pp.parse(FAULTY), predicate)
    assert caught.value.args == (_message([STRUCTURE_LINE]),)


def test_keyword_arguments():
    with pytest.raises(pp.ProfileError) as caught:
        pp.validate(profile=pp.parse(FAULTY), is_allowed_ref=lambda ref: True)
    assert caught.value.args == (_message([STRUCTURE_LINE]),)


def test_predicate_is_asked_about_every_reference_in_walk_order():
    asked = []

    def predicate(ref):
        asked.append(ref)
        return True

    pp.validate(pp.parse('A {\n  x: a\n  y: "${b}${a}"\n  z: [c * d]\n}'), predicate)
    assert asked == ["a", "b", "a", "c", "d"]
    assert all(type(name) is str for name in asked)


def _raising_predicate(error):
    def predicate(ref):
        raise error

    return predicate


@pytest.mark.parametrize("error", [ValueError("refused"), KeyError("env"), pp.ProfileError("own")])
def test_exception_of_the_predicate_is_raised_unchanged(error):
    predicate = _raising_predicate(error)
    with pytest.raises(type(error)) as caught:
        pp.validate(pp.parse(FAULTY), predicate)
    assert caught.value is error
    frames = [frame.f_code for frame, _ in traceback.walk_tb(caught.value.__traceback__)]
    assert predicate.__code__ in frames


def test_predicate_is_not_asked_again_after_it_raised():
    asked = []

    def predicate(ref):
        asked.append(ref)
        raise LookupError(ref)

    with pytest.raises(LookupError):
        pp.validate(pp.parse(FAULTY), predicate)
    assert asked == ["env"]


@pytest.mark.parametrize("result", [1, 0, None, "yes", []])
def test_predicate_result_that_is_not_a_bool_raises_runtime_error(result):
    with pytest.raises(RuntimeError) as caught:
        pp.validate(pp.parse(FAULTY), lambda ref: result)
    assert type(caught.value) is RuntimeError


def test_predicate_is_not_called_without_references():
    def predicate(ref):
        raise AssertionError("asked about " + ref)

    assert pp.validate(pp.parse("A { b: 1 }"), predicate) is None


@pytest.mark.parametrize(
    "args",
    [
        lambda p: (p, None),
        lambda p: (p, 5),
        lambda p: (p, "lambda ref: True"),
        lambda p: (None,),
        lambda p: ("A { }",),
        lambda p: (p.root(),),
        lambda p: (),
    ],
)
def test_wrong_arguments_raise_type_error(profile, args):
    with pytest.raises(TypeError):
        pp.validate(*args(profile))


def test_default_is_shown_as_a_lambda():
    assert "is_allowed_ref: collections.abc.Callable[[str], bool] = lambda ref: False" in (
        pp.validate.__doc__
    )


@pytest.mark.parametrize(
    "predicate",
    # The raising predicate makes a new error each time: an error kept in this list would keep
    # the traceback of its raise, and with it this test's profile, to the interpreter's exit.
    [None, lambda ref: True, lambda ref: None, lambda ref: {}[ref]],
)
def test_validation_leaves_the_profile_unchanged(predicate):
    profile = pp.parse(FAULTY)
    before = (profile.to_source(), profile.to_json_ast(False), sorted(profile.values()))
    with pytest.raises((pp.ProfileError, RuntimeError, KeyError)):
        if predicate is None:
            pp.validate(profile)
        else:
            pp.validate(profile, predicate)
    assert (profile.to_source(), profile.to_json_ast(False), sorted(profile.values())) == before
