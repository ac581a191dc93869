"""`check --output-format` for CI: each report read back the way its consumer reads it, and
held against the JSON records of the same run."""

from __future__ import annotations

import json
import re
import xml.etree.ElementTree as ET
from pathlib import Path
from urllib.parse import unquote, urlparse

import pytest
from cli_helpers import run_cli

import profileparser
from profileparser.diagnose import WARNING_CODES

# A key holding what workflow commands escape (a literal "%0A" among it: unescaped in the
# wrong order it would turn into a line break), two warnings with hints.
WARNED = (
    'M m {\n    d: {"100%0A: a,b": 1, "100%0A: a,b": 2}\n    Value v { value: 1  unit: "m" }\n}\n'
)
BROKEN = 'M m {\n    name: "open\n}\n'
# Control characters in a key, which XML cannot hold even escaped, and markup.
CONTROL = 'M m {\n    d: {"a\x01\x0c<&]]>": 1, "a\x01\x0c<&]]>": 2}\n}\n'
UNRESOLVED = "M m {\n    speed: 2 * rpm\n}\n"
CLEAN = "M m {\n    x: 1\n}\n"

FILES = {
    "warned.profile": WARNED,
    "broken.profile": BROKEN,
    "sub/control.profile": CONTROL,
    "odd name, with: colon.profile": UNRESOLVED,
    "clean.profile": CLEAN,
}
MISSING = "missing.profile"


@pytest.fixture
def project(tmp_path: Path) -> Path:
    for name, text in FILES.items():
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(text)
    return tmp_path


def check(project: Path, output_format: str) -> tuple[str, list[dict[str, object]]]:
    """The report in a format and, from the same files, the JSON records to compare it with."""
    names = [*FILES, MISSING]
    run = run_cli("check", "--output-format", output_format, *names, cwd=project)
    assert run.code == 2, run.err  # a file cannot be read
    assert run.err == f"{MISSING}: cannot read: No such file or directory\n"
    records = json.loads(run_cli("check", "--output-format", "json", *names, cwd=project).out)
    return run.out, records


def with_help(record: dict[str, object]) -> str:
    return f"{record['message']}" + (f"\nhelp: {record['hint']}" if record["hint"] else "")


def test_json_records_every_problem_and_the_file_not_read(project: Path) -> None:
    _, records = check(project, "json")
    by_file: dict[object, list[object]] = {}
    for r in records:
        by_file.setdefault(r["file"], []).append(r["code"])
    assert by_file == {
        "warned.profile": ["duplicate-key", "value-extra-attribute"],
        "broken.profile": ["syntax-error"],
        "sub/control.profile": ["duplicate-key"],
        "odd name, with: colon.profile": ["validation-error"],
        MISSING: ["read-error"],
    }
    assert records[-1] == {
        "file": MISSING,
        "line": 1,
        "column": 1,
        "end_line": 1,
        "end_column": 1,
        "severity": "error",
        "code": "read-error",
        "message": "cannot read: No such file or directory",
        "hint": None,
        "summary": "cannot read: No such file or directory",
        "related": None,
    }


# --- workflow commands --------------------------------------------------------------------

# A command line: properties hold no raw ':' or ',', which is what their escaping is for.
COMMAND = re.compile(r"::(error|warning) ([^:\r\n]*)::([^\r\n]*)")


def unescape(text: str) -> str:
    for escaped, raw in [("%0D", "\r"), ("%0A", "\n"), ("%3A", ":"), ("%2C", ","), ("%25", "%")]:
        text = text.replace(escaped, raw)
    return text


def test_github_annotations_carry_every_problem(project: Path) -> None:
    out, records = check(project, "github")
    lines = out.removesuffix("\n").split("\n")  # a runner ends a command at a line feed only
    for line, record in zip(lines, records, strict=True):
        match = COMMAND.fullmatch(line)
        assert match, line
        properties = dict(p.split("=", 1) for p in match[2].split(","))
        properties = {key: unescape(value) for key, value in properties.items()}
        position = {}
        if record["code"] != "read-error":
            position = {
                "line": str(record["line"]),
                "col": str(record["column"]),
                "endLine": str(record["end_line"]),
                "endColumn": str(record["end_column"]),
            }
        assert match[1] == record["severity"]
        assert properties == {"file": record["file"], **position, "title": record["summary"]}
        assert unescape(match[3]) == with_help(record)
    assert "::error file=odd name%2C with%3A colon.profile,line=2," in out
    assert "100%250A: a,b" in out


