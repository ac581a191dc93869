"""Shared fixtures of the extension-module tests: one profile that uses every construct, and
the option that sets how many rounds the big leak test runs."""

import pytest

import _profileparser as pp

# Every kind of value appears at least once, in `values()` and in the application object.
SAMPLE = """\
Profile demo {
    # Demo profile.
    #  indented line
    description: "A demo"
    Value width { value: 640 }
    Value ratio { value: 2.0 }
    Value flag { value: true }
    Value title { value: "box" }
    Value alias { value: width }
    Value twice { value: width * 2 }
    Value greeting { value: "hi ${title}!" }
    Value sizes { value: [1, 2] }
    Value table { value: { a: 1 } }
    Value shape { value: geo.Square sq { side: 3 } }
    application: app.Main main {
        size: width * 2 + 1
        label: "${width}"
        items: [1, 2.5, "s", false, [width], { k: 1 }]
        options: { depth: 3, "quoted key": "x", depth: 4 }
        child: sub.Child kid { }
        Nested n1 { }
        Nested n2 { note: "two" }
    }
}
"""


def pytest_addoption(parser):
    parser.addoption(
        "--big-rounds",
        type=int,
        default=1000,
        help="rounds of parsing and walking a 1 MB profile in the leak test (default 1000, "
        "about two and a half minutes; fewer for a quick run)",
    )

    parser.addoption(
        "--no-hook-build",
        action="store_true",
        help="skip the pre-commit hook test, which compiles the package from source (minutes)",
    )


@pytest.fixture
def big_rounds(request):
    return request.config.getoption("--big-rounds")


def attribute(obj, name):
    """The first attribute of `obj` called `name`."""
    return next(a for a in obj.attributes if a.name == name)


@pytest.fixture
def profile():
    return pp.Profile(SAMPLE)


@pytest.fixture
def app(profile):
    """The application object of the sample."""
    return attribute(profile.root(), "application").value