# --- SARIF --------------------------------------------------------------------------------

LEVELS = {"none", "note", "warning", "error"}
COLUMN_KINDS = {"utf16CodeUnits", "unicodeCodePoints"}


def require(node: object, where: str, *keys: str) -> dict[str, object]:
    assert isinstance(node, dict), f"{where} is not an object"
    for key in keys:
        assert key in node, f"{where} lacks {key}"
    return node


def positive(node: dict[str, object], where: str, *keys: str) -> None:
    for key in keys:
        value = node.get(key, 1)
        assert isinstance(value, int) and value >= 1, f"{where}.{key} = {value!r}"


def assert_sarif_log(log: object) -> None:
    """The required properties and value constraints of the SARIF 2.1.0 schema for what the
    report uses: sarifLog, run, tool, toolComponent, reportingDescriptor, result, message,
    location, physicalLocation, artifactLocation, region."""
    log = require(log, "sarifLog", "version", "runs")
    assert log["version"] == "2.1.0"
    assert isinstance(log.get("$schema", ""), str)
    runs = log["runs"]
    assert isinstance(runs, list)
    for r, run in enumerate(runs):
        run = require(run, f"runs[{r}]", "tool")
        driver = require(require(run["tool"], "tool", "driver")["driver"], "driver", "name")
        rules = driver.get("rules", [])
        assert isinstance(rules, list)
        ids = []
        for i, rule in enumerate(rules):
            rule = require(rule, f"rules[{i}]", "id")
            ids.append(rule["id"])
            for text in ("shortDescription", "fullDescription"):
                if text in rule:
                    require(rule[text], f"rules[{i}].{text}", "text")
        assert run.get("columnKind", "unicodeCodePoints") in COLUMN_KINDS
        for i, result in enumerate(run.get("results", [])):
            where = f"results[{i}]"
            result = require(result, where, "message")
            message = require(result["message"], f"{where}.message")
            assert "text" in message or "id" in message
            assert result.get("level", "warning") in LEVELS
            if "ruleIndex" in result:
                assert ids[result["ruleIndex"]] == result.get("ruleId")
            for location in result.get("locations", []):
                physical = require(location, f"{where}.location").get("physicalLocation")
                if physical is None:
                    continue
                physical = require(physical, f"{where}.physicalLocation")
                assert "artifactLocation" in physical or "address" in physical
                if "region" in physical:
                    region = require(physical["region"], f"{where}.region")
                    positive(region, where, "startLine", "startColumn", "endLine", "endColumn")


def test_sarif_log_holds_rules_and_results(project: Path) -> None:
    out, records = check(project, "sarif")
    log = json.loads(out)
    assert_sarif_log(log)
    [run] = log["runs"]
    driver = run["tool"]["driver"]
    assert (driver["name"], driver["version"]) == ("profileparser", profileparser.__version__)
    rules = {rule["id"]: rule["shortDescription"]["text"] for rule in driver["rules"]}
    assert WARNING_CODES.items() <= rules.items()
    assert {"syntax-error", "id-error", "validation-error", "read-error"} <= rules.keys()
    assert run["columnKind"] == "unicodeCodePoints"  # what our columns count
    for result, record in zip(run["results"], records, strict=True):
        [location] = result["locations"]
        physical = location["physicalLocation"]
        uri = physical["artifactLocation"]["uri"]
        assert urlparse(uri).scheme == "" and unquote(uri) == record["file"]
        assert (result["ruleId"], result["level"]) == (record["code"], record["severity"])
        assert result["message"]["text"] == with_help(record)
        if record["code"] == "read-error":
            assert physical["region"] == {"startLine": 1}
            continue
        assert physical["region"] == {
            "startLine": record["line"],
            "startColumn": record["column"],
            "endLine": record["end_line"],
            "endColumn": record["end_column"],
        }
    assert '"uri": "odd%20name%2C%20with%3A%20colon.profile"' in out


def test_sarif_names_absolute_paths_by_file_uri(project: Path) -> None:
    path = project / "odd name, with: colon.profile"
    log = json.loads(run_cli("check", "--output-format", "sarif", path).out)
    [result] = log["runs"][0]["results"]
    uri = result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
    assert urlparse(uri).scheme == "file" and unquote(urlparse(uri).path) == str(path)


# --- JUnit XML ----------------------------------------------------------------------------


def test_junit_has_a_case_per_file_and_a_failure_per_problem(project: Path) -> None:
    out, records = check(project, "junit")
    suites = ET.fromstring(out.encode("utf-8"))  # the control characters did not break it
    assert suites.tag == "testsuites"
    [suite] = suites
    assert suite.tag == "testsuite"
    names = [*FILES, MISSING]
    assert [case.get("name") for case in suite] == names
    for element in (suites, suite):
        assert (element.get("tests"), element.get("failures"), element.get("errors")) == (
            str(len(names)),
            "4",  # every file but the clean one and the one not read
            "1",
        )
    for case, name in zip(suite, names, strict=True):
        assert case.tag == "testcase" and case.get("file") == name
        problems = [r for r in records if r["file"] == name]
        if name == MISSING:
            [error] = case
            assert (error.tag, error.get("type")) == ("error", "read-error")
            assert error.get("message") == problems[0]["message"]
            continue
        assert [f.tag for f in case] == ["failure"] * len(problems)
        for failure, record in zip(case, problems, strict=True):
            message = f"{record['line']}:{record['column']}: {record['message']}"
            shown = message.replace("\x01", "\\x01").replace("\x0c", "\\x0c")
            assert failure.get("type") == record["code"]
            assert failure.get("message") == shown
            assert failure.text.startswith(f"{name}:{shown}")
            assert record["hint"] is None or failure.text.endswith(f"help: {record['hint']}")


# --- code quality report ------------------------------------------------------------------

SEVERITIES = {"info", "minor", "major", "critical", "blocker"}


def test_gitlab_issues_have_the_documented_fields(project: Path) -> None:
    out, records = check(project, "gitlab")
    issues = json.loads(out)
    assert isinstance(issues, list)
    for issue, record in zip(issues, records, strict=True):
        assert {"description", "check_name", "fingerprint", "severity", "location"} <= issue.keys()
        assert issue["severity"] in SEVERITIES
        assert issue["check_name"] == record["code"]
        assert issue["description"].startswith(record["message"])
        assert issue["location"] == {"path": record["file"], "lines": {"begin": record["line"]}}
    fingerprints = [issue["fingerprint"] for issue in issues]
    assert len(set(fingerprints)) == len(fingerprints)


def test_gitlab_fingerprints_survive_edits_elsewhere(tmp_path: Path) -> None:
    """Fingerprints stay when lines above the problems change, and tell two identical
    problems of one file apart."""
    twice = 'M m {\n    d: {k: 1, k: 2}\n    e: {k: 1, k: 2}\n}\n'
    path = tmp_path / "p.profile"

    def fingerprints() -> list[tuple[int, str]]:
        out = run_cli("check", "--output-format", "gitlab", "p.profile", cwd=tmp_path).out
        return [(i["location"]["lines"]["begin"], i["fingerprint"]) for i in json.loads(out)]

    path.write_text(twice)
    before = fingerprints()
    path.write_text("# a comment above\n\n" + twice)
    after = fingerprints()
    assert [line for line, _ in after] == [line + 2 for line, _ in before]
    assert [f for _, f in after] == [f for _, f in before]
    assert before[0][1] != before[1][1]


def _junit_clean(out: str) -> bool:
    [suite] = ET.fromstring(out)
    [case] = suite
    return suite.get("failures") == "0" and not list(case)


NOTHING_FOUND = {
    "json": lambda out: json.loads(out) == [],
    "github": lambda out: out == "",
    "sarif": lambda out: json.loads(out)["runs"][0]["results"] == [],
    "junit": _junit_clean,
    "gitlab": lambda out: json.loads(out) == [],
}


@pytest.mark.parametrize("output_format", NOTHING_FOUND)
def test_reports_of_clean_files_hold_no_problem(project: Path, output_format: str) -> None:
    run = run_cli("check", "--output-format", output_format, "clean.profile", cwd=project)
    assert (run.code, run.err) == (0, "")
    assert NOTHING_FOUND[output_format](run.out), run.out
